/*
 * Checks what switching the receiver off and on again does to its tables, its published texts and
 * its Bluetooth advertising. Each test starts from a receiver that is powered on and has
 * advertised once, calls setReceiverEnabled, and then reads the receiver's parts and the harness's
 * fakes directly. Switching off clears the live connection state but keeps the peripheral manager,
 * so that switching on can advertise again through the same one.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

class EnableSwitchTest : public ::testing::Test {
  protected:
    // The harness must stay declared before the reference, because members are initialised in
    // order and startPoweredOn() runs on h.
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.startPoweredOn();
};

TEST_F(EnableSwitchTest, EnablingAnEnabledReceiverChangesNothing) {
    h.watchChanges();
    // Start-up has already advertised and published records, so the test compares with these
    // counts and not with zero.
    const auto advertisements = h.peripheral().advertisements.size();
    const auto published = h.dns.records.size();
    receiver.setReceiverEnabled(true);
    h.queue.runUntilIdle();
    EXPECT_EQ(h.changeCount(), 0);
    EXPECT_EQ(h.peripheral().advertisements.size(), advertisements);
    EXPECT_EQ(h.dns.records.size(), published);
    EXPECT_EQ(receiver.published().lastAction, "None");
}

TEST_F(EnableSwitchTest, DisablingEmptiesTheListedTablesAndKeepsTheRest) {
    const Uuid central = Uuid::random();
    receiver.bluetooth.connectedCentrals.insert(central);
    // A null object is enough here, as the test later counts the key and does not use the central.
    receiver.bluetooth.centralObjectsByID[central] = nullptr;
    receiver.bluetooth.outgoingBLEControlPackets.push_back(
        QueuedBLEControlPacket{"STATE", bytesOf("STATE:1"), {}});
    receiver.udp.activeUDPClientEndpoints["127.0.0.2"] = sockaddr_in{};
    receiver.udp.lastUdpKeepaliveTouchByIP["127.0.0.2"] = 5;
    receiver.udp.lastUDPClientSeenTime = h.clock.uptime();
    receiver.udp.lastAppClosedTimeByIP["127.0.0.3"] = h.clock.uptime();
    receiver.http.activeHTTPClientSeenByIP["127.0.0.2"] = h.clock.uptime();
    receiver.channels.activityByChannel["ip:127.0.0.2"] = ChannelActivityEntry{h.clock.uptime()};
    receiver.channels.activeDeviceIdsSnapshot.insert("phone-1");
    receiver.channels.lastMobileActivityTime = h.clock.uptime();
    receiver.channels.lastClientActiveTime = h.clock.uptime();
    receiver.capture.outgoingBLEImagePackets.push_back(Bytes{0xAB});
    receiver.capture.hasPendingBLERetransmit = true;
    receiver.capture.lastHTTPPreviewServedTime = h.clock.uptime();
    // The laser is shown first, since the check that it is inactive would otherwise pass on an
    // overlay that was never lit.
    receiver.laserOverlay().showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);

    receiver.setReceiverEnabled(false);

    EXPECT_TRUE(receiver.bluetooth.connectedCentrals.empty());
    EXPECT_TRUE(receiver.udp.activeUDPClientEndpoints.empty());
    EXPECT_TRUE(receiver.udp.lastUdpKeepaliveTouchByIP.empty());
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.empty());
    EXPECT_TRUE(receiver.channels.activityByChannel.empty());
    EXPECT_TRUE(receiver.channels.activeDeviceIdsSnapshot.empty());
    EXPECT_TRUE(receiver.capture.outgoingBLEImagePackets.empty());
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
    // The times go back to kDistantPast, so that nothing measured by age still looks recent after
    // the switch.
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, kDistantPast);
    EXPECT_EQ(receiver.channels.lastClientActiveTime, kDistantPast);
    EXPECT_EQ(receiver.capture.lastHTTPPreviewServedTime, kDistantPast);
    EXPECT_FALSE(receiver.laserOverlay().state().isActive);

    // Kept: the central objects, the control queue and the UDP times.
    EXPECT_EQ(receiver.bluetooth.centralObjectsByID.count(central), 1u);
    EXPECT_EQ(receiver.bluetooth.outgoingBLEControlPackets.size(), 1u);
    // The clock does not move during this test, so the time stored above must still equal the
    // current uptime.
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, h.clock.uptime());
    EXPECT_EQ(receiver.udp.lastAppClosedTimeByIP.size(), 1u);
    EXPECT_NE(receiver.bluetooth.peripheralManager, nullptr);

    // The queue has not run since the switch, so these values have to be published within the call
    // itself.
    const PublishedValues& state = receiver.published();
    EXPECT_FALSE(state.isReceiverEnabled);
    EXPECT_FALSE(state.isWatchReady);
    EXPECT_EQ(state.statusMessage, "Paused — Not Listening");
    EXPECT_EQ(state.screenCaptureStatusText, "Paused");
    EXPECT_EQ(state.lastAction, "Receiver Disabled");
    EXPECT_FALSE(h.peripheral().isAdvertising());
}

TEST_F(EnableSwitchTest, ReEnablingAdvertisesAgainWithTheSameName) {
    receiver.setReceiverEnabled(false);
    EXPECT_EQ(h.peripheral().stopAdvertisingCalls, 1);
    receiver.setReceiverEnabled(true);
    // One advertisement comes from start-up and one from switching on again, and the size must be
    // right before index 1 is read.
    ASSERT_EQ(h.peripheral().advertisements.size(), 2u);
    EXPECT_EQ(h.peripheral().advertisements[1], h.peripheral().advertisements[0]);
    EXPECT_TRUE(h.peripheral().isAdvertising());
    EXPECT_EQ(receiver.published().statusMessage, "Ready for Watch & iPhone");
    EXPECT_EQ(receiver.published().lastAction, "Receiver Enabled");
    EXPECT_TRUE(receiver.published().isWatchReady);
}

TEST_F(EnableSwitchTest, EnablingWithoutBluetoothAsksToTurnItOnAndKeepsReadiness) {
    receiver.setReceiverEnabled(false);
    h.peripheral().changeState(PeripheralManagerState::poweredOff);
    h.queue.runUntilIdle();
    // A Bluetooth change while the receiver is off must not replace the paused text.
    EXPECT_EQ(receiver.published().statusMessage, "Paused — Not Listening");
    receiver.setReceiverEnabled(true);
    EXPECT_EQ(receiver.published().statusMessage, "Turn on Mac Bluetooth");
    // Readiness became false when the receiver was switched off, and without Bluetooth switching
    // on leaves it so; the advertisement count likewise stays at the one from start-up.
    EXPECT_FALSE(receiver.published().isWatchReady);
    EXPECT_EQ(h.peripheral().advertisements.size(), 1u);
}

// The menu is still open at every check, so these values must bypass the parking that unforced
// values go through.
TEST_F(EnableSwitchTest, DisablingWhileAMenuIsOpenShowsTheTextsAtOnce) {
    h.menus.open(1);
    receiver.setReceiverEnabled(false);
    EXPECT_EQ(receiver.published().statusMessage, "Paused — Not Listening");
    EXPECT_EQ(receiver.published().screenCaptureStatusText, "Paused");
    EXPECT_EQ(receiver.published().lastAction, "Receiver Disabled");
    EXPECT_FALSE(receiver.published().isWatchReady);
}

}  // namespace
}  // namespace zovovazi::testing
