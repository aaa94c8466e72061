/*
 * Checks which STATE and NOTES lines a receiver sends to phones over loopback UDP and to centrals
 * of a fake Bluetooth peripheral. The tests put slide metadata or a fake front window in place,
 * call the broadcast or the poll by hand, and compare what each peer collected. A phone has to be
 * approved and say HELLO before it gets any lines. Collecting empties a peer's store, so an
 * expectation covers just the lines since the previous collection.
 */
#include <gtest/gtest.h>

#include "tests/support/BleRig.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

// Phones on the loopback network; broadcasts are started by hand, the poll timer is stopped.
class SlideStateBroadcasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A poll fired by the timer could slip extra lines between a broadcast and the lines a
        // test collects.
        receiver.poll.pollTimer.cancel();
        ASSERT_NE(receiver.udpLocalPort(), 0);
        ASSERT_TRUE(phone.isOpen());
        ASSERT_TRUE(stranger.isOpen());
    }

    // Sends one datagram and waits for the number of replies expected.
    Lines exchange(UdpPeer& peer, std::string_view bytes, std::size_t replies) {
        peer.send(receiver.udpLocalPort(), bytes);
        return await(peer, replies);
    }
    // Sends nothing itself, unlike exchange and fence, so the time the phone was last heard stays
    // as it was.
    Lines await(UdpPeer& peer, std::size_t count) { return peer.awaitDatagrams(h.queue, count); }
    // Everything the receiver has sent the peer, up to a keep-alive's echo. An admitted phone's keep-alive
    // counts as hearing from it.
    Lines fence(UdpPeer& peer) { return peer.fence(h.queue, receiver.udpLocalPort()); }

    ReceiverHarness h;
    // Initialized from h, so h has to be declared first; it is also destroyed last and outlives
    // the reference.
    MacBluetoothReceiver& receiver = h.start();
    UdpPeer phone{"127.0.0.2"};
    UdpPeer stranger{"127.0.0.3"};
};

TEST_F(SlideStateBroadcasterTest, AdmittedPhonesGetTheLinesWhilePendingOnesGetNothing) {
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
    ASSERT_EQ(exchange(phone, "HELLO:phone-1:Ana", 5).size(), 5u);
    ASSERT_EQ(exchange(stranger, "HELLO:phone-2:Bo", 1), (Lines{"AUTH:PENDING"}));
    // The pending phone is a known endpoint, so its empty fence below comes from the missing
    // approval.
    ASSERT_TRUE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.3"));

    // A colon separates the fields of a line, so the name arrives as "Zoom Slides". The carriage
    // return and the line feed each become a space, which leaves two after "Intro".
    receiver.setPresentationMetadata(4, 10, std::string("Zoom: Slides"), std::string("Intro\r\nPoint one"),
                                     true);
    receiver.broadcastSlideStateToWatch();
    EXPECT_EQ(fence(phone),
              (Lines{"STATE:4:10:Zoom Slides:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:4:Intro  Point one"}));
    EXPECT_TRUE(fence(stranger).empty());

    // A missing value keeps the previous one, here slide 4 of 10 and the name, while the empty
    // string replaces the notes.
    receiver.setPresentationMetadata(std::nullopt, std::nullopt, std::nullopt, std::string(), true);
    receiver.setAutomationDeniedApp("Keynote", true);
    receiver.broadcastSlideStateToWatch();
    EXPECT_EQ(fence(phone),
              (Lines{"STATE:4:10:Zoom Slides:127.0.0.1:1", "NOTES:0:AUTH_DENIED:Keynote", "NOTES:4:"}));

    // A total of 0 is stored like any other, and no notes line for slide 1 follows.
    receiver.setPresentationMetadata(1, 0, std::nullopt, std::nullopt, true);
    receiver.broadcastSlideStateToWatch();
    EXPECT_EQ(fence(phone), (Lines{"STATE:1:0:Zoom Slides:127.0.0.1:1", "NOTES:0:AUTH_DENIED:Keynote"}));
}

