/*
 * Starts and stops a real compositing manager on a private display and checks that the presence
 * follows it. The manager is a child process, so its effect shows only after a while: each step
 * runs the queue until the state flips and then checks that exactly one more change was announced.
 * The second test covers a display that cannot be reached.
 */
#include "platform/linux/X11CompositorPresence.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi {
namespace {

// A compositing manager on the test's own display.
std::unique_ptr<testing::ChildProcess> startCompositor(const testing::XvfbServer& display) {
    // The child finds its display through the DISPLAY variable, so this entry keeps it on the
    // test's server and away from the desktop of whoever runs the tests.
    return std::make_unique<testing::ChildProcess>("/usr/bin/xcompmgr", std::vector<std::string>{},
                                                   testing::ChildProcess::Output::discard,
                                                   std::vector<std::pair<std::string, std::string>>{
                                                       {"DISPLAY", display.displayName()}});
}

TEST(X11CompositorPresenceTest, FollowsACompositingManagerStartingAndStopping) {
    const testing::XvfbServer display;
    ASSERT_TRUE(display.isRunning());
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    X11CompositorPresence presence(queue, display.displayName());
    int changes = 0;
    const auto subscription = presence.changed().subscribe([&] { ++changes; });
    EXPECT_FALSE(presence.isCompositing());

    auto compositor = startCompositor(display);
    // A running process is not yet a compositing manager; it still has to connect and take the
    // selection, hence the wait on the next line.
    ASSERT_TRUE(compositor->isRunning());
    ASSERT_TRUE(queue.runUntil([&] { return presence.isCompositing(); }, 10000));
    EXPECT_EQ(changes, 1);
    // One made while the manager runs knows it at once.
    EXPECT_TRUE(X11CompositorPresence(queue, display.displayName()).isCompositing());

    // A manager that ends without giving up the selection loses it with its connection.
    compositor.reset();
    ASSERT_TRUE(queue.runUntil([&] { return !presence.isCompositing(); }, 10000));
    EXPECT_EQ(changes, 2);

    // Starting a second manager shows that the presence keeps watching after it has lost the
    // first.
    compositor = startCompositor(display);
    ASSERT_TRUE(queue.runUntil([&] { return presence.isCompositing(); }, 10000));
    EXPECT_EQ(changes, 3);
}

TEST(X11CompositorPresenceTest, WithoutADisplayNothingIsComposited) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    const X11CompositorPresence presence(queue, "/nonexistent/display:0");
    EXPECT_FALSE(presence.isCompositing());
    // Without a connection there is nothing to wait for, so no task, such as another attempt, may
    // be left on the queue.
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

}  // namespace
}  // namespace zovovazi
