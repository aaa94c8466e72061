/*
 * Checks the pure text rules of the link between phone and host: how an incoming line is
 * classified, how channel keys become device ids and fallback names, and how host lines are built.
 * The functions take values and keep no state, so most tests are tables of input and expected
 * output. Classification depends on the transport as well as the text, and a line that matches no
 * link rule there is passed on as a command.
 */
#include "receiver/link/LinkProtocol.h"

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

TEST(LinkProtocolTest, ClassifiesLinkLevelLines) {
    struct Case {
        const char* text;
        LinkTransport transport;
        LinkLineKind kind;
        // Set only when the line carries both an id and a name part; either part may still be
        // empty.
        std::optional<AnnouncedIdentity> identity;
    };
    const auto id = [](const char* deviceId, const char* name) {
        return std::optional<AnnouncedIdentity>(AnnouncedIdentity{deviceId, name});
    };
    const LinkTransport udp = LinkTransport::udp;
    const LinkTransport ble = LinkTransport::ble;
    // The id ends at the first colon after the prefix and the name is all that follows, so "Name:
    // with colons" stays whole. Without that colon the line keeps its kind but has no identity.
    // Matching is case-sensitive, and SYNC, TRANSPORT:BLE and a bare DISCOVER are plain commands
    // over BLE. WHOIS may have text after it, while SYNC2 and APP:CLOSED! show that those words
    // must match exactly.
    const Case cases[] = {
        {"HELLO:watch-1:Ana's Watch", udp, LinkLineKind::hello, id("watch-1", "Ana's Watch")},
        {"HELLO:watch-1:Name: with colons", ble, LinkLineKind::hello, id("watch-1", "Name: with colons")},
        {"HELLO:watch-1", udp, LinkLineKind::hello, std::nullopt},
        {"HELLO::Nameless id", udp, LinkLineKind::hello, id("", "Nameless id")},
        {"HELLO:", udp, LinkLineKind::hello, std::nullopt},
        {"hello:watch-1:Ana", udp, LinkLineKind::command, std::nullopt},
        {"ZOVOVAZI:DISCOVER:phone-7:Pixel: 8", udp, LinkLineKind::discover, id("phone-7", "Pixel: 8")},
        {"ZOVOVAZI:DISCOVER:phone-7", udp, LinkLineKind::discover, std::nullopt},
        {"ZOVOVAZI:DISCOVER", udp, LinkLineKind::discover, std::nullopt},
        {"ZOVOVAZI:DISCOVER", ble, LinkLineKind::command, std::nullopt},
        {"zovovazi:discover", udp, LinkLineKind::command, std::nullopt},
        {"ZOVOVAZI:WHOIS", udp, LinkLineKind::hostQuery, std::nullopt},
        {"ZOVOVAZI:WHOIS?v=2", ble, LinkLineKind::hostQuery, std::nullopt},
        {"SYNC", udp, LinkLineKind::sync, std::nullopt},
        {"SYNC", ble, LinkLineKind::command, std::nullopt},
        {"SYNC2", udp, LinkLineKind::command, std::nullopt},
        {"TRANSPORT:BLE", udp, LinkLineKind::transportBle, std::nullopt},
        {"TRANSPORT:BLE", ble, LinkLineKind::command, std::nullopt},
        {"APP:CLOSED", ble, LinkLineKind::appClosed, std::nullopt},
        {"APP:CLOSED!", udp, LinkLineKind::command, std::nullopt},
        {"!", udp, LinkLineKind::command, std::nullopt},
        {"NEXT", udp, LinkLineKind::command, std::nullopt},
    };
    for (const Case& c : cases) {
        const LinkLine line = classifyLinkLine(c.text, c.transport);
        EXPECT_EQ(line.kind, c.kind) << c.text;
        // Ends the test on a mismatch, so the identity read below is known to exist.
        ASSERT_EQ(line.identity.has_value(), c.identity.has_value()) << c.text;
        if (c.identity) {
            EXPECT_EQ(line.identity->deviceId, c.identity->deviceId) << c.text;
            EXPECT_EQ(line.identity->deviceName, c.identity->deviceName) << c.text;
        }
    }
}

