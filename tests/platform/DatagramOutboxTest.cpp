/*
 * Sends datagrams through the outbox over real loopback sockets and checks the order in which they
 * arrive. One sent past the outbox while it holds others marks which of them had already left.
 */
#include "platform/DatagramOutbox.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace zovovazi {
namespace {

// The port stays zero, so the kernel picks a free one; addressOf reads it back.
UniqueFd loopbackSocket() {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    return fd;
}

sockaddr_in addressOf(const UniqueFd& fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// The next count datagrams, each waited for up to 2 s.
std::vector<std::string> receive(const UniqueFd& fd, std::size_t count) {
    std::vector<std::string> datagrams;
    pollfd readable{fd.get(), POLLIN, 0};
    // A timeout ends the loop early, so missing datagrams show as a shorter list instead of a
    // hang.
    while (datagrams.size() < count && ::poll(&readable, 1, 2000) == 1) {
        char buffer[64];
        const ssize_t length = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // A failed receive gives -1, which is raised to 0 before the cast could turn it into a
        // huge length.
        datagrams.emplace_back(buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }
    return datagrams;
}

TEST(DatagramOutboxTest, HeldDatagramsLeaveInOrderAfterWhatWasSentMeanwhileAndNoneIsLostWhenManyWait) {
    const UniqueFd sender = loopbackSocket();
    const UniqueFd receiver = loopbackSocket();
    const sockaddr_in to = addressOf(receiver);
    DatagramOutbox outbox;

    outbox.send(sender.get(), "at once", to);
    outbox.hold();
    // Enough to fill the outbox twice with three left over. Were kMaxHeld 4, 11 would be sent: 0
    // to 7 arrive before the fence, and 8 to 10 only on release.
    const std::size_t held = 2 * DatagramOutbox::kMaxHeld + 3;
    for (std::size_t i = 0; i < held; ++i) {
        outbox.send(sender.get(), std::to_string(i), to);
    }
    // Sent past the outbox, after all of them: only the ones that did not fit have gone before it.
    ::sendto(sender.get(), "fence", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    outbox.release(sender.get());
    outbox.send(sender.get(), "released", to);

    std::vector<std::string> expected = {"at once"};
    for (std::size_t i = 0; i < held; ++i) {
        if (i == 2 * DatagramOutbox::kMaxHeld) {
            expected.emplace_back("fence");
        }
        expected.push_back(std::to_string(i));
    }
    expected.emplace_back("released");
    EXPECT_EQ(receive(receiver, expected.size()), expected);
}

}  // namespace
}  // namespace zovovazi
