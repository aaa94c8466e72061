#pragma once

#include <cstdint>

#include "platform/Geometry.h"

namespace zovovazi {

// A borderless, transparent window above all others that never takes focus and lets every click through to
// what lies beneath. It is created hidden. Main thread only.
class OverlayWindow {
  public:
    virtual ~OverlayWindow() = default;

    // Position and size on the desktop, in points.
    virtual Rect frame() const = 0;
    // Moves and resizes the window and redraws its content.
    virtual void setFrame(const Rect& frame) = 0;
    // Shows the window in front of every other without activating the application.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    // The window system's number for the window; 0 or less when it has none.
    virtual std::int64_t windowNumber() const = 0;
    // Asks for the content to be drawn again soon.
    virtual void setNeedsDisplay() = 0;
};

}  // namespace zovovazi
