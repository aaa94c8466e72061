/*
 * Finds a UDP socket's row in the process's /proc table by its local port and reads the drop
 * counter from the end of that row.
 */
#include "tests/support/UdpSocketDrops.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zovovazi::testing {

std::optional<long long> udpSocketDrops(pid_t pid, std::uint16_t port) {
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
    char suffix[8];
    // The table prints a port as four upper-case hex digits after a colon, so port 5000 is looked
    // up as ":1388".
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::string line;
    std::getline(table, line);  // The column names.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        if (!local.ends_with(suffix)) {
            continue;
        }
        std::string field;
        std::string last;
        while (fields >> field) {
            last = field;
        }
        return std::strtoll(last.c_str(), nullptr, 10);
    }
    return std::nullopt;
}

}  // namespace zovovazi::testing
