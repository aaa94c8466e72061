/*
 * Checks that interface addresses and the default route are remembered until a network change is
 * announced, while the computer name is asked for afresh. A counting network stands behind the
 * cache, so the test sees both the answers and how often the system was really read.
 */
#include "platform/CachedHostNetwork.h"

#include <gtest/gtest.h>

#include "tests/support/FakeHostNetwork.h"
#include "tests/support/FakeInterfaceChanges.h"

namespace zovovazi {
namespace {

// A network whose every read is counted.
class CountingNetwork final : public HostNetwork {
  public:
    testing::FakeHostNetwork answers;
    // Mutable because the counted methods are const.
    mutable int reads = 0;

    std::optional<std::string> computerName() const override {
        ++reads;
        return answers.computerName();
    }
    std::vector<InterfaceAddress> ipv4InterfaceAddresses() const override {
        ++reads;
        return answers.ipv4InterfaceAddresses();
    }
    std::string defaultRouteInterface() const override {
        ++reads;
        return answers.defaultRouteInterface();
    }
};

TEST(CachedHostNetworkTest, InterfacesAreReadAgainOnlyAfterANetworkChange) {
    CountingNetwork system;
    system.answers.addresses = {{"eth0", "192.0.2.7"}};
    system.answers.defaultRoute = "eth0";
    system.answers.name = "Desk";
    testing::FakeInterfaceChanges changes;
    // Built on references to system and changes, so it is declared after them and destroyed first.
    const CachedHostNetwork network(system, changes);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(network.ipv4InterfaceAddresses(), system.answers.addresses);
        EXPECT_EQ(network.defaultRouteInterface(), "eth0");
    }
    // Six queries cost two reads, one for each kind.
    EXPECT_EQ(system.reads, 2);

    system.answers.addresses = {{"wlan0", "198.51.100.3"}};
    system.answers.defaultRoute = "wlan0";
    // The old address is expected on purpose: without an announcement the cache cannot know of the
    // change.
    EXPECT_EQ(network.ipv4InterfaceAddresses(), (std::vector<InterfaceAddress>{{"eth0", "192.0.2.7"}}));
    changes.announce();
    EXPECT_EQ(network.ipv4InterfaceAddresses(), system.answers.addresses);
    EXPECT_EQ(network.defaultRouteInterface(), "wlan0");
    // One more read of each kind after the announcement: 2 + 2 = 4.
    EXPECT_EQ(system.reads, 4);

    // The name is no interface: every read asks.
    EXPECT_EQ(network.computerName(), "Desk");
    system.answers.name = "Podium";
    EXPECT_EQ(network.computerName(), "Podium");
}

}  // namespace
}  // namespace zovovazi
