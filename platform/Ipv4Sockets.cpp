/*
 * Wraps bind, getsockname and inet_ntop so that callers deal in host-order ports and plain text,
 * with failures told as false, 0 or an empty string.
 */
#include "platform/Ipv4Sockets.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace zovovazi {

bool bindToAllInterfaces(int fd, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// After a bind to port 0, this tells which port the system chose.
std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    // getsockname reads this as the room available, so it must be set before the call.
    socklen_t length = sizeof address;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

std::string ipv4AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

}  // namespace zovovazi
