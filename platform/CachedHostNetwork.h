#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/HostNetwork.h"
#include "platform/InterfaceChangeSource.h"

namespace zovovazi {

// The interfaces and the default route of another host network, read once and then answered from memory
// until the change source reports a change of the network. The computer name is read every time. Main
// thread only; the network and the source must outlive it.
class CachedHostNetwork final : public HostNetwork {
  public:
    CachedHostNetwork(const HostNetwork& network, InterfaceChangeSource& changes);

    std::optional<std::string> computerName() const override;
    std::vector<InterfaceAddress> ipv4InterfaceAddresses() const override;
    std::string defaultRouteInterface() const override;

  private:
    const HostNetwork& network_;
    ChangeSignal::Subscription changed_;
    mutable std::optional<std::vector<InterfaceAddress>> addresses_;
    mutable std::optional<std::string> defaultRoute_;
};

}  // namespace zovovazi