TEST_F(SlideStateBroadcasterTest, PhonesAreAddressedOnlyWithin15SecondsOfTheLastOneHeard) {
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
    exchange(phone, "HELLO:phone-1:Ana", 5);
    h.clock.advance(15);
    receiver.broadcastSlideStateToWatch();
    // Waits for the lines without a keep-alive, which would count as hearing from the phone.
    EXPECT_EQ(await(phone, 2).size(), 2u);
    // Now 16 seconds have passed since HELLO. The fence's keep-alive goes out after the broadcast,
    // too late to make the phone count as heard for it.
    h.clock.advance(1);
    receiver.broadcastSlideStateToWatch();
    EXPECT_TRUE(fence(phone).empty());
}

TEST_F(SlideStateBroadcasterTest, PollBroadcastsOnChangeAndWhenForced) {
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
    exchange(phone, "HELLO:phone-1:Ana", 5);
    const RunningApplication deck{70, std::string("org.chromium.Chromium"), std::string("Chromium"), false};
    h.workspace.frontmost = deck;
    h.workspace.windows[70] = ApplicationWindow{"Deck - Slide 3 of 12", false, {0, 0, 800, 600}};

    receiver.pollPresentationState(false);
    EXPECT_EQ(fence(phone), (Lines{"STATE:3:12:Chromium:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:3:"}));
    h.clock.advance(2.5);
    // The window still shows slide 3 of 12, so an unforced poll stays silent; the forced one below
    // repeats all three lines.
    receiver.pollPresentationState(false);
    EXPECT_TRUE(fence(phone).empty());
    receiver.pollPresentationState(true);
    EXPECT_EQ(fence(phone).size(), 3u);

    // A denial recorded by a probe is a change of its own.
    h.workspace.running.push_back(
        {60, std::string("com.apple.iWork.Keynote"), std::string("Keynote"), false});
    h.workspace.frontmost =
        RunningApplication{50, std::string("com.apple.finder"), std::string("Finder"), false};
    h.scripts.application("Keynote").result = ScriptResult::failure(kScriptErrorAutomationNotPermitted);
    h.clock.advance(2.5);
    receiver.pollPresentationState(false);
    const Lines lines = fence(phone);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "NOTES:0:AUTH_DENIED:Keynote");
}

TEST(SlideStateBroadcasterBleTest, EveryCentralGetsItsStateLinesFirstThenTheNotesWithinItsNotificationSize) {
    BleRig rig;
    const auto watch = rig.knownCentral("watch-1", "Ana's Watch");
    const auto small = rig.knownCentral("watch-2", "Bo's Watch");
    small->updateLength = 10;  // counts as 20
    rig.subscribe(watch);
    rig.subscribe(small);
    // Drops the lines that subscribing produced, so that only the broadcast is compared.
    watch->takeLines();
    small->takeLines();
    rig.ble.updates.clear();

    rig.receiver.setPresentationMetadata(12, 20, std::string("Keynote"), std::string("Intro\nPoint one"),
                                         true);
    rig.receiver.broadcastSlideStateToWatch();
    EXPECT_EQ(watch->takeLines(),
              (Lines{"STATE:12:20:Keynote:127.0.0.1:1", "NOTES:0:AUTH_OK", "NOTES:12:Intro Point one"}));
    // The STATE line has 31 characters and is left out for this central, not cut. The notes are
    // cut to 20: "NOTES:12:" takes 9 and "Intro Point" 11.
    EXPECT_EQ(small->takeLines(), (Lines{"NOTES:0:AUTH_OK", "NOTES:12:Intro Point"}));
    std::vector<std::string> order;
    for (const FakePeripheralManager::Update& update : rig.ble.updates) {
        // The search starts behind the six characters of "STATE:" or "NOTES:" and stops at the
        // colon after the slide number.
        order.push_back(update.text.substr(0, update.text.find(':', 6)));
    }
    EXPECT_EQ(order, (Lines{"STATE:12", "NOTES:0", "NOTES:0", "NOTES:12", "NOTES:12"}));

    // With Bluetooth off nothing goes out.
    rig.ble.changeState(PeripheralManagerState::poweredOff);
    rig.run();
    rig.ble.updates.clear();
    rig.receiver.broadcastSlideStateToWatch();
    EXPECT_TRUE(rig.ble.updates.empty());
}

}  // namespace
}  // namespace zovovazi::testing
