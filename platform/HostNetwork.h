#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi {

// One IPv4 address of a network interface, the address as dotted-decimal text.
struct InterfaceAddress {
    std::string interfaceName;
    std::string address;

    bool operator==(const InterfaceAddress&) const = default;
};

// What the receiver needs to know about the computer and its network to identify itself on the LAN.
// Every call reads the current state of the system.
class HostNetwork {
  public:
    virtual ~HostNetwork() = default;

    // The name the user gave the computer, else its host name; none when neither is set.
    virtual std::optional<std::string> computerName() const = 0;

    // The IPv4 addresses of all interfaces, in the order the system lists them; empty when listing fails.
    virtual std::vector<InterfaceAddress> ipv4InterfaceAddresses() const = 0;

    // The interface that carries the default IPv4 route; empty when there is none.
    virtual std::string defaultRouteInterface() const = 0;
};

// Picks the address under which the computer is reached on the LAN. Only interfaces whose names begin with
// "en", "eth", "wl", "br" or "bridge" are considered, and neither "127.0.0.1" nor a link-local address
// ("169.254.x.x") counts. The first counting address of the default-route interface wins; otherwise the
// last counting address in list order; none when no address counts.
std::optional<std::string> selectLocalIPv4Address(const std::vector<InterfaceAddress>& addresses,
                                                  std::string_view defaultRouteInterface);

}  // namespace zovovazi
