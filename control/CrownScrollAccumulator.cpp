#include "control/CrownScrollAccumulator.h"

#include <algorithm>
#include <cstdlib>

namespace zovovazi {

namespace {

// Crown packets further apart than this start a new gesture.
constexpr double kCrownPacketGapSeconds = 0.14;
// The time after a step before the next one, in the same direction (or before the first step) and back.
constexpr double kCrownSameDirectionCooldownSeconds = 0.48;
constexpr double kCrownReversalCooldownSeconds = 0.26;
// A gesture steps once its pixels add up to this many.
constexpr std::int64_t kCrownStepPixels = 95;
// After a step the crown coasts on; a packet this large the other way ends the coasting.
constexpr std::int32_t kCrownReversalPixels = 4;
// While coasting, smaller packets are ignored and a sum this large steps anyway.
constexpr std::int32_t kCoastingIgnoredBelowPixels = 10;
constexpr std::int64_t kCoastingStepPixels = 150;
// While coasting, a packet larger than 1.65 times the smallest since the step, and than this, is a new turn.
constexpr std::int32_t kNewTurnMinimumThreshold = 12;
constexpr std::int32_t kNoMinimum = std::numeric_limits<std::int32_t>::max();

// Crown values arrive as any 32-bit number, so the arithmetic saturates rather than overflows.
std::int32_t saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) {
    return saturated(std::int64_t{a} + b);
}

std::int32_t saturatingMagnitude(std::int32_t value) {
    return saturated(std::llabs(value));
}

// 1.65 times the minimum, rounded half away from zero, and at least kNewTurnMinimumThreshold.
std::int32_t newTurnThreshold(std::int32_t minimum) {
    const std::int32_t scaled = saturated((std::int64_t{minimum} * 165 + 50) / 100);
    return std::max(kNewTurnMinimumThreshold, scaled);
}

}  // namespace

void CrownScrollAccumulator::dropGesture() {
    crownSlidePixelAccumulator = 0;
    isCrownCoastingAfterStep = false;
}

std::optional<int> CrownScrollAccumulator::consume(std::int32_t pixels, double now) {
    if (pixels == 0) {
        return std::nullopt;
    }
    const auto reset = [this] {
        dropGesture();
        minCrownAbsPixelsSinceStep = kNoMinimum;
    };

    const double gap = now - lastCrownScrollPacketTime;
    lastCrownScrollPacketTime = now;
    if (gap > kCrownPacketGapSeconds) {
        reset();
    }

    const int direction = pixels > 0 ? 1 : -1;
    const std::int32_t magnitude = saturatingMagnitude(pixels);
    if (crownSlidePixelAccumulator != 0 && (crownSlidePixelAccumulator > 0) != (pixels > 0)) {
        reset();
    } else if (isCrownCoastingAfterStep && lastCrownSlideDirection != 0 && direction != lastCrownSlideDirection &&
               magnitude >= kCrownReversalPixels) {
        reset();
    }

    const double sinceStep = now - lastCrownSlideStepTime;
    const double cooldown = lastCrownSlideDirection == 0 || lastCrownSlideDirection == direction
                                ? kCrownSameDirectionCooldownSeconds
                                : kCrownReversalCooldownSeconds;
    if (isCrownCoastingAfterStep) {
        // The inertial tail of the crown after a step is swallowed.
        if (sinceStep < cooldown) {
            minCrownAbsPixelsSinceStep = std::min(minCrownAbsPixelsSinceStep, magnitude);
            crownSlidePixelAccumulator = 0;
            return std::nullopt;
        }
        if (magnitude > newTurnThreshold(minCrownAbsPixelsSinceStep)) {
            // A new turn of the crown; this packet only starts it.
            isCrownCoastingAfterStep = false;
            minCrownAbsPixelsSinceStep = kNoMinimum;
        } else if (magnitude < kCoastingIgnoredBelowPixels) {
            minCrownAbsPixelsSinceStep = std::min(minCrownAbsPixelsSinceStep, magnitude);
            return std::nullopt;
        } else {
            crownSlidePixelAccumulator = saturatingAdd(crownSlidePixelAccumulator, pixels);
            if (std::llabs(crownSlidePixelAccumulator) < kCoastingStepPixels) {
                return std::nullopt;
            }
            isCrownCoastingAfterStep = false;
        }
    } else {
        crownSlidePixelAccumulator = saturatingAdd(crownSlidePixelAccumulator, pixels);
    }

    if (sinceStep < cooldown || std::llabs(crownSlidePixelAccumulator) < kCrownStepPixels) {
        return std::nullopt;
    }
    const int step = crownSlidePixelAccumulator > 0 ? 1 : -1;
    crownSlidePixelAccumulator = 0;
    lastCrownSlideStepTime = now;
    lastCrownSlideDirection = step;
    isCrownCoastingAfterStep = true;
    minCrownAbsPixelsSinceStep = magnitude;
    return step;
}

}  // namespace zovovazi
