/*
 * Sends short control lines to Bluetooth centrals and keeps those the platform can't take yet. A
 * line goes out directly only when nothing older waits; otherwise it joins a bounded queue, where
 * a newer line with the same tag and recipients replaces the older one. Each later send drains the
 * queue first, and recipients are looked up again at that moment.
 */
#include <algorithm>

#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::size_t kMaxQueuedControlPackets = 24;

}  // namespace

bool MacBluetoothReceiver::isBluetoothPoweredOn() const {
    return bluetooth.peripheralManager &&
           bluetooth.peripheralManager->state() == PeripheralManagerState::poweredOn;
}

// An admitted id without a central object on record is left out, so the list holds no null.
std::vector<std::shared_ptr<BluetoothCentral>> MacBluetoothReceiver::receivingCentrals() const {
    std::vector<std::shared_ptr<BluetoothCentral>> centrals;
    for (const Uuid& id : bluetooth.connectedCentrals) {
        if (const auto central = bluetooth.centralObjectsByID.find(id);
            central != bluetooth.centralObjectsByID.end() && central->second) {
            centrals.push_back(central->second);
        }
    }
    return centrals;
}

void MacBluetoothReceiver::sendUTF8ToCentral(const std::string& text,
                                             const std::shared_ptr<BluetoothCentral>& central) {
    if (!central) {
        return;
    }
    // For one central, only the newest HOST line and the newest admission reply wait.
    std::string tag;
    // Lines of other kinds keep an empty tag, and so never replace each other while they wait.
    if (text.starts_with("HOST:")) {
        tag = "HOST:" + central->identifier().text();
    } else if (text.starts_with("AUTH:")) {
        tag = "AUTH:" + central->identifier().text();
    }
    sendOrQueueBLEControlPacket(bytesOf(text), tag, {central});
}

void MacBluetoothReceiver::sendOrQueueBLEControlPacket(
    const Bytes& data, const std::string& tag,
    const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) {
    if (!bluetooth.commandCharacteristic || !isBluetoothPoweredOn() || centrals.empty()) {
        return;
    }
    // Older lines go first whenever the platform takes them.
    drainBLEControlPackets();

    std::vector<Uuid> centralIDs;
    centralIDs.reserve(centrals.size());
    for (const auto& central : centrals) {
        centralIDs.push_back(central->identifier());
    }
    std::deque<QueuedBLEControlPacket>& queue = bluetooth.outgoingBLEControlPackets;
    // A queue that is still not empty after the drain means the platform refused an older line, so
    // this one must wait behind it to keep the order.
    if (queue.empty() &&
        bluetooth.peripheralManager->updateValue(data, *bluetooth.commandCharacteristic, centrals)) {
        return;
    }
    // The replacement goes to the back: with HOST and AUTH waiting for one central, a new HOST
    // leaves AUTH, then HOST. The recipients are compared too, so a line for other centrals
    // survives.
    if (!tag.empty()) {
        std::erase_if(queue, [&](const QueuedBLEControlPacket& packet) {
            return packet.tag == tag && packet.centralIDs == centralIDs;
        });
    }
    // With 24 packets waiting, the oldest gives way and the count stays at 24.
    if (queue.size() >= kMaxQueuedControlPackets) {
        queue.pop_front();
    }
    queue.push_back(QueuedBLEControlPacket{tag, data, std::move(centralIDs)});
}

void MacBluetoothReceiver::drainBLEControlPackets() {
    std::deque<QueuedBLEControlPacket>& queue = bluetooth.outgoingBLEControlPackets;
    // Nothing can be sent in this state, so waiting lines are discarded instead of arriving late
    // after Bluetooth returns.
    if (!bluetooth.commandCharacteristic || !isBluetoothPoweredOn()) {
        queue.clear();
        return;
    }
    while (!queue.empty()) {
        const QueuedBLEControlPacket& packet = queue.front();
        // A central that has gone meanwhile is skipped; a packet left with none is dropped.
        std::vector<std::shared_ptr<BluetoothCentral>> centrals;
        for (const Uuid& id : packet.centralIDs) {
            if (const auto known = bluetooth.centralObjectsByID.find(id);
                known != bluetooth.centralObjectsByID.end()) {
                centrals.push_back(known->second);
            }
        }
        // A refused packet stays at the front for the next drain.
        if (!centrals.empty() && !bluetooth.peripheralManager->updateValue(
                                     packet.data, *bluetooth.commandCharacteristic, centrals)) {
            return;
        }
        // The packet is a reference into the queue, so it is removed only after its last use.
        queue.pop_front();
    }
}

}  // namespace zovovazi
