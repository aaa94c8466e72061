#include "platform/linux/NetlinkInterfaceAddressWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/UniqueFd.h"

namespace zovovazi {

namespace {

// Reads per wake-up; what is left waits for the next turn of the loop.
constexpr int kMaxReadsPerWake = 16;
constexpr std::size_t kReceiveBufferBytes = 8192;

// The socket and its read source: cancelling stops the source and closes the socket.
class WatchControl final : public TaskControl {
  public:
    WatchControl(UniqueFd socket, std::function<void()> onChange)
        : socket_(std::move(socket)), onChange_(std::move(onChange)) {}

    void start(MainQueue& mainQueue) {
        source_ = mainQueue.watchReadable(socket_.get(), [this] { readChanges(); });
    }
    void cancel() override {
        source_.cancel();
        socket_.reset();
    }
    bool isActive() const override { return socket_.isOpen(); }

  private:
    void readChanges() {
        bool changed = false;
        for (int read = 0; read < kMaxReadsPerWake; ++read) {
            alignas(nlmsghdr) char buffer[kReceiveBufferBytes];
            const ssize_t length = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (length < 0) {
                // The kernel dropped messages it could not queue: some change may be among them.
                changed = changed || errno == ENOBUFS;
                if (errno == EINTR || errno == ENOBUFS) {
                    continue;
                }
                break;
            }
            if (length == 0) {
                break;
            }
            int left = static_cast<int>(length);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                changed = changed || message->nlmsg_type == RTM_NEWADDR || message->nlmsg_type == RTM_DELADDR;
            }
        }
        if (changed && onChange_) {
            // A copy: the handler may drop the watch, and this object with it.
            const std::function<void()> onChange = onChange_;
            onChange();
        }
    }

    UniqueFd socket_;
    std::function<void()> onChange_;
    TaskHandle source_;
};

}  // namespace

TaskHandle NetlinkInterfaceAddressWatcher::watch(std::function<void()> onChange) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket.isOpen()) {
        return {};
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    auto control = std::make_shared<WatchControl>(std::move(socket), std::move(onChange));
    control->start(mainQueue_);
    return TaskHandle(control);
}

}  // namespace zovovazi
