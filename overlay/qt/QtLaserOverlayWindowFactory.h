#pragma once

#include "overlay/LaserOverlayWindowFactory.h"

namespace zovovazi {

// Makes the overlay window as a Qt window that paints the controller's scene. Needs a QApplication.
class QtLaserOverlayWindowFactory final : public LaserOverlayWindowFactory {
  public:
    std::unique_ptr<OverlayWindow> makeOverlayWindow(const Rect& frame,
                                                     const MacLaserOverlayWindowController& scene) override;
    // Bakes the cat sprites.
    void warmUpSprites() override;
};

}  // namespace zovovazi
