#pragma once

#include "platform/HostNetwork.h"

namespace zovovazi::testing {

// Host identity and interfaces as the test sets them.
class FakeHostNetwork final : public HostNetwork {
  public:
    std::optional<std::string> name;
    std::vector<InterfaceAddress> addresses;
    std::string defaultRoute;

    std::optional<std::string> computerName() const override { return name; }
    std::vector<InterfaceAddress> ipv4InterfaceAddresses() const override { return addresses; }
    std::string defaultRouteInterface() const override { return defaultRoute; }
};

}  // namespace zovovazi::testing
