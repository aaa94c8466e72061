#include "control/SlideStepping.h"

#include <limits>
#include <optional>
#include <string>

#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// Time the application gets to show the new slide before it is read back.
constexpr double kSlideResyncDelaySeconds = 0.14;

// -pixels, where the most negative crown value turns into the largest positive one.
std::int32_t negatedSaturating(std::int32_t pixels) {
    return pixels == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -pixels;
}

}  // namespace

bool MacBluetoothReceiver::testDeckMissesSyntheticInput() {
    const MacTestPresentationWindow& deck = *testDeckWindow;
    return !services_.permissions.isAccessibilityTrusted(false) || !deck.isApplicationActive() ||
           !deck.isKeyWindow();
}

void MacBluetoothReceiver::postKeystroke(VirtualKeyCode keyCode, EventFlags flags) {
    if (isMacLockedOrInactive()) {
        return;
    }
    // The visible test presentation is brought to the front; a key that would miss it is handed to it.
    if (isTestDeckVisible()) {
        if (!testDeckWindow->isApplicationActive() || !testDeckWindow->isKeyWindow()) {
            testDeckWindow->showAndBringToFront();
        }
        if (testDeckMissesSyntheticInput()) {
            testDeckWindow->handleVirtualKey(keyCode, flags);
            return;
        }
    }
    // A key that cannot be made is skipped.
    services_.syntheticInput.postKeyPress(keyCode, flags);
}

void MacBluetoothReceiver::postPixelScroll(std::int32_t pixels) {
    const std::string action = "Crown Scroll (" + std::to_string(pixels) + "px)";
    if (isTestDeckVisible()) {
        if (testDeckMissesSyntheticInput()) {
            testDeckWindow->handlePixelWheel(-static_cast<double>(pixels));
            setLastAction(action, false);
            return;
        }
        // The scroll lands where the pointer is: on the presentation.
        if (const std::optional<Point> centre = primaryScreenCentre(services_.screens)) {
            services_.syntheticInput.warpPointer(centre->x, centre->y);
        }
    }
    // Turning the crown forward moves the content like a wheel turned down: the wheel value is negated.
    if (!services_.syntheticInput.postPixelScroll(negatedSaturating(pixels))) {
        return;
    }
    setLastAction(action, false);
}

std::optional<int> MacBluetoothReceiver::consumeCrownScrollForSlideStep(std::int32_t pixels) {
    return commands.crown.consume(pixels, services_.clock.uptime());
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
    commands.slideResyncTasks.add(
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
        }));
}

}  // namespace zovovazi
