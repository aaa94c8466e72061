/*
 * Connects a Qt window to the scene painter, so that painting asks the controller for its current
 * state rather than a copy taken at creation.
 */
#include "overlay/qt/QtLaserOverlayWindowFactory.h"

#include "overlay/MacLaserOverlayWindowController.h"
#include "overlay/qt/CatwhirlBakedSprites.h"
#include "overlay/qt/MacLaserOverlayView.h"
#include "platform/qt/QtOverlayWindow.h"

namespace zovovazi {

std::unique_ptr<OverlayWindow> QtLaserOverlayWindowFactory::makeOverlayWindow(
    const Rect& frame, const MacLaserOverlayWindowController& scene) {
    // The callback holds the controller by reference, so the controller must outlive the window's
    // last paint.
    return std::make_unique<QtOverlayWindow>(frame, [&scene](QPainter& painter, const QSizeF& size) {
        paintMacLaserOverlayView(painter, size, scene.state(), scene.laserTrail(), scene.catwhirl(),
                                 scene.backdrop());
    });
}

void QtLaserOverlayWindowFactory::warmUpSprites() {
    CatwhirlSpriteAtlas::bakedByCat();
}

}  // namespace zovovazi
