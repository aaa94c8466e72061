#include <QCoreApplication>

#include <gtest/gtest.h>

#include "platform/linux/XTestSyntheticInput.h"
#include "qa/qt/QtTestStageWindow.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/TrustedPhone.h"

namespace zovovazi::testing {
namespace {

// The real synthetic input, with a note of every key it was asked to post.
class NotingSyntheticInput final : public SyntheticInput {
  public:
    explicit NotingSyntheticInput(SyntheticInput& input) : input_(input) {}

    bool isAccessibilityTrusted() override { return input_.isAccessibilityTrusted(); }
    bool postKeyPress(VirtualKeyCode keyCode, EventFlags flags) override {
        postedKeys.push_back(keyCode);
        return input_.postKeyPress(keyCode, flags);
    }
    bool postPixelScroll(std::int32_t wheelPixels) override { return input_.postPixelScroll(wheelPixels); }
    bool warpPointer(double x, double y) override { return input_.warpPointer(x, y); }

    std::vector<VirtualKeyCode> postedKeys;

  private:
    SyntheticInput& input_;
};

// The test presentation's Qt window on this executable's own X display, driven by a trusted phone on the
// LAN. The display has the XTest extension, so keys go through the X server into the window; built with
// ZOVOVAZI_DISPLAY_WITHOUT_XTEST it has none, so the receiver hands them to the presentation itself.
#ifdef ZOVOVAZI_DISPLAY_WITHOUT_XTEST
TEST(TestDeckOnX11Test, WithoutXTestKeysAreHandedToThePresentation) {
    constexpr bool kThroughTheServer = false;
#else
TEST(TestDeckOnX11Test, WithXTestKeysGoThroughTheServerIntoThePresentation) {
    constexpr bool kThroughTheServer = true;
#endif
    XTestSyntheticInput xtest;
    ASSERT_EQ(xtest.isAccessibilityTrusted(), kThroughTheServer);
    NotingSyntheticInput input(xtest);
    QtTestStageWindowFactory windows;
    ReceiverHarness h;
    h.syntheticInput = &input;
    h.testStageWindows = &windows;
    h.permissions.accessibilityTrusted = xtest.isAccessibilityTrusted();
    h.permissions.screenCaptureAccess = false;
    MacBluetoothReceiver& receiver = h.start();
    TrustedPhone phone(receiver);

    // Runs the receiver's queue and Qt's events until the condition holds.
    const auto runUntil = [&](const auto& condition) {
        return h.queue.runUntil(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            5000);
    };

    phone.send("LASER:TEST_DECK:");
    ASSERT_TRUE(runUntil([&] {
        const auto& deck = receiver.testDeckWindow;
        return deck && deck->isVisible() &&
               (!kThroughTheServer || (deck->isKeyWindow() && deck->isApplicationActive()));
    }));

    phone.forget();
    phone.send("NEXT");
    ASSERT_TRUE(runUntil([&] {
        return phone.heard(
            "NOTES:2:Slide 2 Cue: Emphasize Q2 recurring ARR growth (+24%) and stage demo transition.");
    })) << "heard "
        << ::testing::PrintToString(phone.lines());
    EXPECT_EQ(receiver.testDeckWindow->slideNumber(), 2);
    EXPECT_EQ(receiver.testDeckWindow->lastKeyName(), "Right");
    EXPECT_TRUE(phone.heard("STATE:2:10:Presentation:127.0.0.1:1"));
    EXPECT_EQ(input.postedKeys, kThroughTheServer ? std::vector<VirtualKeyCode>{kKeyCodeRightArrow}
                                                  : std::vector<VirtualKeyCode>{});
}

}  // namespace
}  // namespace zovovazi::testing
