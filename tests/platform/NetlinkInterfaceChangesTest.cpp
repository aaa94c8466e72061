#include "platform/linux/NetlinkInterfaceChanges.h"

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/PrivateNetworkTest.h"

namespace zovovazi {
namespace {

using testing::ChildProcess;

class NetlinkInterfaceChangesTest : public testing::PrivateNetworkTest {};

// The private namespace starts with the loopback interface alone; each change the test makes there is
// announced.
TEST_F(NetlinkInterfaceChangesTest, AddressesRoutesAndLinksAreAnnounced) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    NetlinkInterfaceChanges changes(queue);
    int announced = 0;
    const auto subscription = changes.interfacesChanged().subscribe([&] { ++announced; });

    const std::vector<std::vector<std::string>> commands = {
        {"address", "add", "192.0.2.7/24", "dev", "lo"},
        {"route", "add", "default", "via", "192.0.2.1", "dev", "lo"},
        {"link", "set", "lo", "mtu", "9000"},
        {"address", "del", "192.0.2.7/24", "dev", "lo"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + " " + command[1]);
        // The count is compared with its value before the command, so a command that is announced
        // more than once still passes.
        const int before = announced;
        ASSERT_EQ(ChildProcess("/bin/ip", command).wait(), 0);
        EXPECT_TRUE(queue.runUntil([&] { return announced > before; }));
    }
}

}  // namespace
}  // namespace zovovazi
