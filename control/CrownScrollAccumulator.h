#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/Clock.h"

namespace zovovazi {

// Turns a crown's scroll packets into slide steps: packets of one gesture add up until they reach a
// threshold, and after a step the crown's inertial tail is swallowed until a new turn begins.
struct CrownScrollAccumulator {
    std::int32_t crownSlidePixelAccumulator = 0;
    double lastCrownScrollPacketTime = kDistantPast;
    double lastCrownSlideStepTime = kDistantPast;
    std::int32_t minCrownAbsPixelsSinceStep = std::numeric_limits<std::int32_t>::max();
    int lastCrownSlideDirection = 0;
    bool isCrownCoastingAfterStep = false;

    // Feeds one packet received at now (a wall-clock date); +1 (next) or -1 (previous) when the packets
    // add up to a slide step.
    std::optional<int> consume(std::int32_t pixels, double now);
    // Drops the gesture in progress and ends coasting; the times of the last packet and step stay.
    void dropGesture();
};

}  // namespace zovovazi
