// The link level of a received line: its kind, the identity it announces, and the texts built from it.
#include "receiver/link/LinkProtocol.h"
#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    // Checked before the UTF-8 test so that it covers arbitrary bytes. The size comparison comes
    // first, which keeps data[0] from being read on empty input.
    FUZZ_REQUIRE(isKeepAliveDatagram(bytes) == (size == 1 && data[0] <= 0x20));
    if (!unicode::isValidUtf8(bytes)) {
        return 0;
    }
    for (const LinkTransport transport : {LinkTransport::udp, LinkTransport::ble}) {
        const LinkLine line = classifyLinkLine(bytes, transport);
        // Comparing two booleans tests both directions: the prefix has to give hostQuery, and no
        // other text may, on either transport.
        FUZZ_REQUIRE((line.kind == LinkLineKind::hostQuery) == bytes.starts_with("ZOVOVAZI:WHOIS"));
        if (line.identity) {
            // The fields are the end of the line, cut at its colons: nothing is lost or invented.
            const AnnouncedIdentity& identity = *line.identity;
            FUZZ_REQUIRE(line.kind == LinkLineKind::hello || line.kind == LinkLineKind::discover);
            FUZZ_REQUIRE(bytes.ends_with(":" + identity.deviceId + ":" + identity.deviceName));
            fuzz::requireValidUtf8(identity.deviceId);
            fuzz::requireValidUtf8(identity.deviceName);
        }
        if (transport == LinkTransport::ble) {
            // These three kinds must not come out of a line received over BLE, whatever its text
            // says.
            FUZZ_REQUIRE(line.kind != LinkLineKind::discover && line.kind != LinkLineKind::sync &&
                         line.kind != LinkLineKind::transportBle);
        }
    }
    const std::string derived = channelDerivedDeviceId(bytes);
    // Equal size means that a colon is replaced by a single byte, not dropped or escaped: an input
    // of 5 bytes gives an id of 5 bytes.
    FUZZ_REQUIRE(derived.find(':') == std::string::npos && derived.size() == size);
    FUZZ_REQUIRE(ipAddressOf(ipChannelKey(bytes)) == std::string(bytes));

    const std::string hostName = makeHostDisplayName(bytes);
    fuzz::requireValidUtf8(hostName);
    // The limit counts characters, not bytes, so a name outside ASCII may take more than 36 bytes.
    // Empty input still has to give a name.
    FUZZ_REQUIRE(!hostName.empty() && unicode::characterCount(hostName) <= 36);
    FUZZ_REQUIRE(hostName.find_first_of(":\r\n") == std::string::npos);
    fuzz::requireValidUtf8(makeHostBeaconPayload("abc123", hostName, "192.168.1.2"));
    return 0;
}
