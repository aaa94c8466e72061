#pragma once

#include "platform/InterfaceAddressWatcher.h"

namespace zovovazi {

// Address changes from the kernel's routing socket (NETLINK_ROUTE, group RTMGRP_IPV4_IFADDR), read on the
// main queue.
class NetlinkInterfaceAddressWatcher final : public InterfaceAddressWatcher {
  public:
    explicit NetlinkInterfaceAddressWatcher(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

    TaskHandle watch(std::function<void()> onChange) override;

  private:
    MainQueue& mainQueue_;
};

}  // namespace zovovazi
