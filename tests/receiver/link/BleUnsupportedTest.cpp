/*
 * Runs the receiver with the peripheral manager used on Linux, which offers no Bluetooth, and
 * checks that it reports this and drops sends instead of queueing them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/UnsupportedPeripheralManager.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

TEST(BleUnsupportedTest, LinuxReportsBluetoothUnavailableAndEverySendIsDropped) {
    ReceiverHarness h;
    // Set before start, which builds the receiver and with it the manager.
    h.peripheralManagerOverride = [](std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue) {
        return std::make_unique<UnsupportedPeripheralManager>(std::move(delegate), queue);
    };
    MacBluetoothReceiver& receiver = h.start();
    EXPECT_EQ(receiver.published().statusMessage, "Starting Bluetooth...");
    // The manager reports its state through the queue, so the starting text stands until the queue
    // has run.
    h.queue.runUntilIdle();
    EXPECT_EQ(receiver.published().statusMessage, "Turn on Mac Bluetooth");
    EXPECT_FALSE(receiver.published().isWatchReady);
    EXPECT_EQ(receiver.bluetooth.commandCharacteristic, nullptr);

    auto central = std::make_shared<FakeCentral>(Uuid::random(), 182);
    receiver.sendUTF8ToCentral("AUTH:OK", central);
    receiver.drainBLEControlPackets();
    EXPECT_TRUE(receiver.bluetooth.outgoingBLEControlPackets.empty());
    EXPECT_TRUE(central->received.empty());

    receiver.setReceiverEnabled(false);
    EXPECT_EQ(receiver.published().statusMessage, "Paused \u2014 Not Listening");
    // Enabling again must bring back the Bluetooth message and not claim readiness.
    receiver.setReceiverEnabled(true);
    EXPECT_EQ(receiver.published().statusMessage, "Turn on Mac Bluetooth");
    EXPECT_FALSE(receiver.published().isWatchReady);
}

}  // namespace
}  // namespace zovovazi::testing
