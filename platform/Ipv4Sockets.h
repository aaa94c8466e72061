#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// Small helpers over POSIX IPv4 sockets.
namespace zovovazi {

// Binds the socket to every interface on the port; 0 takes any free port.
bool bindToAllInterfaces(int fd, std::uint16_t port);

// The port the socket is bound to; 0 when there is no socket (-1) or it is not bound.
std::uint16_t boundPort(int fd);

// An address as dotted-decimal text; empty when it cannot be written.
std::string ipv4AddressText(const sockaddr_in& address);

}  // namespace zovovazi
