#include "overlay/qt/MacLaserOverlayView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "overlay/CatwhirlCatController.h"
#include "overlay/LaserTrailController.h"
#include "overlay/qt/CatwhirlOverlayLayerView.h"
#include "overlay/qt/LaserTrailOverlayView.h"
#include "overlay/qt/OverlayPainting.h"

namespace zovovazi {

namespace {

using namespace laser_pointer_geometry;

constexpr double kSpotlightDimOpacity = 0.65;
constexpr double kSpotlightRingOpacity = 0.88;

constexpr double kGlowStartRadius = 4;
constexpr double kGlowEndRadius = kGlowDiameter / 2;
constexpr double kCoreDiameter = 7;

constexpr double kInkOuterOpacity = 0.38;
constexpr double kInkCoreWidth = 6;
constexpr double kInkMiterLimit = 10;

QPointF onStage(const Point& point, const QSizeF& size) {
    return QPointF(point.x * size.width(), point.y * size.height());
}

void paintSpotlight(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state,
                    OverlayBackdrop backdrop) {
    const QPointF centre = onStage(state.normalizedPoint, size);
    const QRectF hole = circleAround(centre, kSpotlightRadius);
    // Without compositing a dimmer would hide the screen instead of dimming it: the ring shows alone.
    if (backdrop == OverlayBackdrop::composited) {
        painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgbF(0, 0, 0, kSpotlightDimOpacity));
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(hole);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(
        QPen(toQColor(state.colorPreset.spotlightRingColor(), kSpotlightRingOpacity), kSpotlightRingWidth));
    painter.drawEllipse(hole);
}

// The shadow of the dot: the dot's disk blurred by a Gaussian with a deviation of half the shadow radius,
// laid out as a radial gradient.
QRadialGradient dotShadow(const QPointF& centre, const QColor& color) {
    const double diskRadius = kDotDiameter / 2;
    const double sigma = kDotShadowRadius / 2;
    const double outerRadius = diskRadius + kDotShadowRadius;
    QRadialGradient gradient(centre, outerRadius);
    constexpr int kStops = 8;
    for (int i = 0; i <= kStops; ++i) {
        const double radius = outerRadius * i / kStops;
        const double coverage =
            i == kStops ? 0 : 0.5 * std::erfc((radius - diskRadius) / (sigma * std::sqrt(2.0)));
        QColor stop = color;
        stop.setAlphaF(static_cast<float>(color.alphaF() * coverage));
        gradient.setColorAt(static_cast<double>(i) / kStops, stop);
    }
    return gradient;
}

void paintDotLayers(QPainter& painter, const QPointF& centre, LaserColorPreset preset) {
    const RgbColor base = preset.baseColor();
    painter.setPen(Qt::NoPen);

    QRadialGradient glow(centre, kGlowEndRadius, centre, kGlowStartRadius);
    glow.setColorAt(0, toQColor(base, 0.65));
    glow.setColorAt(0.5, toQColor(base, 0.25));
    glow.setColorAt(1, Qt::transparent);
    painter.setBrush(glow);
    painter.drawEllipse(circleAround(centre, kGlowDiameter / 2));

    const double shadowExtent = kDotDiameter / 2 + kDotShadowRadius;
    painter.setBrush(dotShadow(centre, toQColor(base)));
    painter.drawEllipse(circleAround(centre, shadowExtent));
    painter.setBrush(toQColor(base));
    painter.drawEllipse(circleAround(centre, kDotDiameter / 2));

    painter.setBrush(Qt::white);
    painter.drawEllipse(circleAround(centre, kCoreDiameter / 2));
}

// Half the side of the dot's image: the glow's radius and the antialiased rim around it.
constexpr int kDotImageHalf = static_cast<int>(kGlowDiameter / 2) + 2;

// The dot of the preset, drawn once into a transparent image with its centre on the image's middle corner.
// Qt fills a gradient of many spans on its thread pool, so the dot's two gradients would cost far more than
// copying the image.
const QImage& dotImage(LaserColorPreset preset) {
    static std::mutex mutex;
    static std::array<QImage, std::tuple_size_v<std::decay_t<decltype(LaserColorPreset::allCases())>>> images;
    const std::lock_guard lock(mutex);
    QImage& image = images.at(static_cast<std::size_t>(static_cast<LaserColorPreset::Value>(preset)));
    if (image.isNull()) {
        image = QImage(2 * kDotImageHalf, 2 * kDotImageHalf, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintDotLayers(painter, QPointF(kDotImageHalf, kDotImageHalf), preset);
    }
    return image;
}

// The dot centred at the nearest whole point, from its image when nothing transforms the drawing (the
// window's case); a transformed drawing (a scaled render) draws the layers themselves, so that they stay
// smooth.
void paintDot(QPainter& painter, const QPointF& centre, LaserColorPreset preset) {
    if (!painter.transform().isIdentity()) {
        paintDotLayers(painter, centre, preset);
        return;
    }
    painter.drawImage(QPointF(std::round(centre.x()) - kDotImageHalf, std::round(centre.y()) - kDotImageHalf),
                      dotImage(preset));
}

void paintPenInk(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state) {
    if (state.trailPoints.size() < 2) {
        return;
    }
    QPainterPath path(onStage(state.trailPoints.front(), size));
    for (std::size_t i = 1; i < state.trailPoints.size(); ++i) {
        path.lineTo(onStage(state.trailPoints[i], size));
    }
    painter.setBrush(Qt::NoBrush);
    QPen pen(toQColor(state.colorPreset.baseColor(), kInkOuterOpacity), kInkOuterWidth, Qt::SolidLine,
             Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(kInkMiterLimit);
    painter.setPen(pen);
    painter.drawPath(path);
    pen.setColor(toQColor(state.colorPreset.penCoreColor()));
    pen.setWidthF(kInkCoreWidth);
    painter.setPen(pen);
    painter.drawPath(path);
}

void paintPointer(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state) {
    const QPointF point = onStage(state.normalizedPoint, size);
    switch (state.style) {
        case LaserPointerStyle::dot:
            paintDot(painter, point, state.colorPreset);
            break;
        case LaserPointerStyle::spotlight:
            // The spotlight's ring is the pointer.
            break;
        case LaserPointerStyle::pen:
            paintPenInk(painter, size, state);
            paintDot(painter, point, state.colorPreset);
            break;
    }
}

}  // namespace

void paintMacLaserOverlayView(QPainter& painter, const QSizeF& size, const MacLaserOverlayState& state,
                              const LaserTrailController& laserTrail, const CatwhirlCatController& catwhirl,
                              OverlayBackdrop backdrop) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (state.isActive && state.style == LaserPointerStyle::spotlight) {
        paintSpotlight(painter, size, state, backdrop);
    }
    // A fading trail and a fleeing cat also show after the laser went off.
    if (laserTrail.hasVisibleTrail()) {
        paintLaserTrailOverlayView(painter, laserTrail);
    }
    if (catwhirl.hasVisibleEntities()) {
        paintCatwhirlOverlayLayerView(painter, catwhirl);
    }
    if (state.isActive) {
        paintPointer(painter, size, state);
    }
    painter.restore();
}

}  // namespace zovovazi
