#pragma once

#include <optional>

#include "platform/Geometry.h"

namespace zovovazi {

// Where the user's pointer is on the desktop, in the pixels of the screens' pixel frames (origin at the top
// left corner of the desktop). Main thread only.
class PointerLocator {
  public:
    virtual ~PointerLocator() = default;

    // None when the system cannot tell.
    virtual std::optional<Point> pointerPosition() = 0;
};

}  // namespace zovovazi
