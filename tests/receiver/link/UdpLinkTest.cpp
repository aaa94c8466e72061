#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

using Lines = std::vector<std::string>;

class UdpLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(receiver.udpLocalPort(), 0);
        ASSERT_TRUE(phone.isOpen());
    }

    // Sends one datagram and waits for the number of replies expected.
    Lines exchange(UdpPeer& peer, std::string_view bytes, std::size_t replies) {
        peer.send(receiver.udpLocalPort(), bytes);
        return peer.awaitDatagrams(h.queue, replies);
    }
    Lines exchange(std::string_view bytes, std::size_t replies) { return exchange(phone, bytes, replies); }
    // Sends one datagram, then a keep-alive as a fence: returns every reply sent before the fence's echo.
    Lines exchangeAll(UdpPeer& peer, std::string_view bytes) {
        peer.send(receiver.udpLocalPort(), bytes);
        return peer.fence(h.queue, receiver.udpLocalPort());
    }
    Lines exchangeAll(std::string_view bytes) { return exchangeAll(phone, bytes); }

    void trust(const std::string& deviceId, const std::string& name) {
        receiver.approvalStore().setDecisionDirect(deviceId, name, MacApprovalUserChoice::always);
    }

    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    UdpPeer phone{"127.0.0.2"};
};

TEST_F(UdpLinkTest, FirstContactWaitsForTheUserAndOpensOnePrompt) {
    EXPECT_EQ(exchange("HELLO:phone-1:Ana's Phone", 1), (Lines{"AUTH:PENDING"}));
    ASSERT_EQ(h.prompts.visiblePrompts().size(), 1u);
    EXPECT_EQ(h.prompts.prompts[0]->deviceId, "phone-1");
    EXPECT_EQ(h.prompts.prompts[0]->deviceName, "Ana's Phone");
    // The endpoint is remembered for the decision, but the phone is not live.
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));

    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:PENDING"}));
    EXPECT_EQ(h.prompts.prompts.size(), 1u);
}

TEST_F(UdpLinkTest, AllowedHelloGetsTheHandshakeThenTheStateLines) {
    trust("phone-1", "Ana's Phone");
    receiver.setPresentationMetadata(3, 12, std::string("Keynote"), std::string("Intro\nPoint"), true);
    EXPECT_EQ(exchangeAll("HELLO:phone-1:Ana's Phone"),
              (Lines{"HOST:" + receiver.hostId() + ":Mac:127.0.0.1:MAC", "PROTO:1:50", "AUTH:OK",
                     "STATE:3:12:Keynote:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:3:Intro Point"}));
    EXPECT_EQ(receiver.published().statusMessage, "Ana's Phone Connected (Wi-Fi)");
    EXPECT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, h.clock.uptime());
    EXPECT_TRUE(receiver.hasActivePhysicalDevice());

    // SYNC gets the handshake as well, then the lines of the poll it forces (nothing is in front, so the
    // slide falls back to 1 without a total); an ordinary command gets nothing back.
    const Lines sync = exchangeAll("SYNC");
    ASSERT_EQ(sync.size(), 8u);
    EXPECT_EQ(sync[6], "STATE:1:0:Keynote:127.0.0.1:1");
    EXPECT_TRUE(exchangeAll("NEXT").empty());
}

TEST_F(UdpLinkTest, DiscoveryWithoutFieldsAnswersUnderTheChannelDerivedId) {
    trust("ip-127.0.0.2", "Phone (127.0.0.2)");
    const Lines lines = exchangeAll("ZOVOVAZI:DISCOVER");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "AUTH:OK");
    EXPECT_EQ(receiver.published().statusMessage, "Phone (127.0.0.2) Connected (Wi-Fi)");
}

