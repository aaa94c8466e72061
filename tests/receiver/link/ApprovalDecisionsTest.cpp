/*
 * Checks what follows when the user answers an approval prompt, for phones over UDP and watches
 * over Bluetooth. A first packet opens the prompt and is answered with AUTH:PENDING; answer()
 * presses a button and runs the queues; the test then reads what the device was sent and what the
 * receiver shows. Lines already sent have to be taken before the decision, or they would mix with
 * its result.
 */
#include <gtest/gtest.h>

#include "tests/support/BleRig.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

using Choice = MacApprovalUserChoice;

class ApprovalDecisionsTest : public ::testing::Test {
  protected:
    // Sends one datagram and waits for the number of replies expected.
    Lines exchange(std::string_view bytes, std::size_t replies) {
        // The count has to match what the packet causes, since a reply left unread would turn up
        // in the next wait.
        phone.send(t.receiver.udpLocalPort(), bytes);
        return awaitPhone(replies);
    }
    Lines awaitPhone(std::size_t count) { return phone.awaitDatagrams(t.h.queue, count); }
    // Everything the receiver has sent the phone, up to a keep-alive's echo.
    Lines fencePhone() { return phone.fence(t.h.queue, t.receiver.udpLocalPort()); }

    // The only prompt that is open, answered with a button.
    void answer(Choice choice) {
        const auto open = t.h.prompts.visiblePrompts();
        // Fatal only for this helper: the calling test goes on and fails at its own checks.
        ASSERT_EQ(open.size(), 1u);
        open.front()->choose(choice);
        // Carries out what the decision set off, so callers can check lines and texts right after.
        t.run();
    }

    // A watch that said who it is and waits for the user.
    std::shared_ptr<FakeCentral> waitingWatch() {
        auto watch = t.ble.addCentral();
        t.write(watch, "HELLO:watch-1:Ana's Watch");
        // Also takes the pending line away, so that the next takeLines shows only what the
        // decision sent.
        EXPECT_EQ(watch->takeLines(), (Lines{"AUTH:PENDING"}));
        return watch;
    }

    BleRig t;
    UdpPeer phone{"127.0.0.2"};
};

