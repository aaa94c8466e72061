#pragma once

#include <memory>

#include "platform/Geometry.h"
#include "platform/OverlayWindow.h"

namespace zovovazi {

class MacLaserOverlayWindowController;

// Makes the window that hosts the overlay scene.
class LaserOverlayWindowFactory {
  public:
    virtual ~LaserOverlayWindowFactory() = default;

    // A hidden overlay window over the frame whose content is the controller's scene. The controller outlives
    // the window.
    virtual std::unique_ptr<OverlayWindow> makeOverlayWindow(
        const Rect& frame, const MacLaserOverlayWindowController& scene) = 0;

    // Builds whatever the scene draws from prepared images, so that the first frame need not.
    virtual void warmUpSprites() {}
};

}  // namespace zovovazi
