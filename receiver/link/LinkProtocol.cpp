/*
 * Recognises the link-level lines of the controller protocol and builds channel keys, fallback
 * names and the beacon lines. classifyLinkLine only sorts a text and extracts an announced
 * identity; acting on it is up to the caller. The functions keep no state, and the key builders
 * and their inverse functions must agree on the prefixes.
 */
#include "receiver/link/LinkProtocol.h"

#include <algorithm>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr std::size_t kHostDisplayNameCharacters = 36;

// A text shorter than the prefix compares unequal, since substr stops at the end of the text.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The identity is in the last two fields: "HELLO:abc:Phone" gives id "abc" and name "Phone". Empty
// fields are kept, so the id may be empty.
std::optional<AnnouncedIdentity> identityFields(std::string_view text, std::size_t fields) {
    const std::vector<std::string> parts = unicode::splitCharacters(text, ":", fields, /*keepEmpty=*/true);
    if (parts.size() != fields) {
        return std::nullopt;
    }
    return AnnouncedIdentity{parts[fields - 2], parts[fields - 1]};
}

}  // namespace

// Over Bluetooth the UDP-only words fall through and become commands. A greeting with too few
// fields keeps its kind but carries no identity.
LinkLine classifyLinkLine(std::string_view text, LinkTransport transport) {
    const bool udp = transport == LinkTransport::udp;
    if (startsWith(text, "ZOVOVAZI:WHOIS")) {
        return {LinkLineKind::hostQuery, std::nullopt};
    }
    if (udp && startsWith(text, "ZOVOVAZI:DISCOVER")) {
        return {LinkLineKind::discover,
                startsWith(text, "ZOVOVAZI:DISCOVER:") ? identityFields(text, 4) : std::nullopt};
    }
    if (startsWith(text, "HELLO:")) {
        return {LinkLineKind::hello, identityFields(text, 3)};
    }
    if (text == "APP:CLOSED") {
        return {LinkLineKind::appClosed, std::nullopt};
    }
    if (udp && text == "SYNC") {
        return {LinkLineKind::sync, std::nullopt};
    }
    if (udp && text == "TRANSPORT:BLE") {
        return {LinkLineKind::transportBle, std::nullopt};
    }
    return {LinkLineKind::command, std::nullopt};
}

bool isKeepAliveDatagram(std::string_view bytes) {
    // The cast matters where char is signed: a byte such as 0x80 would otherwise be negative and
    // pass the comparison.
    return bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) <= 0x20;
}

std::string bleChannelKey(std::string_view uuidText) {
    return std::string(kBleChannelPrefix) + std::string(uuidText);
}

std::string ipChannelKey(std::string_view address) {
    return std::string(kIpChannelPrefix) + std::string(address);
}

std::optional<Uuid> bleCentralOf(std::string_view channelKey) {
    if (!channelKey.starts_with(kBleChannelPrefix)) {
        return std::nullopt;
    }
    return Uuid::parse(channelKey.substr(kBleChannelPrefix.size()));
}

std::optional<std::string> ipAddressOf(std::string_view channelKey) {
    if (!channelKey.starts_with(kIpChannelPrefix)) {
        return std::nullopt;
    }
    return std::string(channelKey.substr(kIpChannelPrefix.size()));
}

// Not reversible in general, because a "-" may also come from the key itself.
std::string channelDerivedDeviceId(std::string_view channelKey) {
    std::string id(channelKey);
    std::replace(id.begin(), id.end(), ':', '-');
    return id;
}

std::string bleFallbackName(std::string_view uuidText) {
    return "Phone / Watch (" + unicode::characterPrefix(uuidText, 4) + ")";
}

std::string udpFallbackName(std::string_view address) {
    return "Phone (" + std::string(address) + ")";
}

// The name goes between colons in the host beacon, so a colon inside it would shift the fields
// after it.
std::string makeHostDisplayName(std::string_view computerName) {
    std::string name(computerName);
    for (char& c : name) {
        if (c == ':') {
            c = '-';
        } else if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // Trimming follows the replacement and precedes the length limit: "Studio:2" with a final line
    // break becomes "Studio-2".
    name = unicode::trimWhitespaceAndNewlines(name);
    return name.empty() ? "Mac" : unicode::characterPrefix(name, kHostDisplayNameCharacters);
}

std::string makeHostBeaconPayload(std::string_view hostId, std::string_view hostDisplayName,
                                  std::string_view localIPAddress) {
    return "HOST:" + std::string(hostId) + ":" + std::string(hostDisplayName) + ":" +
           std::string(localIPAddress) + ":MAC";
}

// Build 57 gives "PROTO:1:57".
std::string makeProtoBeaconPayload(std::int64_t buildVersion) {
    return "PROTO:" + std::to_string(kControllerProtocolVersion) + ":" + std::to_string(buildVersion);
}

}  // namespace zovovazi
