/*
 * Exchanges datagrams with a port on the loopback interface through a non-blocking UDP socket.
 * Whatever has arrived passes through drain() into arrived_, from which the receiving methods take
 * it in order. They differ in how they wait: receive() not at all, collect() in real time,
 * awaitDatagrams() and fence() by running the given queue. What a counted wait or a fence does not
 * take stays for the next call.
 */
#include "tests/support/UdpPeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "tests/support/ManualMainQueue.h"

namespace zovovazi::testing {

UdpPeer::UdpPeer(const std::string& address) {
    // Non-blocking mode lets drain() stop when nothing is left to read instead of hanging.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // The value -1 marks the peer as not open and keeps the destructor from closing the
        // descriptor again.
        fd_ = -1;
    }
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void UdpPeer::send(std::uint16_t port, std::string_view bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void UdpPeer::drain() {
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // An empty datagram gives 0 and is kept as an empty string; only an error, such as nothing
        // waiting, ends the loop.
        if (n < 0) {
            return;
        }
        arrived_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> UdpPeer::receive() {
    drain();
    std::vector<std::string> datagrams(arrived_.begin(), arrived_.end());
    arrived_.clear();
    return datagrams;
}

std::vector<std::string> UdpPeer::awaitDatagrams(ManualMainQueue& queue, std::size_t count) {
    queue.runUntil([this, count] {
        drain();
        return arrived_.size() >= count;
    });
    // The wait may end with too few, or drain() may have read too many: of three arrived with a
    // count of 2, the third stays queued.
    const std::size_t taken = std::min(count, arrived_.size());
    std::vector<std::string> datagrams(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(taken));
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(taken));
    return datagrams;
}

std::vector<std::string> UdpPeer::collect(std::size_t count) {
    // One deadline covers the whole call, so datagrams that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    drain();
    while (arrived_.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Sleeps until something is readable or the time is up; the loop then counts again, so the
        // result of poll is not needed.
        pollfd readable{fd_, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
        drain();
    }
    const std::size_t taken = std::min(count, arrived_.size());
    std::vector<std::string> datagrams(arrived_.begin(),
                                       arrived_.begin() + static_cast<std::ptrdiff_t>(taken));
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(taken));
    return datagrams;
}

// Sends a blank and returns what arrived ahead of the "." that answers it. With "a", ".", "b"
// queued, it returns "a" and leaves "b".
std::vector<std::string> UdpPeer::fence(ManualMainQueue& queue, std::uint16_t port) {
    send(port, " ");
    std::vector<std::string> before;
    const bool echoed = queue.runUntil([this, &before] {
        drain();
        while (!arrived_.empty()) {
            std::string datagram = std::move(arrived_.front());
            arrived_.pop_front();
            if (datagram == ".") {
                return true;
            }
            before.push_back(std::move(datagram));
        }
        return false;
    });
    if (!echoed) {
        // This failure does not end the test function, and the caller still gets the datagrams
        // read so far.
        ADD_FAILURE() << "the keep-alive was not echoed";
    }
    return before;
}

}  // namespace zovovazi::testing
