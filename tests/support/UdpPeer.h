#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi::testing {

// A controller on the network, as a UDP socket on a loopback address: 127.0.0.2 stands for a phone on the
// LAN, 127.0.0.1 for the computer itself.
class UdpPeer {
  public:
    explicit UdpPeer(const std::string& address = "127.0.0.2");
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Sends one datagram of these bytes to 127.0.0.1 on the port.
    void send(std::uint16_t port, std::string_view bytes);
    // Every datagram that has arrived, oldest first, without waiting.
    std::vector<std::string> receive();

  private:
    int fd_ = -1;
};

}  // namespace zovovazi::testing
