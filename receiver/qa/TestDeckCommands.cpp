/*
 * Runs the test presentation from text commands: close it, show a slide by number, or switch
 * between PDF and slide mode. The window is created on first need and kept until a close command.
 * Its state-change hook refreshes the cached slide image while it is visible and polls the
 * presentation state.
 */
#include <string_view>

#include "platform/NumberParsing.h"
#include "platform/Unicode.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::string_view kSlidePrefix = "SLIDE:";
// The slide image the test presentation stands in with.
constexpr int kStageImageWidth = 960;
constexpr double kStageImageQuality = 0.72;

}  // namespace

bool MacBluetoothReceiver::isTestDeckVisible() const {
    return testDeckWindow && testDeckWindow->isVisible();
}

// Needs an existing window. When the capture yields nothing, the previous image stays cached.
void MacBluetoothReceiver::cacheTestDeckSlideImage() {
    if (std::optional<Bytes> jpeg = testDeckWindow->captureStageJPEG(kStageImageWidth, kStageImageQuality)) {
        capture.cachedSlideJPEG = std::move(*jpeg);
    }
}

std::shared_ptr<MacTestPresentationWindow> MacBluetoothReceiver::ensureTestDeckWindow() {
    if (testDeckWindow) {
        return testDeckWindow;
    }
    testDeckWindow = MacTestPresentationWindow::create(
        TestPresentationEnvironment{services_.testStageWindows, services_.syntheticInput, services_.screens});
    // Every change of the presentation reaches the slide image and the controllers.
    testDeckWindow->onStateChanged = [weak = weak_from_this()] {
        // The receiver owns the window and the window owns this hook, so a strong capture would
        // form a cycle that keeps both alive.
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->isTestDeckVisible()) {
            self->cacheTestDeckSlideImage();
        }
        self->pollPresentationState(true);
    };
    return testDeckWindow;
}

void MacBluetoothReceiver::handleTestDeckCommand(const std::string& command) {
    const std::string upper = unicode::uppercased(command);
    if (upper == "0" || upper == "OFF" || upper == "CLOSE") {
        if (testDeckWindow) {
            testDeckWindow->closeDeckWindow();
            testDeckWindow.reset();
        }
        pollPresentationState(true);
        return;
    }
    if (upper.starts_with(kSlidePrefix)) {
        // The number after the prefix's characters of the command as sent; the state-change hook polls.
        const std::string argument = unicode::trimSpacesAndTabs(
            std::string_view(command).substr(unicode::characterPrefix(command, kSlidePrefix.size()).size()));
        // "slide: 7" matches in upper case, loses its six prefix characters and is trimmed to "7".
        // Text that is not a number returns before a window is created.
        const std::optional<std::int64_t> slide = numbers::parseInt64(argument);
        if (!slide) {
            return;
        }
        const std::shared_ptr<MacTestPresentationWindow> deck = ensureTestDeckWindow();
        if (deck->isPdfMode()) {
            deck->setDeckMode(false);
        }
        deck->setSlideDirect(*slide);
        deck->showAndBringToFront();
        // Captured again after showing, because the hook skips the image while the window is
        // hidden.
        cacheTestDeckSlideImage();
        return;
    }
    // Only "PDF" selects PDF mode; other text that reaches this line selects slides.
    ensureTestDeckWindow()->setDeckMode(upper == "PDF");
    cacheTestDeckSlideImage();
    pollPresentationState(true);
}

}  // namespace zovovazi
