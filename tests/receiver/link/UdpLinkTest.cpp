#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

using Lines = std::vector<std::string>;

class UdpLinkTest : public ::testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test goes on to wait for
    // replies without a port to send to or an open peer socket.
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

    // Stores the decision directly, so a later HELLO with this id is admitted without a prompt.
    void trust(const std::string& deviceId, const std::string& name) {
        receiver.approvalStore().setDecisionDirect(deviceId, name, MacApprovalUserChoice::always);
    }

    // The order of these members matters: the receiver reference is initialised by calling start()
    // on the harness, so the harness has to be constructed first. It is also destroyed last, after
    // the phone's socket.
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

    // NEXT names no device, so the answer depends on what the HELLO left behind for this address.
    // The check below counts every prompt ever made, not just the visible ones, so a repeated
    // prompt would show.
    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:PENDING"}));
    EXPECT_EQ(h.prompts.prompts.size(), 1u);
}

TEST_F(UdpLinkTest, AllowedHelloGetsTheHandshakeThenTheStateLines) {
    trust("phone-1", "Ana's Phone");
    // Slide 3 of 12 comes back as STATE:3:12, and the line break in the notes comes back as a
    // space, which keeps NOTES on a single line.
    receiver.setPresentationMetadata(3, 12, std::string("Keynote"), std::string("Intro\nPoint"), true);
    EXPECT_EQ(exchangeAll("HELLO:phone-1:Ana's Phone"),
              (Lines{"HOST:" + receiver.hostId() + ":Mac:127.0.0.1:MAC", "PROTO:1:50", "AUTH:OK",
                     "STATE:3:12:Keynote:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:3:Intro Point"}));
    EXPECT_EQ(receiver.published().statusMessage, "Ana's Phone Connected (Wi-Fi)");
    EXPECT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    // The comparison is exact because the harness clock does not move between the exchange and
    // this check.
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, h.clock.uptime());
    EXPECT_TRUE(receiver.hasActivePhysicalDevice());

    // SYNC gets the handshake as well, then the lines of the poll it forces (nothing is in front, so the
    // slide falls back to 1 without a total); an ordinary command gets nothing back.
    const Lines sync = exchangeAll("SYNC");
    // Six handshake lines, as above, plus two from the forced poll make eight, so index 6 is the
    // first line of the poll.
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
    // A denied address is not remembered, unlike a pending one, whose endpoint is kept for the
    // later decision.
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:DENIED"}));
    EXPECT_TRUE(h.prompts.prompts.empty());
}

TEST_F(UdpLinkTest, KeepAliveIsEchoedAlwaysButCountsOnlyForAnAdmittedPhone) {
    receiver.setReceiverEnabled(false);
    // The fence in the next exchange depends on this: since keep-alives are echoed even while the
    // receiver is disabled, an empty result there means dropped, not timed out.
    EXPECT_EQ(exchange(" ", 1), (Lines{"."}));
    EXPECT_TRUE(exchangeAll("HELLO:phone-1:Ana").empty());  // Everything else is dropped while disabled.
    receiver.setReceiverEnabled(true);

    // A pending phone: only the echo, no presence and never a state line.
    EXPECT_EQ(exchange("HELLO:phone-1:Ana", 1), (Lines{"AUTH:PENDING"}));
    const double seenBefore = receiver.udp.lastUDPClientSeenTime;
    h.clock.advance(5);
    // A single zero byte counts as a keep-alive just as a single blank does. It is built by count
    // because a "\0" literal would turn into an empty string view.
    EXPECT_EQ(exchange(std::string(1, '\0'), 1), (Lines{"."}));
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, seenBefore);
    // Even a state line requested directly for this address must not go out while the decision is
    // pending.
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
    // Half a second after the refresh the echo still comes, but the seen time stays put. The next
    // half second makes a full second since the refresh, and the time moves again.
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
    // The prefix is 14 bytes, so 1086 letters fill up 1100. The cut at 1024 leaves 1010 of them,
    // and that shortened name replaces "Ana" in the store.
    exchangeAll(prefix + std::string(1100 - prefix.size(), 'n'));
    EXPECT_EQ(receiver.approvalStore().knownNames().at("phone-1").size(), 1024 - prefix.size());

    // "é" is two bytes; with an odd number of bytes before it, the cut at 1024 falls inside one.
    std::string split = prefix + "x";
    // The text before the first "é" is 15 bytes, leaving 1009 up to the cut: 504 whole characters
    // and the first byte of the next.
    while (split.size() < 1100) {
        split += "é";
    }
    // An accepted HELLO from this trusted phone would bring the handshake, so silence shows that
    // the datagram was dropped.
    EXPECT_TRUE(exchangeAll(split).empty());
    EXPECT_EQ(receiver.approvalStore().knownNames().at("phone-1").size(), 1024 - prefix.size());
}