TEST_F(ApprovalDecisionsTest, AllowingAWaitingPhoneSendsTheHandshakeAndTheStateInOrder) {
    t.receiver.setPresentationMetadata(2, 9, std::string("Slides"), std::string(""), true);
    EXPECT_EQ(exchange("HELLO:phone-1:Ana's Phone", 1), (Lines{"AUTH:PENDING"}));
    answer(Choice::yesOneHour);
    // The order is part of the check: the two beacons introduce the computer, AUTH:OK admits the
    // phone, and only then do the slide state and notes follow.
    EXPECT_EQ(fencePhone(),
              (Lines{t.receiver.hostBeaconPayload(), t.receiver.protoBeaconPayload(), "AUTH:OK",
                     "STATE:2:9:Slides:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:2:"}));
    EXPECT_EQ(t.receiver.published().lastAction, "Allowed (1h): Ana's Phone");
    EXPECT_EQ(t.status(), "Ana's Phone Connected");
    EXPECT_TRUE(t.receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
    EXPECT_EQ(t.receiver.channels.lastMobileActivityTime, t.h.clock.uptime());
}

TEST_F(ApprovalDecisionsTest, AllowingAlwaysAdmitsTheWaitingWatch) {
    auto watch = waitingWatch();
    answer(Choice::always);
    EXPECT_EQ(watch->takeLines(), t.greeting());
    EXPECT_TRUE(t.isAdmitted(*watch));
    EXPECT_EQ(t.receiver.published().lastAction, "Always Trusted: Ana's Watch");
}

TEST_F(ApprovalDecisionsTest, BlockingTheOnlyWatchUnadmitsItAndTheReceiverGoesIdle) {
    auto watch = waitingWatch();
    answer(Choice::always);
    // Drops the greeting, which would otherwise stand before AUTH:DENIED below.
    watch->takeLines();
    // Gives the receiver something to switch off when its last device goes.
    t.receiver.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);

    // Removes the permanent rule; while it stood, the watch's next packet would open no prompt.
    t.receiver.revokeDeviceRule("watch-1", "Ana's Watch");
    t.write(watch, "NEXT");  // A new first contact: the prompt again.
    watch->takeLines();
    answer(Choice::noOneHour);

    EXPECT_EQ(watch->takeLines(), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(t.isAdmitted(*watch));
    EXPECT_FALSE(t.receiver.laserOverlay().state().isActive);
    EXPECT_EQ(t.status(), "Ready for Watch & Phone");
    EXPECT_EQ(t.receiver.published().lastAction, "Blocked (1h): Ana's Watch");
    // Back at the starting value, as if no device had been active.
    EXPECT_EQ(t.receiver.channels.lastMobileActivityTime, kDistantPast);
}

TEST_F(ApprovalDecisionsTest, BlockingOneOfTwoDevicesLeavesTheStatus) {
    auto other = t.knownCentral("watch-2", "Ben's Watch");
    t.write(other, "HELLO:watch-2:Ben's Watch");
    auto watch = waitingWatch();
    answer(Choice::noOneHour);
    EXPECT_EQ(watch->takeLines(), (Lines{"AUTH:DENIED"}));
    // Another device is still connected, so the block must not reset the status to the idle text.
    EXPECT_EQ(t.status(), "Ben's Watch Connected");
    EXPECT_TRUE(t.isAdmitted(*other));
}

TEST_F(ApprovalDecisionsTest, BlockingAPhoneTellsItBeforeItsEndpointIsForgotten) {
    exchange("HELLO:phone-1:Ana's Phone", 1);
    answer(Choice::noOneHour);
    // The reply needs the phone's endpoint, so its arrival shows that it was sent before the
    // endpoint was removed.
    EXPECT_EQ(awaitPhone(1), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(t.receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    // The block now answers by itself: the phone is refused at once and not told to wait.
    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:DENIED"}));
}

TEST_F(ApprovalDecisionsTest, APhoneThatNeverSaidWhoItIsHearsTheDecisionToo) {
    // Without a handshake the prompt runs under the channel-derived id.
    EXPECT_EQ(exchange("NEXT", 1), (Lines{"AUTH:PENDING"}));
    answer(Choice::yesOneHour);
    const Lines lines = fencePhone();
    ASSERT_GE(lines.size(), 3u);
    // The two beacons come first, as they do for a phone that said who it is, so AUTH:OK is the
    // third line.
    EXPECT_EQ(lines[2], "AUTH:OK");

    // The rule was stored under the channel-derived id, so it has to be revoked under that id as
    // well.
    t.receiver.revokeDeviceRule("ip-127.0.0.2", "Phone (127.0.0.2)");
    exchange("NEXT", 1);
    answer(Choice::noOneHour);
    EXPECT_EQ(awaitPhone(1), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(t.receiver.channels.activityByChannel.contains("ip:127.0.0.2"));
}

TEST_F(ApprovalDecisionsTest, ADeviceWithoutLinksGetsNoLineButTheTexts) {
    // Asks the store directly, without a packet, so there is a decision but no link to send it
    // over.
    t.receiver.approvalStore().evaluateAndPromptIfNeeded("tablet-9", "Tablet");
    answer(Choice::yesOneHour);
    EXPECT_TRUE(fencePhone().empty());
    EXPECT_EQ(t.receiver.published().lastAction, "Allowed (1h): Tablet");
    EXPECT_EQ(t.status(), "Tablet Connected");
}

TEST_F(ApprovalDecisionsTest, AnOpenMenuParksTheTextsAndTheListRefresh) {
    exchange("HELLO:phone-1:Ana's Phone", 1);
    t.h.menus.open(1);
    const std::string status = t.status();
    // Counting starts after the menu has opened, so what is counted comes from the decision or
    // later.
    t.h.watchChanges();
    answer(Choice::always);
    EXPECT_EQ(t.status(), status);
    EXPECT_EQ(t.h.changeCount(), 0);
    EXPECT_TRUE(t.receiver.menu.deferredMenu.notifyManagedDevices);
    // The link itself learns the decision at once.
    const Lines handshake = awaitPhone(3);
    // Guards the index below: two beacons and then the decision.
    ASSERT_EQ(handshake.size(), 3u);
    EXPECT_EQ(handshake[2], "AUTH:OK");

    // Closing the menu releases the parked texts and the list refresh, which then show the
    // decision made while it was open.
    t.h.menus.close(1);
    t.run();
    EXPECT_EQ(t.status(), "Ana's Phone Connected");
    EXPECT_EQ(t.receiver.published().lastAction, "Always Trusted: Ana's Phone");
    EXPECT_GT(t.h.changeCount(), 0);
}

}  // namespace
}  // namespace zovovazi::testing
