#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi::testing {

class ManualMainQueue;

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
    // Runs the receiver's queue until count datagrams have arrived, 2 s at most; returns those that came,
    // oldest first. Later ones wait for the next call.
    std::vector<std::string> awaitDatagrams(ManualMainQueue& queue, std::size_t count);
    // Waits up to 2 s of real time for count datagrams without running any queue, for replies already sent;
    // returns those that came, oldest first.
    std::vector<std::string> collect(std::size_t count);
    // Sends a keep-alive byte to the port and waits for its "." echo, so that everything the receiver sent
    // before it handled the keep-alive has arrived; returns those datagrams, without the echo.
    std::vector<std::string> fence(ManualMainQueue& queue, std::uint16_t port);

  private:
    void drain();

    int fd_ = -1;
    std::deque<std::string> arrived_;
};

}  // namespace zovovazi::testing
