#pragma once

#include <optional>

#include "platform/Geometry.h"

namespace zovovazi {

// Where the pointer is on the desktop, kept up to date from the window system's events, so that asking costs
// no trip to the window system. Main thread only.
class PointerLocation {
  public:
    virtual ~PointerLocation() = default;

    // The pointer's position on the window system's root window, in device pixels; none when the system
    // cannot tell.
    virtual std::optional<Point> position() const = 0;
};

}  // namespace zovovazi
