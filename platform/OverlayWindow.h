#pragma once

#include <cstdint>

#include "platform/Geometry.h"
#include "platform/WindowShape.h"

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
    // Asks for the content to be drawn again soon: all of it, or the pixels of the region (in window points).
    virtual void setNeedsDisplay() = 0;
    virtual void setNeedsDisplay(const PixelRegion& region) = 0;
    // Shows only the region's pixels of the window from now on (an empty region shows none); every other
    // pixel shows what lies beneath, and only the region is drawn. For displays that cannot blend a window
    // with what lies beneath it.
    virtual void setShape(const PixelRegion& region) = 0;
    // Shows the whole window again.
    virtual void clearShape() = 0;
};

}  // namespace zovovazi
