#include <gtest/gtest.h>

#include "platform/linux/LinuxHostNetwork.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetworkTest.h"

namespace zovovazi {
namespace {

using testing::ChildProcess;

class LinuxHostNetworkInterfacesTest : public testing::PrivateNetworkTest {};

// The private namespace starts with the loopback interface alone; the test gives it a second address and
// a default route and reads both back through the system.
TEST_F(LinuxHostNetworkInterfacesTest, ReadsAddressesInSystemOrderAndTheDefaultRoute) {
    const LinuxHostNetwork network;
    EXPECT_EQ(network.ipv4InterfaceAddresses(), (std::vector<InterfaceAddress>{{"lo", "127.0.0.1"}}));
    EXPECT_EQ(network.defaultRouteInterface(), "");

    ASSERT_EQ(ChildProcess("/bin/ip", {"address", "add", "192.0.2.7/24", "dev", "lo"}).wait(), 0);
    ASSERT_EQ(ChildProcess("/bin/ip", {"route", "add", "default", "via", "192.0.2.1", "dev", "lo"}).wait(),
              0);

    EXPECT_EQ(network.ipv4InterfaceAddresses(),
              (std::vector<InterfaceAddress>{{"lo", "127.0.0.1"}, {"lo", "192.0.2.7"}}));
    EXPECT_EQ(network.defaultRouteInterface(), "lo");
}

}  // namespace
}  // namespace zovovazi
