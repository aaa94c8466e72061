#include "qa/qt/QtQaFrameComposer.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "overlay/MacLaserOverlayWindowController.h"
#include "overlay/qt/MacLaserOverlayView.h"
#include "qa/MacTestPresentationWindow.h"
#include "qa/qt/TestStageDrawing.h"

namespace zovovazi {

namespace {

const QColor kEmptyStageColor(15, 23, 42);
const QColor kCaptionPlateColor = QColor::fromRgbF(15 / 255.0F, 23 / 255.0F, 42 / 255.0F, 0.85F);
const QColor kCaptionTextColor = QColor::fromRgbF(0.98F, 0.45F, 0.22F);
const QRectF kCaptionPlate(604, 8, 344, 22);
constexpr double kCaptionPlateRadius = 6;
const QRectF kCaptionTextBox(614, 12, 328, 15);
constexpr double kCaptionFontSize = 10.5;

// The image of the size in the format, made once and kept; false when it cannot be made.
bool ensureImage(QImage& image, QImage::Format format) {
    if (image.isNull()) {
        image = QImage(QaFrameComposer::kFrameWidth, QaFrameComposer::kFrameHeight, format);
    }
    return !image.isNull();
}

}  // namespace

std::optional<BgrxImage> QtQaFrameComposer::composeFrame(const MacLaserOverlayWindowController* overlay,
                                                         const std::string& caption) {
    // Qt's RGB32 has the byte order of BgrxImage.
    if (!ensureImage(frame_, QImage::Format_RGB32)) {
        return std::nullopt;
    }
    const bool overlayShown = overlay != nullptr && paintOverlayLayer(*overlay);

    QPainter painter(&frame_);
    const std::shared_ptr<MacTestPresentationWindow> presentation =
        MacTestPresentationWindow::activeInstance();
    painter.fillRect(frame_.rect(), kEmptyStageColor);
    if (presentation && presentation->isVisible()) {
        drawTestStage(painter, QSizeF(kFrameWidth, kFrameHeight), *presentation);
    }
    if (overlayShown) {
        painter.drawImage(0, 0, overlayLayer_);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(kCaptionPlate, kCaptionPlateRadius, kCaptionPlateRadius);
    painter.fillPath(plate, kCaptionPlateColor);
    painter.setFont(stageFont(painter, QFontDatabase::FixedFont, kCaptionFontSize, QFont::Bold));
    painter.setPen(kCaptionTextColor);
    painter.drawText(kCaptionTextBox, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(caption));
    painter.end();

    // Rows of 32-bit pixels are packed tight.
    const std::uint8_t* bits = frame_.constBits();
    return BgrxImage{kFrameWidth, kFrameHeight, static_cast<int>(frame_.bytesPerLine()),
                     std::vector<std::uint8_t>(bits, bits + frame_.sizeInBytes())};
}

bool QtQaFrameComposer::paintOverlayLayer(const MacLaserOverlayWindowController& overlay) {
    const OverlayWindow* window = overlay.laserWindow();
    if (window == nullptr || !window->isVisible() ||
        !ensureImage(overlayLayer_, QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    // The scene is laid out in the stage's points, where the trail and the cats move, and scaled to the
    // frame, so that pointer, trail and cats keep their places relative to each other.
    const Size stage = window->frame().size();
    if (stage.width <= 0 || stage.height <= 0) {
        return false;
    }
    overlayLayer_.fill(Qt::transparent);
    QPainter painter(&overlayLayer_);
    painter.scale(kFrameWidth / stage.width, kFrameHeight / stage.height);
    // The layer is blended with the stage below, so the scene is painted as a compositing manager shows it.
    paintMacLaserOverlayView(painter, QSizeF(stage.width, stage.height), overlay.state(), overlay.laserTrail(),
                             overlay.catwhirl(), OverlayBackdrop::composited);
    return true;
}

}  // namespace zovovazi
