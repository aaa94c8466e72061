/*
 * Remembers the answers of another host network until a change signal clears them; the next read
 * after that asks the network again.
 */
#include "platform/CachedHostNetwork.h"

namespace zovovazi {

CachedHostNetwork::CachedHostNetwork(const HostNetwork& network, InterfaceChangeSource& changes)
    : network_(network), changed_(changes.interfacesChanged().subscribe([this] {
          // Both answers are dropped together, so neither survives a change that the other has
          // noticed.
          addresses_.reset();
          defaultRoute_.reset();
      })) {}

std::optional<std::string> CachedHostNetwork::computerName() const {
    return network_.computerName();
}

std::vector<InterfaceAddress> CachedHostNetwork::ipv4InterfaceAddresses() const {
    // Tests whether a list was stored, not whether it has entries, so an empty list is remembered
    // too.
    if (!addresses_) {
        addresses_ = network_.ipv4InterfaceAddresses();
    }
    return *addresses_;
}

std::string CachedHostNetwork::defaultRouteInterface() const {
    if (!defaultRoute_) {
        defaultRoute_ = network_.defaultRouteInterface();
    }
    return *defaultRoute_;
}

}  // namespace zovovazi
