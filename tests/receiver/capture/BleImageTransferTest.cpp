/*
 * Checks how a slide image travels to Bluetooth centrals as a run of small packets.
 * queueBLEImageTransfer() splits the cached JPEG into packets sized for the smallest update length
 * and puts them into capture.outgoingBLEImagePackets, and drainBLEImagePackets() sends from the
 * front as far as the transmit queue has room. Waiting control lines, a recent laser packet, a
 * recent HTTP preview or a transfer still under way hold an image back. Most tests admit centrals,
 * call settle() to forget what the admission caused, set an image, queue it and compare what each
 * central received with makeBleImagePackets().
 */
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

#include "control/BleImagePackets.h"
#include "tests/support/BleRig.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

// The bytes count up from first and wrap from 255 to 0, so neighbouring chunks differ and a
// swapped pair shows up. Another first value gives an image that can be told from an earlier one.
Bytes numberedImage(std::size_t size, std::uint8_t first = 0) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Lines asLines(const std::vector<Bytes>& packets) {
    Lines lines;
    for (const Bytes& packet : packets) {
        lines.push_back(textOf(packet));
    }
    return lines;
}

bool isImagePacket(const std::string& value) {
    // The empty check protects front(). The cast is needed because char may be signed, which would
    // make a byte such as 0xAB negative and unequal to the marker.
    return !value.empty() && static_cast<std::uint8_t>(value.front()) == kBleImagePacketMarker;
}

// The image packets among what the central received, in order.
Lines imagePackets(const FakeCentral& central) {
    Lines packets;
    for (const std::string& value : central.received) {
        if (isImagePacket(value)) {
            packets.push_back(value);
        }
    }
    return packets;
}

// The image that the chunks of one transfer carry, joined in index order.
Bytes joinChunks(const Lines& packets) {
    Bytes image;
    for (const std::string& packet : packets) {
        // The second byte tells chunks from the other packets, and the image bytes begin after a
        // header of four bytes. The packets are joined as they arrive, so a transfer sent out of
        // order gives a different image.
        if (packet.size() > 4 && static_cast<std::uint8_t>(packet[1]) == kBleImageChunkPacket) {
            image.insert(image.end(), packet.begin() + 4, packet.end());
        }
    }
    return image;
}

// The helpers are public because the functions in LostLinkCase call them from outside the class.
class BleImageTransferTest : public ::testing::Test, public BleRig {
  public:
    // A central of the update length that a trusted device's handshake bound earlier, subscribed and so
    // admitted. Its admission sends it lines and owes a slide image.
    std::shared_ptr<FakeCentral> admit(std::size_t updateLength, const std::string& deviceId) {
        auto central = ble.addCentral(updateLength);
        receiver.bindChannelAndMigrateState(channelKey(*central), deviceId, deviceId);
        trust(deviceId, deviceId);
        // Subscribing comes last, since the device must already be bound and trusted for the
        // subscription to admit the central.
        subscribe(central);
        admitted_.push_back(central);
        return central;
    }
    // Forgets what the admissions sent and the image they owed, so that a test sees its own transfers only.
    void settle() {
        for (const auto& central : admitted_) {
            central->takeLines();
        }
        // Left set, this flag would send a second transfer after the one the test queues.
        receiver.capture.hasPendingBLERetransmit = false;
        ble.updates.clear();
    }
    // Replaces the cached image without sending it; a transfer starts when queueTransfer() is
    // called.
    void setImage(Bytes image) { receiver.capture.cachedBLESlideJPEG = std::move(image); }
    void queueTransfer() {
        receiver.queueBLEImageTransfer();
        run();
    }
    std::deque<Bytes>& imageQueue() { return receiver.capture.outgoingBLEImagePackets; }
    std::size_t longestUpdate() const {
        std::size_t longest = 0;
        for (const auto& update : ble.updates) {
            longest = std::max(longest, update.text.size());
        }
        return longest;
    }