TEST_F(UdpLinkTest, TheComputerItselfIsTheSimulatorWhileNoPhoneIsActive) {
    UdpPeer self("127.0.0.1");
    const Lines host = exchange(self, "ZOVOVAZI:WHOIS", 1);
    EXPECT_EQ(host, (Lines{"HOST:" + receiver.hostId() + ":Mac:127.0.0.1:MAC"}));

    // The simulator gets no reply to a command, so its effect is read from the watch-ready flag
    // instead. No prompt opens and no endpoint is stored for it.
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

    // The transport move has just forgotten the phone, so it must connect again before the app
    // close has anything to remove.
    exchangeAll("HELLO:phone-1:Ana");
    EXPECT_TRUE(exchangeAll("APP:CLOSED").empty());
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    // The exchange ended with a keep-alive, so this also shows that a keep-alive does not clear
    // the closing time.
    EXPECT_EQ(receiver.udp.lastAppClosedTimeByIP.at("127.0.0.2"), h.clock.uptime());
    // The next ordinary line clears the closing time.
    exchangeAll("NEXT");
    EXPECT_FALSE(receiver.udp.lastAppClosedTimeByIP.contains("127.0.0.2"));
}

TEST_F(UdpLinkTest, APhoneThatAnnouncesAnUndecidedIdLosesItsChannelAndHearsNoSlideState) {
    trust("phone-1", "Ana");
    exchangeAll("HELLO:phone-1:Ana");
    ASSERT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));

    // The address was admitted as phone-1, but that does not carry over to the new id: the phone
    // has to wait like any first contact.
    EXPECT_EQ(exchangeAll("HELLO:phone-2:Someone Else"), (Lines{"AUTH:PENDING"}));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));  // For the decision.
    receiver.broadcastSlideStateToWatch();
    EXPECT_TRUE(phone.fence(h.queue, receiver.udpLocalPort()).empty());

    // The phone sends nothing to trigger the handshake. The decision itself sends it to the
    // remembered endpoint, and the fence then collects it: HOST, PROTO, AUTH and the state line at
    // index 3.
    h.prompts.visiblePrompts().at(0)->choose(MacApprovalUserChoice::yesOneHour);
    const Lines decided = phone.fence(h.queue, receiver.udpLocalPort());
    ASSERT_GE(decided.size(), 4u);
    EXPECT_EQ(decided[2], "AUTH:OK");
    EXPECT_TRUE(decided[3].starts_with("STATE:"));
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

