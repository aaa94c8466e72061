#include "platform/linux/NetlinkInterfaceAddressWatcher.h"

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/PrivateNetworkTest.h"

namespace zovovazi {
namespace {

using testing::ChildProcess;

class NetlinkInterfaceAddressWatcherTest : public testing::PrivateNetworkTest {};

int ip(const std::vector<std::string>& arguments) {
    return ChildProcess("/bin/ip", arguments).wait();
}

// The private namespace's loopback interface gets addresses and loses them; each change is told while the
// watch lives.
TEST_F(NetlinkInterfaceAddressWatcherTest, TellsAddedAndRemovedAddressesWhileTheWatchLives) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    NetlinkInterfaceAddressWatcher watcher(queue);
    int firstChanges = 0;
    int secondChanges = 0;
    TaskHandle first = watcher.watch([&] { ++firstChanges; });
    const TaskHandle second = watcher.watch([&] { ++secondChanges; });
    ASSERT_TRUE(first.isActive());

    ASSERT_EQ(ip({"address", "add", "192.0.2.7/24", "dev", "lo"}), 0);
    EXPECT_TRUE(queue.runUntil([&] { return firstChanges > 0 && secondChanges > 0; }));
    const int secondBefore = secondChanges;
    ASSERT_EQ(ip({"address", "del", "192.0.2.7/24", "dev", "lo"}), 0);
    EXPECT_TRUE(queue.runUntil([&] { return secondChanges > secondBefore; }));

    // A dropped watch hears nothing more; the live one is the fence.
    first = TaskHandle();
    const int firstAfter = firstChanges;
    const int secondAfter = secondChanges;
    ASSERT_EQ(ip({"address", "add", "192.0.2.8/24", "dev", "lo"}), 0);
    EXPECT_TRUE(queue.runUntil([&] { return secondChanges > secondAfter; }));
    EXPECT_EQ(firstChanges, firstAfter);
}

}  // namespace
}  // namespace zovovazi
