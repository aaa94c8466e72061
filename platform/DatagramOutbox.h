#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zovovazi {

// The datagrams that one UDP socket sends. While held (as while a batch of received datagrams is handled),
// they wait and then leave together, in the order they were sent, with one system call for many; otherwise
// each leaves at once. Send errors are not reported: a lost datagram is like one lost on the way.
class DatagramOutbox {
  public:
    // At most this many wait: the next one sends those first.
    static constexpr std::size_t kMaxHeld = 64;

    // From now on datagrams wait for release().
    void hold() { holding_ = true; }
    // Sends what waits and stops holding.
    void release(int fd);

    void send(int fd, std::string_view bytes, const sockaddr_in& to);

  private:
    struct Held {
        std::string bytes;
        sockaddr_in to;
    };
    void sendHeld(int fd);

    std::vector<Held> held_;
    bool holding_ = false;
};

}  // namespace zovovazi
