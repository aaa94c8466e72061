#pragma once

#include <functional>

#include "platform/MainQueue.h"

namespace zovovazi {

// Tells when an IPv4 address was added to or removed from a network interface, so that what depends on the
// computer's addresses is read again only then.
class InterfaceAddressWatcher {
  public:
    virtual ~InterfaceAddressWatcher() = default;

    // Calls onChange on the main queue after addresses changed, while the handle lives. Changes that come
    // close together may be told once. An empty handle means that changes cannot be watched.
    [[nodiscard]] virtual TaskHandle watch(std::function<void()> onChange) = 0;
};

}  // namespace zovovazi