namespace zovovazi::testing {
namespace {

// Bytes the kernel holds in the socket's receive queue.
std::uint32_t queuedBytes(int fd) {
    // Zeroed so that a failed getsockopt reads as an empty queue, which makes awaitQueued time out
    // and return false.
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length);
    // This counts the memory charged to the socket, including the kernel's overhead, not the
    // payload. A one-byte datagram therefore takes more than one, and the test below measures the
    // cost instead of assuming it.
    return info[SK_MEMINFO_RMEM_ALLOC];
}

// Waits, up to two seconds of real time, until the kernel has queued the bytes for the socket.
bool awaitQueued(int fd, std::uint32_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (queuedBytes(fd) < bytes) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(UdpLinkTest, AWakeUpHandlesAt256DatagramsAndLeavesTheRestForTheNextTurn) {
    UdpPeer sender("127.0.0.3");
    const int fd = receiver.udp.simulatorSocketFD.get();
    // What one keep-alive takes in the queue, measured on the first.
    sender.send(receiver.udpLocalPort(), " ");
    // Waiting for one byte is enough to see that the datagram has arrived, as its cost is not
    // known yet. The turn that follows empties the queue again, so the cases start from zero.
    ASSERT_TRUE(awaitQueued(fd, 1));
    const std::uint32_t perDatagram = queuedBytes(fd);
    h.queue.runOneTurn();
    ASSERT_EQ(sender.collect(1), (Lines{"."}));

    struct Case {
        // The number of datagrams queued before the first turn, and how many of them each
        // following turn must echo.
        std::size_t waiting;
        std::vector<std::size_t> perTurn;
    };
    // The cases sit around the limit: 256 still fit in one turn, 257 leave one for a second, and
    // 600 split into 256, 256 and 88.
    const std::vector<Case> cases = {
        {1, {1}}, {255, {255}}, {256, {256}}, {257, {256, 1}}, {600, {256, 256, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        for (std::size_t i = 0; i < c.waiting; ++i) {
            sender.send(receiver.udpLocalPort(), " ");
        }
        // All datagrams must be queued before the first turn, or it could run short of its 256.
        // The receive buffer has to hold the largest case at once, otherwise this wait times out.
        ASSERT_TRUE(awaitQueued(fd, static_cast<std::uint32_t>(c.waiting) * perDatagram));
        std::size_t left = c.waiting;
        for (const std::size_t expected : c.perTurn) {
            EXPECT_TRUE(h.queue.runOneTurn());
            left -= expected;
            // The echoes of this turn; the rest still waits in the socket.
            EXPECT_EQ(sender.collect(expected).size(), expected);
            char byte = 0;
            // Peeking leaves the datagram in place for the next turn, and not waiting lets an
            // empty queue return at once. With 600 queued, 344, then 88, then none are left.
            EXPECT_EQ(::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1, left > 0);
        }
    }
}

TEST_F(UdpLinkTest, WaitingPhonesAndClosedAppTimesAgeOutAfter26SecondsOfSilence) {
    struct Case {
        double silence;
        bool kept;
    };
    // At 26.0 seconds the entries must still be there. 27.5 is more than one poll interval past
    // the limit, so a poll has had the chance to remove them.
    for (const Case c : {Case{25.0, true}, Case{26.0, true}, Case{27.5, false}}) {
        SCOPED_TRACE(c.silence);
        // Each case gets its own harness, so neither time nor entries carry over from the one
        // before.
        ReceiverHarness fresh;
        MacBluetoothReceiver& r = fresh.start();
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        // Handing packets in directly allows addresses that no local socket has. The records are
        // keyed by the address text; the endpoint carries only its family.
        r.handleIncomingUDPPacket("NEXT", "10.0.0.2", endpoint);
        r.handleIncomingUDPPacket("APP:CLOSED", "10.0.0.3", endpoint);
        ASSERT_TRUE(r.udp.activeUDPClientEndpoints.contains("10.0.0.2"));
        fresh.queue.advance(c.silence);  // The poll prunes every 0.6 s.
        EXPECT_EQ(r.udp.activeUDPClientEndpoints.contains("10.0.0.2"), c.kept);
        EXPECT_EQ(r.udp.pendingClientHeardAt.contains("10.0.0.2"), c.kept);
        EXPECT_EQ(r.udp.lastAppClosedTimeByIP.contains("10.0.0.3"), c.kept);
    }
}

TEST_F(UdpLinkTest, At256WaitingPhonesTheLeastRecentlyHeardIsForgotten) {
    trust("phone-1", "Ana");
    // The admitted phone is heard before all the others, so it would be the first to go if it
    // counted as waiting.
    exchangeAll("HELLO:phone-1:Ana");
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    const auto address = [](std::size_t i) {
        return "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200);
    };
    for (std::size_t i = 0; i < 256; ++i) {
        receiver.handleIncomingUDPPacket("NEXT", address(i), endpoint);
        // A millisecond between packets makes the order of hearing definite, and the whole loop
        // takes 0.256 seconds, far too little for entries to age out.
        h.clock.advance(0.001);
    }
    receiver.handleIncomingUDPPacket("NEXT", address(0), endpoint);  // Heard again: the most recent now.
    // One address too many, so one must go. Since address 0 was just heard again, the oldest is
    // now address 1.
    receiver.handleIncomingUDPPacket("NEXT", address(256), endpoint);
    EXPECT_EQ(receiver.udp.pendingClientHeardAt.size(), 256u);
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.contains(address(0)));
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains(address(1)));
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.contains(address(256)));
    // The admitted phone is not among the waiting ones.
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    // 256 waiting phones plus the admitted one.
    EXPECT_EQ(receiver.udp.activeUDPClientEndpoints.size(), 257u);
}

TEST_F(UdpLinkTest, TheHostLineCarriesTheAddressTheInterfaceChangesGave) {
    UdpPeer self("127.0.0.1");
    const std::string hostLine = "HOST:" + receiver.hostId() + ":Mac:";
    h.hostNetwork.addresses = {{"eth0", "192.168.1.20"}};
    // Without a change of addresses nothing is read again.
    EXPECT_EQ(exchange(self, "ZOVOVAZI:WHOIS", 1), (Lines{hostLine + "127.0.0.1:MAC"}));
    h.interfaceChanges.announce();
    EXPECT_EQ(exchange(self, "ZOVOVAZI:WHOIS", 1), (Lines{hostLine + "192.168.1.20:MAC"}));
    EXPECT_EQ(receiver.localIPAddress(), "192.168.1.20");
    h.hostNetwork.addresses = {{"eth0", "192.168.1.21"}};
    h.interfaceChanges.announce();
    // This time the phone asks. It has not been admitted, yet it gets the same host line with the
    // new address.
    EXPECT_EQ(exchange("ZOVOVAZI:WHOIS", 1), (Lines{hostLine + "192.168.1.21:MAC"}));
}

}  // namespace
}  // namespace zovovazi::testing
