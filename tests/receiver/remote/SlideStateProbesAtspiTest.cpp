#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "platform/linux/AtspiAccessibilityTree.h"
#include "platform/linux/X11Workspace.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/TrustedPhone.h"

namespace zovovazi::testing {
namespace {

using std::chrono::steady_clock;

// The probes of a receiver reading the windows of another process on a desktop of the test's own.
class SlideStateProbesAtspiTest : public AccessibilityDesktopTest {
  protected:
    void SetUp() override {
        AccessibilityDesktopTest::SetUp();
        h.accessibilityTreeService = tree.get();
    }

    ReceiverHarness h;
};

TEST_F(SlideStateProbesAtspiTest, FindsTheCounterInTheActiveWindowOfTheProcess) {
    MacBluetoothReceiver& receiver = h.start();
    struct Case {
        std::vector<std::string> scene;
        std::optional<SlideCounter> counter;
    };
    const std::vector<Case> cases = {
        // The status bar's text comes after a menu bar of more items than the search visits and after a
        // hidden decoy; both are left out.
        {{"deck"}, SlideCounter{3, 12, true}},
        // The window the user works in, not the application's first one.
        {{"two-windows"}, SlideCounter{2, 2, true}},
        // Thousands of visible elements: the search ends at its bound.
        {{"labels", "3000", "100"}, SlideCounter{2, 7, true}},
        {{"labels", "3000", "2999"}, std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_NE(show(c.scene), nullptr) << ::testing::PrintToString(c.scene);
        // The window manager may still be moving the activation to the scene's last window: a counter that
        // is to be found is asked for until it is, within the window time-out.
        std::optional<SlideCounter> found;
        eventually([&] {
            found = receiver.queryAccessibilitySlideState(window->pid());
            return !c.counter || found == c.counter;
        });
        EXPECT_EQ(found, c.counter) << ::testing::PrintToString(c.scene);
    }
}

TEST_F(SlideStateProbesAtspiTest, AnApplicationThatStopsAnsweringHoldsTheProbeUpForOneTimeoutAtMost) {
    tree = AtspiAccessibilityTree::open();
    h.accessibilityTreeService = tree.get();
    MacBluetoothReceiver& receiver = h.start();
    ASSERT_NE(show({"deck"}), nullptr);
    ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);

    const steady_clock::time_point start = steady_clock::now();
    EXPECT_EQ(receiver.queryAccessibilitySlideState(window->pid()), std::nullopt);
    EXPECT_LT(steady_clock::now() - start, kStalledApplicationBound);
}

TEST_F(SlideStateProbesAtspiTest, TrustedPhoneGetsTheSlideOfTheStatusBar) {
    ASSERT_NE(show({"deck"}), nullptr);
    X11Workspace workspace(MacBluetoothReceiver::ownBundleIdentifier(BundleInfo::current()),
                           DesktopApplications({}, "C"), desktop.displayName());
    ASSERT_TRUE(workspace.isConnected());
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front && front->processIdentifier == window->pid());

    h.workspaceService = &workspace;
    TrustedPhone phone(h.start());
    ASSERT_TRUE(phone.isOpen());

    // The window's title holds no counter; its status bar does.
    phone.send("SYNC");
    EXPECT_TRUE(h.queue.runUntil([&] { return phone.heard("STATE:3:12:Web Slides:127.0.0.1:1"); }))
        << ::testing::PrintToString(phone.lines());
}

}  // namespace
}  // namespace zovovazi::testing
