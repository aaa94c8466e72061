/*
 * Feeds selectLocalIPv4Address fixed lists of interfaces and checks which address it picks,
 * without touching the machine's network. The default route's interface is preferred and supplies
 * its first usable address; failing that, the last usable address in the whole list is taken.
 */
#include <gtest/gtest.h>

#include "platform/HostNetwork.h"

namespace zovovazi {
namespace {

TEST(SelectLocalIPv4AddressTest, PrefersDefaultRouteThenLastUsableLanAddress) {
    struct Case {
        const char* description;
        std::vector<InterfaceAddress> addresses;
        std::string defaultRoute;
        std::optional<std::string> expected;
    };
    // In the link-local fallback case the default route's eth0 has no usable address, so the end
    // of the list counts: wlan0 is link-local too, and bridge0 is taken rather than the earlier
    // eth1. Order thus works in opposite ways, first within the default-route interface but last
    // among all. Link-local is decided by the leading octets, not by the same digits further on.
    const std::vector<Case> cases = {
        {"default route wins over a later wired interface",
         {{"wlp2s0", "192.168.1.20"}, {"enp3s0", "10.0.0.5"}},
         "wlp2s0",
         "192.168.1.20"},
        {"the first usable address of the default-route interface wins",
         {{"eth0", "10.0.0.5"}, {"eth0", "10.0.0.6"}, {"br0", "172.16.0.1"}},
         "eth0",
         "10.0.0.5"},
        {"default route with only a link-local address falls back to the last usable interface",
         {{"eth1", "10.1.0.2"}, {"eth0", "169.254.3.4"}, {"bridge0", "172.16.0.1"}, {"wlan0", "169.254.9.9"}},
         "eth0",
         "172.16.0.1"},
        {"no default route: the last usable address",
         {{"en0", "192.168.1.20"}, {"wlan0", "192.168.1.21"}, {"eth0", "10.0.0.5"}},
         "",
         "10.0.0.5"},
        {"loopback and link-local addresses never count",
         {{"eth0", "127.0.0.1"}, {"wlan0", "169.254.0.1"}, {"br0", "169.254.255.255"}},
         "eth0",
         std::nullopt},
        {"an address that only contains a link-local prefix counts",
         {{"eth0", "10.169.254.1"}, {"eth1", "169.254.1.1"}},
         "",
         "10.169.254.1"},
        {"interfaces of other kinds are ignored, also on the default route",
         {{"lo", "127.0.0.1"}, {"eth0", "192.168.1.20"}, {"docker0", "172.17.0.1"}, {"tun0", "10.8.0.2"}},
         "tun0",
         "192.168.1.20"},
        {"only interfaces of other kinds",
         {{"docker0", "172.17.0.1"}, {"tun0", "10.8.0.2"}},
         "",
         std::nullopt},
        {"entries without an address are skipped",
         {{"eth0", "10.0.0.5"}, {"wlan0", ""}},
         "wlan0",
         "10.0.0.5"},
        {"empty list", {}, "eth0", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectLocalIPv4Address(c.addresses, c.defaultRoute), c.expected) << c.description;
    }
}

}  // namespace
}  // namespace zovovazi
