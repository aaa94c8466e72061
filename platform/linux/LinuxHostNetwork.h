#pragma once

#include <filesystem>

#include "platform/HostNetwork.h"

namespace zovovazi {

// Host identity and interfaces on Linux. The computer name is PRETTY_HOSTNAME from machine-info when it is
// set and not empty, else the host name; addresses come from getifaddrs, the default route from the
// kernel's IPv4 routing table.
class LinuxHostNetwork final : public HostNetwork {
  public:
    struct Files {
        std::filesystem::path machineInfo = "/etc/machine-info";
        std::filesystem::path routeTable = "/proc/net/route";
    };

    LinuxHostNetwork() = default;
    explicit LinuxHostNetwork(Files files) : files_(std::move(files)) {}

    std::optional<std::string> computerName() const override;
    std::vector<InterfaceAddress> ipv4InterfaceAddresses() const override;
    // Among the default routes that are up, the one with the lowest metric (the first listed on a tie).
    std::string defaultRouteInterface() const override;

  private:
    Files files_;
};

}  // namespace zovovazi
