#include "control/SlideStepping.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "receiver/MacBluetoothReceiver.h"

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

// Time the application gets to show the new slide before it is read back.
constexpr double kSlideResyncDelaySeconds = 0.14;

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

std::int64_t optimisticSlide(std::int64_t current, std::int64_t total, int delta) {
    if (delta > 0) {
        const std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
        return total > 0 && next >= total ? total : next;
    }
    if (delta < 0) {
        return current <= 1 ? 1 : current - 1;
    }
    return current;
}

void MacBluetoothReceiver::postKeystroke(VirtualKeyCode keyCode, EventFlags flags) {
    if (isMacLockedOrInactive()) {
        return;
    }
    // A key that cannot be made is skipped.
    services_.syntheticInput.postKeyPress(keyCode, flags);
}

void MacBluetoothReceiver::postPixelScroll(std::int32_t pixels) {
    // Turning the crown forward moves the content like a wheel turned down: the wheel value is negated.
    if (!services_.syntheticInput.postPixelScroll(saturated(-std::int64_t{pixels}))) {
        return;
    }
    setLastAction("Crown Scroll (" + std::to_string(pixels) + "px)", false);
}

std::optional<int> MacBluetoothReceiver::consumeCrownScrollForSlideStep(std::int32_t pixels) {
    if (pixels == 0) {
        return std::nullopt;
    }
    CommandFields& crown = commands;
    const auto reset = [&crown] {
        crown.crownSlidePixelAccumulator = 0;
        crown.isCrownCoastingAfterStep = false;
        crown.minCrownAbsPixelsSinceStep = kNoMinimum;
    };

    const double now = services_.clock.now();
    const double gap = now - crown.lastCrownScrollPacketTime;
    crown.lastCrownScrollPacketTime = now;
    if (gap > kCrownPacketGapSeconds) {
        reset();
    }

    const int direction = pixels > 0 ? 1 : -1;
    const std::int32_t magnitude = saturatingMagnitude(pixels);
    if (crown.crownSlidePixelAccumulator != 0 && (crown.crownSlidePixelAccumulator > 0) != (pixels > 0)) {
        reset();
    } else if (crown.isCrownCoastingAfterStep && crown.lastCrownSlideDirection != 0 &&
               direction != crown.lastCrownSlideDirection && magnitude >= kCrownReversalPixels) {
        reset();
    }

    const double sinceStep = now - crown.lastCrownSlideStepTime;
    const double cooldown = crown.lastCrownSlideDirection == 0 || crown.lastCrownSlideDirection == direction
                                ? kCrownSameDirectionCooldownSeconds
                                : kCrownReversalCooldownSeconds;
    if (crown.isCrownCoastingAfterStep) {
        // The inertial tail of the crown after a step is swallowed.
        if (sinceStep < cooldown) {
            crown.minCrownAbsPixelsSinceStep = std::min(crown.minCrownAbsPixelsSinceStep, magnitude);
            crown.crownSlidePixelAccumulator = 0;
            return std::nullopt;
        }
        if (magnitude > newTurnThreshold(crown.minCrownAbsPixelsSinceStep)) {
            // A new turn of the crown; this packet only starts it.
            crown.isCrownCoastingAfterStep = false;
            crown.minCrownAbsPixelsSinceStep = kNoMinimum;
        } else if (magnitude < kCoastingIgnoredBelowPixels) {
            crown.minCrownAbsPixelsSinceStep = std::min(crown.minCrownAbsPixelsSinceStep, magnitude);
            return std::nullopt;
        } else {
            crown.crownSlidePixelAccumulator = saturatingAdd(crown.crownSlidePixelAccumulator, pixels);
            if (std::llabs(crown.crownSlidePixelAccumulator) < kCoastingStepPixels) {
                return std::nullopt;
            }
            crown.isCrownCoastingAfterStep = false;
        }
    } else {
        crown.crownSlidePixelAccumulator = saturatingAdd(crown.crownSlidePixelAccumulator, pixels);
    }

    if (sinceStep < cooldown || std::llabs(crown.crownSlidePixelAccumulator) < kCrownStepPixels) {
        return std::nullopt;
    }
    const int step = crown.crownSlidePixelAccumulator > 0 ? 1 : -1;
    crown.crownSlidePixelAccumulator = 0;
    crown.lastCrownSlideStepTime = now;
    crown.lastCrownSlideDirection = step;
    crown.isCrownCoastingAfterStep = true;
    crown.minCrownAbsPixelsSinceStep = magnitude;
    return step;
}

void MacBluetoothReceiver::executeDiscreteSlideStep(bool isNext, const std::string& actionPrefix) {
    if (isNext) {
        pollPresentationState(false);
        const std::int64_t current = effectiveCurrentSlide();
        const std::int64_t total = effectiveTotalSlides();
        if (total > 0 && current >= total) {
            setLastAction(
                "Already on Last Slide (" + std::to_string(current) + "/" + std::to_string(total) + ")",
                false);
            broadcastSlideStateToWatch();
            return;
        }
    }
    const MacPresentationMode mode = published_.selectedMode;
    const KeyStroke key = isNext ? mode.nextSlideKey() : mode.previousSlideKey();
    postKeystroke(key.keyCode, key.flags);
    setLastAction(actionPrefix + (isNext ? "Next Slide" : "Previous Slide"), false);
    syncSlideAfterKeystroke(isNext ? 1 : -1);
}

void MacBluetoothReceiver::syncSlideAfterKeystroke(int delta) {
    services_.mainQueue.postAfter(kSlideResyncDelaySeconds, [weak = weak_from_this(), delta] {
        const auto self = weak.lock();
        // Paused or locked in the meantime: nothing is read back, and no guessed slide is published.
        if (!self || !self->published_.isReceiverEnabled || self->isMacLockedOrInactive()) {
            return;
        }
        if (self->pollPresentationState(true)) {
            // The forced poll has sent the state lines already.
            self->captureLatestSlideSnapshot(true, false);
            return;
        }
        const std::int64_t current = self->effectiveCurrentSlide();
        const std::int64_t slide = optimisticSlide(current, self->effectiveTotalSlides(), delta);
        if (slide != current) {
            self->setPresentationMetadata(slide, std::nullopt, std::nullopt, std::nullopt, false);
        }
        self->captureLatestSlideSnapshot(true, false);
        self->broadcastSlideStateToWatch();
    });
}

}  // namespace zovovazi
