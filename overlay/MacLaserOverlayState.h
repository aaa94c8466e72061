#pragma once

#include <cstddef>
#include <vector>

#include "overlay/LaserStyles.h"
#include "platform/Geometry.h"

namespace zovovazi {

// The pen ink keeps the positions of this many recent moves.
inline constexpr std::size_t kMaxPenInkPoints = 120;

// What the overlay scene shows. Positions are normalised: each coordinate from 0 to 1, origin at the
// top-left corner of the active screen, y downwards.
struct MacLaserOverlayState {
    bool isActive = false;
    Point normalizedPoint{0.5, 0.5};
    LaserPointerStyle style = LaserPointerStyle::dot;
    LaserColorPreset colorPreset = LaserColorPreset::classicRed;
    // The pen ink: positions of the last moves in pen style, oldest first.
    std::vector<Point> trailPoints;
};

}  // namespace zovovazi
