#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/BundleInfo.h"
#include "platform/Uuid.h"

// The link level of the controller protocol, shared by the Bluetooth and UDP transports: which lines the
// receiver handles itself, the channel keys, and the handshake lines it sends.
namespace zovovazi {

inline constexpr int kControllerProtocolVersion = 1;
inline constexpr std::string_view kBleChannelPrefix = "ble:";
inline constexpr std::string_view kIpChannelPrefix = "ip:";
inline constexpr std::string_view kSimulatorChannelKey = "sim:loopback";

enum class LinkTransport { udp, ble };

enum class LinkLineKind {
    hostQuery,     // "ZOVOVAZI:WHOIS..."
    discover,      // "ZOVOVAZI:DISCOVER..." (UDP only)
    hello,         // "HELLO:..."
    sync,          // "SYNC" (UDP only; afterwards handed on to the dispatcher)
    transportBle,  // "TRANSPORT:BLE" (UDP only)
    appClosed,     // "APP:CLOSED"
    command,       // everything else: admission, then the dispatcher
};

// A device id and name announced in a handshake.
struct AnnouncedIdentity {
    std::string deviceId;
    std::string deviceName;
};

struct LinkLine {
    LinkLineKind kind = LinkLineKind::command;
    // Set when the line binds its channel to a device: "HELLO:" with three fields, or
    // "ZOVOVAZI:DISCOVER:" with four (UDP). The id is not trimmed here.
    std::optional<AnnouncedIdentity> identity;
};

// Classifies one received text, already decoded and trimmed. Keywords are case-sensitive.
LinkLine classifyLinkLine(std::string_view text, LinkTransport transport);

// A UDP datagram of exactly one byte of value 0x20 or less.
bool isKeepAliveDatagram(std::string_view bytes);

// "ble:" + the central's UUID text, "ip:" + the sender's IPv4 address.
std::string bleChannelKey(std::string_view uuidText);
std::string ipChannelKey(std::string_view address);
// The central of a "ble:" key whose rest is a valid identifier, and the address of an "ip:" key.
std::optional<Uuid> bleCentralOf(std::string_view channelKey);
std::optional<std::string> ipAddressOf(std::string_view channelKey);
// A channel that no handshake has bound is known under its key with every ":" replaced by "-".
std::string channelDerivedDeviceId(std::string_view channelKey);

// Fallback display names of devices nobody has named yet.
std::string bleFallbackName(std::string_view uuidText);
std::string udpFallbackName(std::string_view address);

// The computer's name as controllers see it: ":" becomes "-", line breaks become blanks, trimmed, at most
// 36 characters, "Mac" when nothing is left.
std::string makeHostDisplayName(std::string_view computerName);

// "HOST:" id ":" name ":" address ":MAC".
std::string makeHostBeaconPayload(std::string_view hostId, std::string_view hostDisplayName,
                                  std::string_view localIPAddress);
// "PROTO:1:" build.
std::string makeProtoBeaconPayload(std::int64_t buildVersion);

}  // namespace zovovazi
