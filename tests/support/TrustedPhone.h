#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "receiver/MacBluetoothReceiver.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {

// A phone on the LAN (127.0.0.2) that the receiver always allows, talking to it over UDP and keeping every
// line it has heard.
class TrustedPhone {
  public:
    explicit TrustedPhone(MacBluetoothReceiver& receiver) : receiver_(receiver) {
        receiver.approvalStore().setDecisionDirect("ip-127.0.0.2", "Phone", MacApprovalUserChoice::always);
    }

    bool isOpen() const { return peer_.isOpen(); }
    void send(const std::string& text) { peer_.send(receiver_.udpLocalPort(), text); }

    // Whether the line is among those heard, taking in what has arrived meanwhile.
    bool heard(const std::string& line) {
        const std::vector<std::string> arrived = peer_.receive();
        lines_.insert(lines_.end(), arrived.begin(), arrived.end());
        return std::ranges::find(lines_, line) != lines_.end();
    }

    // What has been heard, for failure messages; forget() starts afresh.
    const std::vector<std::string>& lines() const { return lines_; }
    void forget() { lines_.clear(); }

  private:
    MacBluetoothReceiver& receiver_;
    UdpPeer peer_{"127.0.0.2"};
    std::vector<std::string> lines_;
};

}  // namespace zovovazi::testing