TEST(LinkProtocolTest, KeepAliveIsOneByteOfAtMostBlank) {
    EXPECT_TRUE(isKeepAliveDatagram(" "));
    // Built by length, because a "\0" literal would be taken as an empty text and test the wrong
    // case.
    EXPECT_TRUE(isKeepAliveDatagram(std::string(1, '\0')));
    EXPECT_TRUE(isKeepAliveDatagram("\n"));
    EXPECT_FALSE(isKeepAliveDatagram("  "));
    EXPECT_FALSE(isKeepAliveDatagram("!"));
    EXPECT_FALSE(isKeepAliveDatagram(""));
}

TEST(LinkProtocolTest, ChannelKeysAndFallbackNames) {
    EXPECT_EQ(ipChannelKey("192.168.1.7"), "ip:192.168.1.7");
    // Only the separator after the transport changes, from colon to hyphen. The result contains no
    // colon here, so it can stand as one field of a colon-separated line.
    EXPECT_EQ(channelDerivedDeviceId("ip:192.168.1.7"), "ip-192.168.1.7");
    EXPECT_EQ(channelDerivedDeviceId(bleChannelKey("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")),
              "ble-E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(channelDerivedDeviceId("sim:loopback"), "sim-loopback");
    // The short form takes the first four characters of the identifier, here E621.
    EXPECT_EQ(bleFallbackName("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Phone / Watch (E621)");
    EXPECT_EQ(udpFallbackName("192.168.1.7"), "Phone (192.168.1.7)");
}

TEST(LinkProtocolTest, HostDisplayNameRules) {
    struct Case {
        std::string computerName;
        std::string expected;
    };
    // A colon becomes a hyphen, and CR and LF become one space each, hence the two spaces in "Two
    // Lines". A name that is blank after trimming becomes "Mac". The limit is 36 characters, not
    // bytes: the accented name has 38, so its last two go and no letter is split.
    const Case cases[] = {
        {"Ana's MacBook", "Ana's MacBook"},
        {"Studio:Main", "Studio-Main"},
        {"  \t ", "Mac"},
        {"", "Mac"},
        {"Two\r\nLines", "Two  Lines"},
        {std::string(40, 'x'), std::string(36, 'x')},
        {"Ünïcødé Näme Ünïcødé Näme Ünïcødé Näme", "Ünïcødé Näme Ünïcødé Näme Ünïcødé Nä"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeHostDisplayName(c.computerName), c.expected) << c.computerName;
    }
}

TEST(LinkProtocolTest, HandshakeLines) {
    EXPECT_EQ(makeHostBeaconPayload("a1b2c3", "Studio-Main", "192.168.1.20"),
              "HOST:a1b2c3:Studio-Main:192.168.1.20:MAC");
    EXPECT_EQ(makeProtoBeaconPayload(50), "PROTO:1:50");
}

TEST(LinkProtocolTest, BuildVersionFromTheBundle) {
    struct Case {
        std::optional<BundleInfo::Value> version;
        std::int64_t expected;
    };
    // The value must be a string holding a whole number, with blanks around it and a sign allowed.
    // "7.1", an empty string, the integer 90 and a missing key each give the default 50.
    const Case cases[] = {
        {std::string("73"), 73},  {std::string(" 73\n"), 73}, {std::string("+8"), 8}, {std::string("-2"), -2},
        {std::string("7.1"), 50}, {std::string(""), 50},      {std::int64_t{90}, 50}, {std::nullopt, 50},
    };
    for (const Case& c : cases) {
        BundleInfo::Dictionary dictionary;
        // A case without a version leaves the key out of the dictionary altogether.
        if (c.version) {
            dictionary.emplace(std::string(kBundleVersionKey), *c.version);
        }
        EXPECT_EQ(currentMacBuildVersion(BundleInfo(dictionary)), c.expected);
    }
    EXPECT_EQ(currentMarketingVersion(BundleInfo()), "1.0.1");
    EXPECT_EQ(currentMarketingVersion(BundleInfo(
                  BundleInfo::Dictionary{{std::string(kBundleShortVersionKey), std::string("2.0")}})),
              "2.0");
}

}  // namespace
}  // namespace zovovazi
