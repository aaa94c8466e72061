/*
 * Sends UDP datagrams at once or, while held, through a queue that leaves in batches. hold() only
 * sets a flag; send() then fills the queue, which empties when it is full or at release(). The
 * descriptor is not kept with a datagram, so what waits goes out on the socket of the call that
 * flushes it.
 */
#include "platform/DatagramOutbox.h"

#include <sys/socket.h>

#include <array>

namespace zovovazi {

void DatagramOutbox::release(int fd) {
    sendHeld(fd);
    holding_ = false;
}

void DatagramOutbox::send(int fd, std::string_view bytes, const sockaddr_in& to) {
    if (!holding_) {
        ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        return;
    }
    if (held_.size() == kMaxHeld) {
        sendHeld(fd);
    }
    // The bytes are copied because the caller's view need not outlive this call.
    held_.push_back(Held{std::string(bytes), to});
}

void DatagramOutbox::sendHeld(int fd) {
    // Not initialised: only the first held_.size() entries are filled and read, and send() never
    // lets more than kMaxHeld wait.
    std::array<iovec, kMaxHeld> parts;
    std::array<mmsghdr, kMaxHeld> messages;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        // The headers point into held_ and parts, so neither may change until the sending loop
        // ends.
        parts[i] = iovec{held_[i].bytes.data(), held_[i].bytes.size()};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_name = &held_[i].to;
        messages[i].msg_hdr.msg_namelen = sizeof held_[i].to;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::size_t sent = 0;
    while (sent < held_.size()) {
        const int result = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned int>(held_.size() - sent),
                                      MSG_NOSIGNAL);
        // The call stops at the first datagram it cannot send: that one is lost, the rest go on.
        sent += result > 0 ? static_cast<std::size_t>(result) : 1;
    }
    held_.clear();
}

}  // namespace zovovazi
