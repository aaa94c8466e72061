/*
 * Drives the monitor with real X events on a private server and checks what its callbacks receive.
 * Input comes from a second program's devices or from property changes by a test client; it
 * reaches the monitor when the manual queue runs, and the callbacks record it in containers that
 * awaitCount watches. Where something must not be reported, a later event that is reported serves
 * as a fence and ends the wait. The last test builds the same objects without a server.
 */
#include "platform/linux/X11ActivityMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestSyntheticInput.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ForeignInput.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {
namespace {

// The monitor on an X server of the test's own, read by a manual main queue. Another program's keyboard and
// mouse post the user's input; the test client writes the root properties that a window manager would.
class X11ActivityMonitorTest : public ::testing::Test {
  protected:
    // The members are already constructed when this runs. A fatal failure here keeps the test body
    // from running, so the tests can use the connection without checking it again.
    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE(foreign.isReady());
        ASSERT_NE(client.display, nullptr);
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.inputExtensionOpcode().has_value());
    }

    // Waits until the count holds; each event the monitor reads is handled meanwhile.
    template <typename Container>
    bool awaitCount(const Container& container, std::size_t count) {
        // Waits for at least this many, so the tests check the exact contents or size afterwards.
        return queue.runUntil([&] { return container.size() >= count; }, 10000);
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the server is up before anything connects to it and outlives every connection,
    // and the monitor goes before the workspace and connection it was given.
    XvfbServer server;
    ForeignInput foreign{server.displayName()};
    X11TestClient client{server.displayName()};
    FakeClock clock;
    ManualMainQueue queue{clock};
    X11EventConnection connection{queue, server.displayName()};
    X11Workspace workspace{"net.zovovazi.mac", DesktopApplications({}, "C"), connection};
    X11ActivityMonitor monitor{connection, workspace};
};

TEST_F(X11ActivityMonitorTest, ForeignSlideKeysArriveByTheirCodesAndOtherKeysNotAtAll) {
    std::vector<VirtualKeyCode> keys;
    std::vector<InputEventTime> times;
    const auto token = monitor.addKeyDownMonitor([&](VirtualKeyCode keyCode, InputEventTime time) {
        keys.push_back(keyCode);
        times.push_back(time);
    });
    ASSERT_NE(token, nullptr);

    foreign.pressKey("Right");
    ASSERT_TRUE(awaitCount(keys, 1));
    foreign.pressKey("n", true);  // Shift is not looked at
    foreign.pressKey("a");
    foreign.pressKey("Escape");  // fence: whatever came before it has been read then
    ASSERT_TRUE(awaitCount(keys, 3));
    // If "a" had been reported, it would stand third, ahead of Escape, and this comparison would
    // fail.
    EXPECT_EQ(keys, (std::vector<VirtualKeyCode>{kKeyCodeRightArrow, kKeyCodeN, kKeyCodeEscape}));
    // Two presses may carry the same time, so equality is allowed.
    EXPECT_LE(times[0], times[1]);
}

TEST_F(X11ActivityMonitorTest, LeftAndRightButtonReleasesArriveOnceEachAndOtherButtonsNotAtAll) {
    std::vector<InputEventTime> releases;
    const auto token = monitor.addMouseUpMonitor([&](InputEventTime time) { releases.push_back(time); });
    ASSERT_NE(token, nullptr);

    foreign.clickButton(3);
    ASSERT_TRUE(awaitCount(releases, 1));
    // In X, button 2 is the middle one, and 4 and 5 are the wheel's two vertical directions, which
    // also arrive as presses and releases.
    foreign.clickButton(2);
    foreign.clickButton(4);
    foreign.clickButton(5);
    foreign.clickButton(1);  // fence
    ASSERT_TRUE(awaitCount(releases, 2));
    EXPECT_EQ(releases.size(), 2u);
}

TEST_F(X11ActivityMonitorTest, ThisProgramsOwnSyntheticInputIsNotReported) {
    std::vector<VirtualKeyCode> keys;
    std::size_t releases = 0;
    const auto keyToken =
        monitor.addKeyDownMonitor([&](VirtualKeyCode keyCode, InputEventTime) { keys.push_back(keyCode); });
    const auto mouseToken = monitor.addMouseUpMonitor([&](InputEventTime) { ++releases; });
    XTestSyntheticInput own(server.displayName());

    // The right arrow is a key the monitor does report when another program presses it, so its
    // absence below is due to where it came from. This press and the two wheel clicks are the
    // three inputs awaited next.
    ASSERT_TRUE(own.postKeyPress(kKeyCodeRightArrow, 0));
    ASSERT_TRUE(own.postPixelScroll(-240));  // two wheel clicks
    // Every client has had the three by now; the fence comes after them.
    ASSERT_TRUE(foreign.awaitCoreSyntheticInput(3));
    foreign.pressKey("Home");
    ASSERT_TRUE(awaitCount(keys, 1));
    EXPECT_EQ(keys, (std::vector<VirtualKeyCode>{kKeyCodeHome}));
    EXPECT_EQ(releases, 0u);
}

