/*
 * Talks to the server over a plain TCP socket but reads without waiting, so that awaitEnd can
 * alternate between the server's queue and this client. Bytes gather in received_ until the stream
 * ends, and splitHttpReply can then take the reply apart.
 */
#include "tests/support/HttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/ManualMainQueue.h"

namespace zovovazi::testing {

HttpPeer::HttpPeer(std::uint16_t port, const std::string& address, int receiveBufferBytes) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    // The buffer size has to be set before connecting to shape the window that TCP offers from the
    // start.
    if (receiveBufferBytes > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to the given address, with port 0 for a free port, is what makes the server see the
    // connection as coming from there.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        close();
    }
}

HttpPeer::~HttpPeer() {
    close();
}

void HttpPeer::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting the descriptor lets the destructor follow an explicit close without closing
        // twice, and makes isConnected false.
        fd_ = -1;
    }
}

void HttpPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed could raise SIGPIPE
        // and end the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool HttpPeer::receive() {
    char buffer[65536];
    while (!ended_ && fd_ >= 0) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            ended_ = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            ended_ = true;
            reset_ = errno == ECONNRESET;
        }
    }
    return ended_;
}

const std::string& HttpPeer::awaitEnd(ManualMainQueue& queue, const std::function<void()>& pump) {
    queue.runUntil([&] {
        if (pump) {
            pump();
        }
        return receive();
    });
    return received_;
}

HttpReply splitHttpReply(const std::string& bytes) {
    HttpReply reply;
    if (bytes.empty()) {
        return reply;
    }
    const std::size_t end = bytes.find("\r\n\r\n");
    const std::string head = bytes.substr(0, end);
    // The last line is taken too, though no line break follows it: in "A\r\nB" the lines start at
    // 0 and 3, and the next start, 6, passes the size of 4.
    for (std::size_t start = 0; start <= head.size();) {
        const std::size_t lineEnd = std::min(head.find("\r\n", start), head.size());
        reply.lines.push_back(head.substr(start, lineEnd - start));
        start = lineEnd + 2;
    }
    // Without an empty line the whole input counts as head and the body stays empty.
    if (end != std::string::npos) {
        reply.body = bytes.substr(end + 4);
    }
    return reply;
}

}  // namespace zovovazi::testing
