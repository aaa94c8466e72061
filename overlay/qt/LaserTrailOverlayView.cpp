#include "overlay/qt/LaserTrailOverlayView.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "overlay/LaserTrailController.h"
#include "overlay/qt/OverlayPainting.h"

namespace zovovazi {

namespace {

using Samples = std::vector<LaserTrailSample>;

// Two samples further apart than this belong to different strokes: no ribbon joins them.
constexpr double kGapDistance = 160;
// A segment this faded or more is not drawn.
constexpr double kMinSegmentLife = 0.01;
constexpr double kMiterLimit = 10;
// A particle's fade never divides by less than this.
constexpr double kMinParticleMaxLife = 0.01;
// A spark's streak reaches back along its velocity for this long.
constexpr double kSparkStreakSeconds = 0.024;

constexpr RgbColor kWhite{1, 1, 1};
constexpr RgbColor kBlack{0, 0, 0};

bool isGap(const LaserTrailSample& a, const LaserTrailSample& b) {
    return std::hypot(b.x - a.x, b.y - a.y) > kGapDistance;
}

QPointF at(const LaserTrailSample& sample) {
    return QPointF(sample.x, sample.y);
}

// Calls draw(line, age, life, index) for each pair of consecutive samples that is neither a gap nor faded
// out; index is the position of the newer sample.
template <typename Draw>
void forEachDrawnSegment(const Samples& pts, double now, double maxAge, Draw draw) {
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const LaserTrailSample& a = pts[i - 1];
        const LaserTrailSample& b = pts[i];
        if (isGap(a, b)) {
            continue;
        }
        const double age = std::max(0.0, now - b.timestamp);
        const double life = std::min(1.0, 1 - age / maxAge);
        if (!(life > kMinSegmentLife)) {
            continue;
        }
        draw(QLineF(at(a), at(b)), age, life, i);
    }
}

// One stroke of a ribbon segment: round caps, mitre joins.
void strokeSegment(QPainter& painter, const QLineF& line, const RgbColor& colour, double opacity,
                   double width) {
    QPen pen(toQColor(colour, opacity), width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(kMiterLimit);
    painter.setPen(pen);
    painter.drawLine(line);
}

// A dark line with a coloured glow and a hot orange fresh end.
void drawLaserEtch(QPainter& painter, const Samples& pts, double now, double maxAge,
                   LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double age, double life, std::size_t) {
        const double e = std::min(1.0, life * 1.45);
        strokeSegment(painter, line, c, e * 0.22, 4.4);
        strokeSegment(painter, line, kBlack, e * 0.68, 2.5);
        if (age < 0.72) {
            const double k = 1 - age / 0.72;
            strokeSegment(painter, line, {1.0, 0.42, 0.08}, k * 0.85, k * 3 + 1.2);
        }
        if (age < 0.2) {
            const double h = 1 - age / 0.2;
            strokeSegment(painter, line, c, h * 0.55, h * 8.5 + 2);
            strokeSegment(painter, line, {1.0, 0.97, 0.8}, h, 2.2);
        }
    });
}

// Soot and char with a flickering coloured and orange core on the fresh part.
void drawThermalBurn(QPainter& painter, const Samples& pts, double now, double maxAge,
                     LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double age, double life, std::size_t i) {
        strokeSegment(painter, line, {0.08, 0.05, 0.04}, life * 0.38, 11);
        strokeSegment(painter, line, {0.18, 0.07, 0.03}, life * 0.68, 5.2);
        if (age < 0.82) {
            const double k = 1 - age / 0.82;
            const double f = (std::sin(static_cast<double>(i) * 0.9 + 24 * now) * 0.14 + 0.86) * k;
            strokeSegment(painter, line, c, f * 0.45, k * 9 + 3);
            strokeSegment(painter, line, {1.0, 0.34, 0.04}, f * 0.85, k * 4.5 + 1.2);
        }
        if (age < 0.32) {
            const double g = 1 - age / 0.32;
            strokeSegment(painter, line, {1.0, 0.86, 0.32}, g * 0.95, g * 2.4 + 0.8);
        }
    });
}

// A fading coloured ribbon with a white core on its fresh part.
void drawCometRibbon(QPainter& painter, const Samples& pts, double now, double maxAge,
                     LaserColorPreset preset) {
    const RgbColor c = preset.baseColor();
    forEachDrawnSegment(pts, now, maxAge, [&](const QLineF& line, double, double life, std::size_t) {
        strokeSegment(painter, line, c, 0.3 * life * life, life * 16 + 4);
        strokeSegment(painter, line, c, life * 0.88, life * 7.5 + 1.5);
        if (life > 0.45) {
            const double w = (life - 0.45) / 0.55;
            strokeSegment(painter, line, kWhite, w * 0.85, w * 2.8 + 1);
        }
    });
}