TEST_F(UdpLinkTest, BlockedDeviceIsDeniedOnEveryLine) {
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana's Phone", MacApprovalUserChoice::noOneHour);
    EXPECT_EQ(exchange("HELLO:phone-1:Ana's Phone", 1), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:DENIED"}));
    EXPECT_TRUE(h.prompts.prompts.empty());
}

TEST_F(UdpLinkTest, KeepAliveIsEchoedAlwaysButCountsOnlyForAnAdmittedPhone) {
    receiver.setReceiverEnabled(false);
    EXPECT_EQ(exchange(" ", 1), (Lines{"."}));
    EXPECT_TRUE(exchangeAll("HELLO:phone-1:Ana").empty());  // Everything else is dropped while disabled.
    receiver.setReceiverEnabled(true);

    // A pending phone: only the echo, no presence and never a state line.
    EXPECT_EQ(exchange("HELLO:phone-1:Ana", 1), (Lines{"AUTH:PENDING"}));
    const double seenBefore = receiver.udp.lastUDPClientSeenTime;
    h.clock.advance(5);
    EXPECT_EQ(exchange(std::string(1, '\0'), 1), (Lines{"."}));
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, seenBefore);
    receiver.sendUDPState("127.0.0.2");
    EXPECT_TRUE(phone.fence(h.queue, receiver.udpLocalPort()).empty());

    // Admitted: a keep-alive refreshes presence, at most once a second.
    trust("phone-1", "Ana");
    exchangeAll("HELLO:phone-1:Ana");
    h.clock.advance(5);
    exchange(" ", 1);
    const double refreshed = receiver.udp.lastUDPClientSeenTime;
    EXPECT_EQ(refreshed, h.clock.uptime());
    EXPECT_EQ(receiver.channels.activityByChannel.at("ip:127.0.0.2").lastSeen, h.clock.uptime());
    h.clock.advance(0.5);
    exchange(" ", 1);
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, refreshed);
    h.clock.advance(0.5);
    exchange(" ", 1);
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, h.clock.uptime());

    // Two blanks trim to nothing and are dropped.
    EXPECT_TRUE(exchangeAll("  ").empty());
}

TEST_F(UdpLinkTest, LongDatagramsAreCutTo1024BytesAndACutCharacterDropsThem) {
    trust("phone-1", "Ana");
    const std::string prefix = "HELLO:phone-1:";
    exchangeAll(prefix + std::string(1100 - prefix.size(), 'n'));
    EXPECT_EQ(receiver.approvalStore().knownNames().at("phone-1").size(), 1024 - prefix.size());

    // "é" is two bytes; with an odd number of bytes before it, the cut at 1024 falls inside one.
    std::string split = prefix + "x";
    while (split.size() < 1100) {
        split += "é";
    }
    EXPECT_TRUE(exchangeAll(split).empty());
    EXPECT_EQ(receiver.approvalStore().knownNames().at("phone-1").size(), 1024 - prefix.size());
}

TEST_F(UdpLinkTest, TheComputerItselfIsTheSimulatorWhileNoPhoneIsActive) {
    UdpPeer self("127.0.0.1");
    const Lines host = exchange(self, "ZOVOVAZI:WHOIS", 1);
    EXPECT_EQ(host, (Lines{"HOST:" + receiver.hostId() + ":Mac:127.0.0.1:MAC"}));

    EXPECT_TRUE(exchangeAll(self, "NEXT").empty());
    EXPECT_TRUE(receiver.published().isWatchReady);
    EXPECT_TRUE(h.prompts.prompts.empty());
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.1"));

    // With a phone active, the simulator's lines are dropped.
    receiver.setWatchReady(false, true);
    trust("phone-1", "Ana");
    exchangeAll("HELLO:phone-1:Ana");
    exchangeAll(self, "NEXT");
    EXPECT_FALSE(receiver.published().isWatchReady);
}

TEST_F(UdpLinkTest, TransportMoveAndAppCloseForgetThePhone) {
    trust("phone-1", "Ana");
    exchangeAll("HELLO:phone-1:Ana");
    EXPECT_TRUE(exchangeAll("TRANSPORT:BLE").empty());
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));

    exchangeAll("HELLO:phone-1:Ana");
    EXPECT_TRUE(exchangeAll("APP:CLOSED").empty());
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    EXPECT_EQ(receiver.udp.lastAppClosedTimeByIP.at("127.0.0.2"), h.clock.uptime());
    // The next ordinary line clears the closing time.
    exchangeAll("NEXT");
    EXPECT_FALSE(receiver.udp.lastAppClosedTimeByIP.contains("127.0.0.2"));
}

TEST_F(UdpLinkTest, DisablingForgetsTheEndpointButNotTheTrust) {
    trust("phone-1", "Ana");
    exchangeAll("HELLO:phone-1:Ana");
    receiver.setReceiverEnabled(false);
    receiver.setReceiverEnabled(true);
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.empty());
    // Admitted again without a prompt: the rule and the binding survived.
    const Lines sync = exchangeAll("SYNC");
    ASSERT_GE(sync.size(), 3u);
    EXPECT_EQ(sync[2], "AUTH:OK");
    EXPECT_TRUE(h.prompts.prompts.empty());
}

}  // namespace
}  // namespace zovovazi::testing
