/*
 * Filters a list of interface addresses by name prefix and address text, then picks one in a
 * single pass that favours the default-route interface.
 */
#include "platform/HostNetwork.h"

#include <array>

namespace zovovazi {

namespace {

bool isLanInterfaceName(std::string_view name) {
    // "br" also covers "bridge*".
    constexpr std::array<std::string_view, 4> prefixes{"en", "eth", "wl", "br"};
    // Only the beginning has to match: "eno1" and "wlan0" pass, "lo" and "tun0" do not.
    for (std::string_view prefix : prefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

bool isUsableAddress(std::string_view address) {
    return !address.empty() && address != "127.0.0.1" && !address.starts_with("169.254.");
}

}  // namespace

std::optional<std::string> selectLocalIPv4Address(const std::vector<InterfaceAddress>& addresses,
                                                  std::string_view defaultRouteInterface) {
    std::optional<std::string> candidate;
    for (const InterfaceAddress& entry : addresses) {
        if (!isLanInterfaceName(entry.interfaceName) || !isUsableAddress(entry.address)) {
            continue;
        }
        // Overwritten by each counting address, so the last one stays unless the loop stops early.
        // With eth0 listed before wlan0, a default route over eth0 stops at eth0, while one over
        // tun0 ends with wlan0.
        candidate = entry.address;
        if (!defaultRouteInterface.empty() && entry.interfaceName == defaultRouteInterface) {
            break;
        }
    }
    return candidate;
}

}  // namespace zovovazi