// Two jittering lines in the preset's colour and a white thread, each stroked once through all samples.
void drawElectricPlasma(QPainter& painter, const Samples& pts, double now, double maxAge,
                        LaserColorPreset preset) {
    // The jitter changes 60 times a second. Kept in 64 bits: the frame count of a long uptime times 29
    // does not fit in 32.
    const auto frame = static_cast<std::int64_t>(std::floor(now * 60));
    const std::int64_t phaseA = frame * 19;
    const std::int64_t phaseB = frame * 29;
    QPainterPath main;
    QPainterPath mirror;
    for (std::size_t j = 0; j < pts.size(); ++j) {
        const LaserTrailSample& sample = pts[j];
        const double life = std::clamp(1 - std::max(0.0, now - sample.timestamp) / maxAge, 0.0, 1.0);
        // The newest sample is pinned to the laser point; the three before it taper in.
        const std::size_t rest = pts.size() - 1 - j;
        const double amp = rest == 0 ? 0 : std::min(1.0, static_cast<double>(rest) * 0.25) * 5.5;
        const double d = amp * life;
        const auto index = static_cast<std::int64_t>(j);
        const double s = std::sin(static_cast<double>(index * 73 + phaseA));
        const double k = std::cos(static_cast<double>(index * 41 - phaseB));
        const QPointF mainPoint(sample.x + s * d, sample.y + k * d);
        const QPointF mirrorPoint(sample.x - k * d * 0.8, sample.y + s * d * 0.8);
        if (j > 0 && !isGap(pts[j - 1], sample)) {
            main.lineTo(mainPoint);
            mirror.lineTo(mirrorPoint);
        } else {
            main.moveTo(mainPoint);
            mirror.moveTo(mirrorPoint);
        }
    }
    const RgbColor c = preset.baseColor();
    const auto stroke = [&painter](const QPainterPath& path, const RgbColor& colour, double opacity,
                                   double width) {
        painter.setPen(QPen(toQColor(colour, opacity), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    };
    painter.setBrush(Qt::NoBrush);
    stroke(main, c, 0.42, 9);
    stroke(mirror, c, 0.85, 2.4);
    stroke(main, kWhite, 0.95, 1.7);
}

void fillCircle(QPainter& painter, const QPointF& centre, double radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(circleAround(centre, radius));
}

// An eight-point star of the given radius: four long tips at 1.6 r, four short ones at 0.42 r diagonally.
QPolygonF star(const QPointF& centre, double r) {
    const double x = centre.x();
    const double y = centre.y();
    const double tip = 1.6 * r;
    const double inner = 0.42 * r;
    return QPolygonF({QPointF(x, y - tip), QPointF(x + inner, y - inner), QPointF(x + tip, y),
                      QPointF(x + inner, y + inner), QPointF(x, y + tip), QPointF(x - inner, y + inner),
                      QPointF(x - tip, y), QPointF(x - inner, y - inner)});
}

void drawParticle(QPainter& painter, const LaserTrailParticle& particle, double now,
                  LaserColorPreset preset) {
    const double a = std::clamp(particle.life / std::max(particle.maxLife, kMinParticleMaxLife), 0.0, 1.0);
    const QPointF centre(particle.x, particle.y);
    switch (particle.kind) {
        case LaserTrailParticle::Kind::spark: {
            QPen pen(toQColor(particle.color, a), particle.size, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            painter.setPen(pen);
            painter.drawLine(QLineF(centre, QPointF(particle.x - particle.vx * kSparkStreakSeconds,
                                                    particle.y - particle.vy * kSparkStreakSeconds)));
            break;
        }
        case LaserTrailParticle::Kind::ember:
            fillCircle(painter, centre, (a * 0.45 + 0.55) * particle.size, toQColor(particle.color, a * 0.9));
            break;
        case LaserTrailParticle::Kind::stardust: {
            const double t = a * (std::sin(particle.phase + 18 * now) * 0.35 + 0.65);
            const double r = (a * 0.55 + 0.45) * particle.size;
            fillCircle(painter, centre, 1.8 * r, toQColor(preset.baseColor(), t * 0.28));
            if (particle.isStar) {
                painter.setBrush(toQColor(particle.color, t));
                painter.drawPolygon(star(centre, r));
            } else {
                fillCircle(painter, centre, r, toQColor(particle.color, t));
            }
            break;
        }
    }
}

}  // namespace

void paintLaserTrailOverlayView(QPainter& painter, const LaserTrailController& trail) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double now = trail.renderTimestamp;
    const Samples& pts = trail.samples;
    if (pts.size() >= 2) {
        const double maxAge = laserTrailMaximumAge(trail.style);
        switch (trail.style) {
            case LaserTrailStyle::etch:
                drawLaserEtch(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::burn:
                drawThermalBurn(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::particles:
                break;
            case LaserTrailStyle::comet:
                drawCometRibbon(painter, pts, now, maxAge, trail.colorPreset);
                break;
            case LaserTrailStyle::plasma:
                drawElectricPlasma(painter, pts, now, maxAge, trail.colorPreset);
                break;
        }
    }
    for (const LaserTrailParticle& particle : trail.particles) {
        drawParticle(painter, particle, now, trail.colorPreset);
    }
    painter.restore();
}

}  // namespace zovovazi
