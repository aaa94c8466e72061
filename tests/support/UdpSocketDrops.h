#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zovovazi::testing {

// The datagrams the kernel dropped for the process's UDP socket bound to the port because its receive buffer
// was full (the last column of /proc/<pid>/net/udp); none when no such socket is listed.
std::optional<long long> udpSocketDrops(pid_t pid, std::uint16_t port);

}  // namespace zovovazi::testing
