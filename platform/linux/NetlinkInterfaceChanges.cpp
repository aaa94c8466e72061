#include "platform/linux/NetlinkInterfaceChanges.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace zovovazi {

namespace {

// What the announcements say does not matter, only that they came: the buffer takes one message at a time.
constexpr std::size_t kBufferSize = 8192;
// The messages read per wake-up; more wait for the next one.
constexpr int kMaximumMessagesPerWakeUp = 64;

}  // namespace

NetlinkInterfaceChanges::NetlinkInterfaceChanges(MainQueue& mainQueue)
    : socket_(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (!socket_.isOpen()) {
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        socket_.reset();
        return;
    }
    readable_ = mainQueue.watchReadable(socket_.get(), [this] { readAnnouncements(); });
}

// The read source stops before the socket closes.
NetlinkInterfaceChanges::~NetlinkInterfaceChanges() {
    readable_.cancel();
}

void NetlinkInterfaceChanges::readAnnouncements() {
    std::array<char, kBufferSize> buffer{};
    bool changed = false;
    for (int read = 0; read < kMaximumMessagesPerWakeUp; ++read) {
        const ssize_t received = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
        if (received > 0) {
            changed = true;
            continue;
        }
        // A full socket buffer lost announcements: something changed all the same.
        if (received < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (changed) {
        changed_.send();
    }
}

}  // namespace zovovazi
