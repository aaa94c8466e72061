/*
 * Ties an accepted socket's lifetime and the count of open connections to one object, and writes
 * responses within a time limit. writeHTTPResponse makes the socket blocking, sends head and body
 * through sendAllBytes, and may pass the connection on for its remaining input to be discarded.
 */
#include "receiver/http/HttpConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zovovazi {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Changes only O_NONBLOCK; the other flags read from the descriptor are written back.
void setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void setSendTimeout(int fd, double seconds) {
    // A zero timeout would mean none at all: the shortest wait stands for a deadline that has come.
    const auto micros = std::max<long long>(1, std::llround(seconds * 1e6));
    // The microsecond field must stay below a million: 1.5 seconds is split into 1 second and
    // 500000 microseconds.
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(micros / 1'000'000);
    timeout.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

HttpConnection::HttpConnection(int fd, std::shared_ptr<HttpConnectionCount> openConnections)
    : fd_(fd), openConnections_(std::move(openConnections)) {
    ++*openConnections_;
}

HttpConnection::~HttpConnection() {
    ::close(fd_);
    // Lowered after the close, so the count does not run ahead of the sockets actually released.
    --*openConnections_;
}

HttpConnectionRead::~HttpConnectionRead() {
    readable.cancel();
    timer.cancel();
}

bool sendAllBytes(int fd, std::span<const std::uint8_t> bytes, SteadyClock::time_point deadline,
                  double sendTimeoutSeconds) {
    while (!bytes.empty()) {
        const double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            return false;
        }
        // Set anew for each send: with a limit of 2 seconds and 0.5 left until the deadline, this
        // one waits 0.5.
        setSendTimeout(fd, std::min(sendTimeoutSeconds, left));
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;  // The peer went away, or no room came within the timeout.
        }
        // A send may take only part: after 300 of 1000 bytes, the next round offers the remaining
        // 700.
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

void writeHTTPResponse(std::shared_ptr<HttpConnection> connection, const std::string& head, const Bytes& body,
                       const HttpServerLimits& limits,
                       const std::function<void(std::shared_ptr<HttpConnection>)>& discardRest) {
    const int fd = connection->fd();
    // One deadline covers head and body together.
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(limits.responseDeadlineSeconds));
    setBlocking(fd, true);
    const auto headBytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    // A failed head skips the body, and an empty body counts as sent.
    const bool sent = sendAllBytes(fd, headBytes, deadline, limits.sendTimeoutSeconds) &&
                      sendAllBytes(fd, body, deadline, limits.sendTimeoutSeconds);
    if (sent && connection->mayHoldUnreadInput) {
        ::shutdown(fd, SHUT_WR);
        // The main queue reads until recv would block, so a blocking socket would stall the main
        // thread there.
        setBlocking(fd, false);
        discardRest(std::move(connection));
    }
}

}  // namespace zovovazi
