#pragma once

#include "platform/InterfaceChangeSource.h"
#include "platform/MainQueue.h"
#include "platform/UniqueFd.h"

namespace zovovazi {

// Changes of links, IPv4 addresses and IPv4 routes as the kernel announces them on a routing netlink socket,
// read on the main queue. Without the socket nothing is ever reported. Main thread only.
class NetlinkInterfaceChanges final : public InterfaceChangeSource {
  public:
    explicit NetlinkInterfaceChanges(MainQueue& mainQueue);
    ~NetlinkInterfaceChanges() override;
    NetlinkInterfaceChanges(const NetlinkInterfaceChanges&) = delete;
    NetlinkInterfaceChanges& operator=(const NetlinkInterfaceChanges&) = delete;

    ChangeSignal& interfacesChanged() override { return changed_; }

  private:
    void readAnnouncements();

    UniqueFd socket_;
    TaskHandle readable_;
    ChangeSignal changed_;
};

}  // namespace zovovazi