TEST_F(X11ActivityMonitorTest, KeysFollowAChangedKeyboardMapping) {
    std::vector<VirtualKeyCode> keys;
    const auto token =
        monitor.addKeyDownMonitor([&](VirtualKeyCode keyCode, InputEventTime) { keys.push_back(keyCode); });
    foreign.pressKey("Left");
    // The first press must be handled before the mapping changes; otherwise its key code could be
    // looked up in the new mapping and come out as Right.
    ASSERT_TRUE(awaitCount(keys, 1));

    // The core keyboard's key that carried Left carries Right now, and the other way round.
    const unsigned leftKey = foreign.keyCodeOf("Left");
    // The key code is fetched before the swap, as the name Left belongs to the other key
    // afterwards. Pressing by code then repeats the same physical key with its new meaning.
    client.swapKeys("Left", "Right");
    foreign.pressKeyCode(leftKey);
    ASSERT_TRUE(awaitCount(keys, 2));
    EXPECT_EQ(keys, (std::vector<VirtualKeyCode>{kKeyCodeLeftArrow, kKeyCodeRightArrow}));
}

TEST_F(X11ActivityMonitorTest, ActivationIsAnotherProcessInFront) {
    std::vector<std::optional<RunningApplication>> activated;
    monitor.observeApplicationActivation(
        [&](const std::optional<RunningApplication>& application) { activated.push_back(application); });
    // The parent is a live process other than this one. The first two windows share it and so
    // count as one application, while the third belongs to process 1.
    const std::int32_t other = ::getppid();
    const unsigned long first = client.create({.pid = other});
    const unsigned long second = client.create({.pid = other});
    const unsigned long third = client.create({.pid = 1});

    client.setActive(first);
    ASSERT_TRUE(awaitCount(activated, 1));
    client.setActive(second);  // the same application
    client.setActive(0);       // no active window
    client.setActive(third);   // fence
    ASSERT_TRUE(awaitCount(activated, 2));
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[0]->processIdentifier, other);
    // Process 1 in second place shows that neither the second window nor the lack of an active
    // window was reported in between.
    EXPECT_EQ(activated[1]->processIdentifier, 1);
}

TEST_F(X11ActivityMonitorTest, SpaceChangeIsAnotherDesktopNumber) {
    // Gives the desktop a number before the observer is added, so that the following 1 is a change
    // from 0.
    client.setCurrentDesktop(0);
    int changes = 0;
    std::vector<int> seen;
    // The callback has no argument to record, so it stores a running count, which gives awaitCount
    // a container to watch.
    monitor.observeActiveSpaceChange([&] { seen.push_back(++changes); });
    client.setCurrentDesktop(1);
    ASSERT_TRUE(awaitCount(seen, 1));
    // Writes the number that is already set, which is no change of desktop.
    client.setCurrentDesktop(1);
    client.setCurrentDesktop(0);  // fence
    ASSERT_TRUE(awaitCount(seen, 2));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(X11ActivityMonitorWithoutDisplayTest, InstallsNoMonitor) {
    FakeClock clock;
    ManualMainQueue queue{clock};
    // No server listens on this display, so the connection stays unconnected. The objects can
    // still be built and called.
    X11EventConnection connection{queue, ":65000"};
    X11Workspace workspace{"net.zovovazi.mac", DesktopApplications({}, "C"), connection};
    X11ActivityMonitor monitor{connection, workspace};
    EXPECT_FALSE(connection.isConnected());
    // A null token is how a caller learns that no monitor was installed.
    EXPECT_EQ(monitor.addKeyDownMonitor([](VirtualKeyCode, InputEventTime) {}), nullptr);
    EXPECT_EQ(monitor.addMouseUpMonitor([](InputEventTime) {}), nullptr);
    monitor.observeApplicationActivation([](const std::optional<RunningApplication>&) {});
    monitor.observeActiveSpaceChange([] {});
    // The two observers return nothing, so the check is that they left no work on the queue.
    EXPECT_EQ(queue.runUntilIdle(), 0u);
}

}  // namespace
}  // namespace zovovazi::testing
