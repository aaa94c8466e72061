#include <algorithm>

#include "control/BleImagePackets.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// A transfer younger than this is left to finish; a newer image is owed instead.
constexpr double kTransferCutInSeconds = 4.0;
// After each laser packet the pointer's stream has the air for this long.
constexpr double kLaserAirtimeSeconds = 0.25;

}  // namespace

void MacBluetoothReceiver::queueBLEImageTransfer() {
    const double now = services_.clock.uptime();
    if (now - capture.lastHTTPPreviewServedTime <= kHTTPPreviewHoldSeconds) {
        // A phone pulls the images over HTTP: the air stays free.
        removeQueuedImagePackets(capture.outgoingBLEImagePackets);
        capture.hasPendingBLERetransmit = false;
        return;
    }
    const std::vector<std::shared_ptr<BluetoothCentral>> centrals = receivingCentrals();
    if (centrals.empty() || capture.cachedBLESlideJPEG.empty() || !bluetooth.commandCharacteristic ||
        !isBluetoothPoweredOn()) {
        return;
    }
    if (!capture.outgoingBLEImagePackets.empty() && now - capture.lastBLEImagePushTime < kTransferCutInSeconds) {
        capture.hasPendingBLERetransmit = true;
        drainBLEImagePackets();
        return;
    }
    capture.lastBLEImagePushTime = now;

    std::vector<std::size_t> updateLengths;
    std::vector<Uuid> centralIDs;
    for (const auto& central : centrals) {
        updateLengths.push_back(central->maximumUpdateValueLength());
        centralIDs.push_back(central->identifier());
    }
    const std::optional<std::size_t> chunkSize = bleImageChunkSize(updateLengths);
    if (!chunkSize) {
        return;
    }
    std::vector<Bytes> packets = makeBleImagePackets(capture.cachedBLESlideJPEG, *chunkSize);
    if (packets.empty()) {
        return;
    }
    // A transfer still queued after the cut-in time is abandoned for this one.
    capture.outgoingBLEImagePackets.assign(std::make_move_iterator(packets.begin()),
                                           std::make_move_iterator(packets.end()));
    capture.outgoingBLEImageCentralIDs = std::move(centralIDs);
    drainBLEImagePackets();
}

void MacBluetoothReceiver::drainBLEImagePackets() {
    // Control lines always go first; the link's next ready callback drains again.
    drainBLEControlPackets();
    if (!bluetooth.outgoingBLEControlPackets.empty()) {
        return;
    }
    std::deque<Bytes>& queue = capture.outgoingBLEImagePackets;
    const std::vector<std::shared_ptr<BluetoothCentral>> receiving = receivingCentrals();
    if (receiving.empty() || !bluetooth.commandCharacteristic || !isBluetoothPoweredOn()) {
        queue.clear();
        return;
    }
    // The transfer goes on to those of its centrals that can still receive; with none left it is dropped.
    std::vector<std::shared_ptr<BluetoothCentral>> targets;
    for (const auto& central : receiving) {
        if (std::ranges::find(capture.outgoingBLEImageCentralIDs, central->identifier()) !=
            capture.outgoingBLEImageCentralIDs.end()) {
            targets.push_back(central);
        }
    }
    if (targets.empty()) {
        queue.clear();
    }

    const double sinceLaser = services_.clock.uptime() - commands.lastLaserPacketTime;
    if (sinceLaser < kLaserAirtimeSeconds) {
        // The drain follows once the laser's time is over, also when no other event comes.
        if (!queue.empty() || capture.hasPendingBLERetransmit) {
            capture.heldBLEImageDrain.cancel();
            capture.heldBLEImageDrain =
                services_.mainQueue.postAfter(kLaserAirtimeSeconds - sinceLaser, [weak = weak_from_this()] {
                    if (const auto self = weak.lock()) {
                        self->drainBLEImagePackets();
                    }
                });
        }
        return;
    }
    while (!queue.empty()) {
        if (!bluetooth.peripheralManager->updateValue(queue.front(), *bluetooth.commandCharacteristic, targets)) {
            return;
        }
        queue.pop_front();
    }
    if (capture.hasPendingBLERetransmit) {
        capture.hasPendingBLERetransmit = false;
        queueBLEImageTransfer();
    }
}

}  // namespace zovovazi
