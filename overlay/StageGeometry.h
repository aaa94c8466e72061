#pragma once

#include "platform/Geometry.h"

namespace zovovazi {

// The stage when no screen is known.
inline constexpr Size kDefaultStageSize{1440, 900};

// A stage size is taken only when both sides exceed 10 points.
inline bool isUsableStageSize(const Size& size) {
    return size.width > 10 && size.height > 10;
}

}  // namespace zovovazi