  private:
    std::vector<std::shared_ptr<FakeCentral>> admitted_;
};

// Both centrals share one transfer sized for the smaller length, 185, which gives chunks of 172
// bytes. The image of 30,000 bytes makes 174 full chunks and one of 72 bytes, and with two further
// packets that is 177. Each update addresses both centrals, so there are 177 updates and not 354.
TEST_F(BleImageTransferTest, AdmittedCentralsGetTheWholeSequenceThatJoinsIntoTheImage) {
    const auto first = admit(185, "watch-1");
    const auto second = admit(244, "phone-1");
    settle();
    const Bytes image = numberedImage(30'000);
    setImage(image);
    queueTransfer();

    const Lines expected = asLines(makeBleImagePackets(image, 172));
    ASSERT_EQ(expected.size(), 177u);
    EXPECT_EQ(first->takeLines(), expected);
    EXPECT_EQ(second->takeLines(), expected);
    EXPECT_EQ(joinChunks(expected), image);
    ASSERT_EQ(ble.updates.size(), 177u);
    EXPECT_EQ(ble.updates.front().characteristic, commandCharUUID());
    EXPECT_EQ(ble.updates.front().centrals.size(), 2u);
    EXPECT_TRUE(imageQueue().empty());
    EXPECT_EQ(receiver.capture.lastBLEImagePushTime, h.clock.uptime());
}

TEST_F(BleImageTransferTest, AWaitingControlLineGoesOutBeforeAnyImagePacket) {
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(1'000));
    // The full transmit queue makes the control line wait, so that both kinds are pending when
    // room returns.
    ble.transmitQueueFull = true;
    receiver.sendUTF8ToCentral("STATE:LINE", central);
    queueTransfer();
    for (const auto& update : ble.updates) {
        EXPECT_FALSE(isImagePacket(update.text));
    }
    ble.becomeReady();
    run();
    const Lines received = central->takeLines();
    // One control line comes first, then 1,000 bytes as six chunks plus two further packets.
    ASSERT_EQ(received.size(), 1u + 8u);
    EXPECT_EQ(received.front(), "STATE:LINE");
    EXPECT_TRUE(isImagePacket(received[1]));
}

TEST_F(BleImageTransferTest, AFullTransmitQueueKeepsThePacketFirstAndTheRestFollowsInOrder) {
    const auto central = admit(185, "watch-1");
    settle();
    const Bytes image = numberedImage(3'000);
    setImage(image);
    // Of 20 packets five are accepted. The sixth, expected[5], is refused and must stay at the
    // front of the queue, because removing it before it was accepted would leave a hole in the
    // image.
    ble.roomLeft = 5;
    queueTransfer();
    EXPECT_EQ(central->received.size(), 5u);
    const Lines expected = asLines(makeBleImagePackets(image, 172));
    ASSERT_EQ(imageQueue().size(), expected.size() - 5);
    EXPECT_EQ(textOf(imageQueue().front()), expected[5]);

    ble.becomeReady();
    run();
    EXPECT_EQ(central->takeLines(), expected);
    EXPECT_TRUE(imageQueue().empty());
}

TEST_F(BleImageTransferTest, ALaserPacketHoldsTheImageBackAndTheQueueDrainsOnceItsTimeIsOver) {
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(2'000));
    // A laser packet holds images back for 0.25 seconds. It is 0.1 seconds old here, so 0.15
    // remain: nothing has gone out after 0.149, and all 14 packets have after 0.151.
    receiver.commands.lastLaserPacketTime = h.clock.uptime() - 0.1;
    queueTransfer();
    EXPECT_TRUE(central->received.empty());
    EXPECT_EQ(imageQueue().size(), 14u);

    h.queue.advance(0.149);
    EXPECT_TRUE(central->received.empty());
    h.queue.advance(0.002);
    EXPECT_EQ(central->received.size(), 14u);
    EXPECT_TRUE(imageQueue().empty());
}

TEST_F(BleImageTransferTest, ANewerLaserHoldReplacesTheScheduledDrain) {
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(2'000));
    receiver.commands.lastLaserPacketTime = h.clock.uptime();
    queueTransfer();
    h.queue.advance(0.2);
    // The first hold would end at 0.25 seconds, but this packet at 0.2 moves the end to 0.45. At
    // 0.3 the queue must still wait, which fails if the drain scheduled first still fires; at
    // 0.451 it empties.
    receiver.commands.lastLaserPacketTime = h.clock.uptime();
    receiver.drainBLEImagePackets();
    h.queue.advance(0.1);
    EXPECT_TRUE(central->received.empty());
    h.queue.advance(0.151);
    EXPECT_EQ(central->received.size(), 14u);
}

TEST_F(BleImageTransferTest, ATransferYoungerThanFourSecondsFinishesAndTheNewImageFollows) {
    const auto central = admit(185, "watch-1");
    settle();
    // The size is an exact multiple of the chunk size, so there are 48 full chunks and two further
    // packets, with no short chunk at the end.
    const Bytes older = numberedImage(48 * 172);
    setImage(older);
    ble.transmitQueueFull = true;
    queueTransfer();
    ASSERT_EQ(imageQueue().size(), 50u);
    const double firstPush = receiver.capture.lastBLEImagePushTime;

    h.queue.advance(2);
    const Bytes newer = numberedImage(500, 7);
    setImage(newer);
    queueTransfer();
    EXPECT_EQ(imageQueue().size(), 50u);
    // The transfer under way is two seconds old and stays whole. The newer image is remembered by
    // the flag alone, and the push time keeps the age of the first transfer, so repeated requests
    // cannot postpone its replacement.
    EXPECT_TRUE(receiver.capture.hasPendingBLERetransmit);
    EXPECT_EQ(receiver.capture.lastBLEImagePushTime, firstPush);

    ble.becomeReady();
    run();
    Lines expected = asLines(makeBleImagePackets(older, 172));
    const Lines second = asLines(makeBleImagePackets(newer, 172));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(imagePackets(*central), expected);
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
}

TEST_F(BleImageTransferTest, AfterFourSecondsANewTransferReplacesTheQueuedOne) {
    admit(185, "watch-1");
    settle();
    setImage(numberedImage(48 * 172));
    ble.transmitQueueFull = true;
    queueTransfer();
    // Exactly four seconds is old enough. The 50 blocked packets are dropped for the five of the
    // newer image, so a stalled link does not hold on to an outdated slide.
    h.queue.advance(4);
    const Bytes newer = numberedImage(500, 7);
    setImage(newer);
    queueTransfer();
    const std::vector<Bytes> expected = makeBleImagePackets(newer, 172);
    EXPECT_EQ(imageQueue(), (std::deque<Bytes>(expected.begin(), expected.end())));
    EXPECT_EQ(receiver.capture.lastBLEImagePushTime, h.clock.uptime());
}

TEST_F(BleImageTransferTest, APhonesRecentPreviewDropsTheQueuedImagePacketsOnly) {
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(1'000));
    // Image packets are recognised by their first byte, 0xAB. The other two entries must survive
    // in their order, which shows that the queue is filtered and not just cleared.
    imageQueue() = {{0xAB, 0x01, 0x00, 0x02}, bytesOf("KEEP:1"), {0xAB, 0x02, 0x00, 0x00, 0x42}, bytesOf("KEEP:2")};
    receiver.capture.hasPendingBLERetransmit = true;
    receiver.capture.lastHTTPPreviewServedTime = h.clock.uptime() - 3;
    ble.updates.clear();
    queueTransfer();
    EXPECT_EQ(imageQueue(), (std::deque<Bytes>{bytesOf("KEEP:1"), bytesOf("KEEP:2")}));
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
    EXPECT_TRUE(ble.updates.empty());
}

struct LostLinkCase {
    const char* name;
    // Breaks the link in one particular way. It gets the fixture and the central that the blocked
    // transfer was built for.
    std::function<void(BleImageTransferTest&, const std::shared_ptr<FakeCentral>&)> lose;

    // Lets GoogleTest print the case by its name; without it the failure output would show the raw
    // bytes of the struct.
    friend void PrintTo(const LostLinkCase& c, std::ostream* os) { *os << c.name; }
};

class BleImageLostLinkTest : public BleImageTransferTest, public ::testing::WithParamInterface<LostLinkCase> {};

TEST_P(BleImageLostLinkTest, EmptiesTheImageQueue) {
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(3'000));
    ble.transmitQueueFull = true;
    queueTransfer();
    ASSERT_FALSE(imageQueue().empty());
    GetParam().lose(*this, central);
    // Room is given back and a drain is forced, so any packet that outlived the lost link would
    // now reach the central and fail the test.
    ble.transmitQueueFull = false;
    receiver.drainBLEImagePackets();
    EXPECT_TRUE(imageQueue().empty());
    EXPECT_TRUE(imagePackets(*central).empty());
}

// In the last case another central is admitted before the first one leaves. A subscriber therefore
// remains, yet the old packets must go, as the newcomer was not part of that transfer. The final
// argument turns the case name into the test name, which is why the names hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Links, BleImageLostLinkTest,
    ::testing::Values(LostLinkCase{"BluetoothOff",
                                   [](auto& t, auto&) {
                                       t.ble.changeState(PeripheralManagerState::poweredOff);
                                       t.run();
                                   }},
                      LostLinkCase{"CentralUnsubscribed", [](auto& t, auto& central) { t.unsubscribe(central); }},
                      LostLinkCase{"TransferCentralGoneAnotherStays",
                                   [](auto& t, auto& central) {
                                       t.admit(185, "phone-2");
                                       t.unsubscribe(central);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BleImageTransferTest, NothingIsBuiltWithoutTheCommandCharacteristicACentralOrAnImage) {
    setImage(numberedImage(1'000));
    queueTransfer();
    EXPECT_TRUE(imageQueue().empty());
    // The image is removed before the admission, so that the push it asks for has nothing to send.
    setImage({});
    const auto central = admit(185, "watch-1");
    settle();
    setImage(numberedImage(1'000));
    receiver.bluetooth.commandCharacteristic.reset();
    queueTransfer();
    setImage({});
    // The characteristic is put back so that the missing image alone stops this last attempt.
    receiver.bluetooth.commandCharacteristic = ble.characteristic(commandCharUUID());
    queueTransfer();
    EXPECT_TRUE(imageQueue().empty());
    EXPECT_TRUE(imagePackets(*central).empty());
    // None of the three attempts may count as a push, or the next real image could be taken for
    // one that follows too soon.
    EXPECT_EQ(receiver.capture.lastBLEImagePushTime, kDistantPast);
}

TEST_F(BleImageTransferTest, NoPacketIsLongerThanTheSmallestUpdateLength) {
    const auto small = admit(20, "watch-1");
    const auto large = admit(244, "phone-1");
    settle();
    const Bytes image = numberedImage(1'000);
    setImage(image);
    queueTransfer();
    const Lines received = imagePackets(*small);
    // An update of 20 bytes leaves 16 after the four header bytes. The 1,000 bytes make 62 full
    // chunks and one of 8 bytes, so 63 chunks and two further packets, which the larger central
    // gets in the same size.
    EXPECT_EQ(received, asLines(makeBleImagePackets(image, 16)));
    EXPECT_EQ(received.size(), 63u + 2u);
    EXPECT_EQ(imagePackets(*large), received);
    EXPECT_EQ(longestUpdate(), 20u);
}

TEST_F(BleImageTransferTest, ACentralTooSmallForAnyChunkGetsNoTransfer) {
    // An update of four bytes is filled by the header and leaves no room for image data.
    const auto tiny = admit(4, "watch-1");
    settle();

    setImage(numberedImage(100));
    queueTransfer();
    EXPECT_TRUE(imagePackets(*tiny).empty());
    EXPECT_TRUE(imageQueue().empty());
    // The push time is set although nothing was queued, unlike the attempts that lack an image, a
    // central or the characteristic.
    EXPECT_EQ(receiver.capture.lastBLEImagePushTime, h.clock.uptime());
}

TEST_F(BleImageTransferTest, ACentralAdmittedMidTransferGetsOnlyTheNextWholeOne) {
    const auto first = admit(185, "watch-1");
    settle();
    const Bytes image = numberedImage(3'000);
    setImage(image);
    ble.transmitQueueFull = true;
    queueTransfer();
    // The queued transfer was built for the first central alone. Sending its remaining packets to
    // the newcomer would give it an image without a beginning, so it gets just the second
    // transfer, while the first central gets both.
    const auto late = admit(185, "phone-1");
    ble.becomeReady();
    run();
    const Lines transfer = asLines(makeBleImagePackets(image, 172));
    EXPECT_EQ(imagePackets(*late), transfer);
    // Its own admission asked for a push, which follows the transfer it came into.
    Lines twice = transfer;
    twice.insert(twice.end(), transfer.begin(), transfer.end());
    EXPECT_EQ(imagePackets(*first), twice);
    // The control lines of its admission went first.
    ASSERT_FALSE(late->received.empty());
    EXPECT_FALSE(isImagePacket(late->received.front()));
}

TEST_F(BleImageTransferTest, EachNewFrameOfTheCaptureGoesToTheCentralsWhileNoPhonePullsPreviews) {
    const auto central = admit(185, "watch-1");
    settle();
    ASSERT_FALSE(h.screenCapture.streams.empty());
    FakeCaptureStream& stream = h.screenCapture.latest();
    // Pending work runs before the frame so that the stream can take it, then again to turn the
    // frame into the cached JPEG, and run() lets the packets go out. A failed ASSERT leaves only
    // this lambda and not the test.
    const auto deliver = [&](std::uint32_t color) {
        h.workQueues.runAll();
        ASSERT_TRUE(stream.tickWith(std::make_shared<const BgrxImage>(filledImage(64, 36, color))));
        h.workQueues.runAll();
        run();
    };
    deliver(0x3060C0);
    const Lines packets = imagePackets(*central);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(joinChunks(packets), receiver.capture.cachedBLESlideJPEG);
    const auto decoded = decodeJpeg(joinChunks(packets));
    ASSERT_TRUE(decoded);
    // The frame is 64 pixels wide but the image sent is 512, so it was scaled before it was
    // encoded.
    EXPECT_EQ(decoded->width, 512);

    // A phone pulled a preview: the next frames stay off the air for 5.5 s.
    central->takeLines();
    receiver.capture.lastHTTPPreviewServedTime = h.clock.uptime();
    // Three seconds after the preview the frame is still held back; three more make six, which is
    // past the 5.5 seconds.
    h.queue.advance(3);
    deliver(0xC06030);
    EXPECT_TRUE(imagePackets(*central).empty());
    // Once the hold is over, the newest image goes out again (by the poller's refresh or the next frame).
    h.queue.advance(3);
    deliver(0x30C060);
    const Lines later = imagePackets(*central);
    ASSERT_FALSE(later.empty());
    // The resumed output must begin with a start packet, because a central cannot use the tail of
    // a transfer that was held back.
    EXPECT_EQ(static_cast<std::uint8_t>(later.front()[1]), kBleImageStartPacket);
    const auto resumed = decodeJpeg(joinChunks(later));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->width, 512);
}

}  // namespace
}  // namespace zovovazi::testing
