/*
 * Sends the current slide state to the controllers, first over UDP and then over Bluetooth. Each
 * broadcast reads the effective values afresh, and the two channels are independent: having no
 * recent UDP client does not hold back Bluetooth, and an unready Bluetooth side stops only its own
 * half.
 */
#include "control/StateLines.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// UDP phones get the lines only while one of them was heard from this recently.
constexpr double kUDPClientRecentSeconds = 15.0;

}  // namespace

// Sharing counts as available only when it is both switched on and permitted by the system.
bool MacBluetoothReceiver::effectiveScreenSharingAvailable() const {
    return published_.isScreenSharingEnabled && effectiveHasScreenRecordingPermission();
}

std::string MacBluetoothReceiver::stateLine() const {
    return makeStateLine(effectiveCurrentSlide(), effectiveTotalSlides(), effectiveActiveAppName(),
                         identity.localIPAddress, effectiveScreenSharingAvailable());
}

void MacBluetoothReceiver::broadcastSlideStateToWatch() {
    // UDP: sendUDPState builds its own copies and reaches only phones whose channel is live.
    if (services_.clock.now() - udp.lastUDPClientSeenTime <= kUDPClientRecentSeconds) {
        for (const auto& [address, endpoint] : udp.activeUDPClientEndpoints) {
            sendUDPState(address);
        }
    }

    // A connected identifier without a central object is skipped, because its notification size is
    // needed to choose and cut its lines.
    std::vector<BleLineRecipient> recipients;
    for (const Uuid& id : bluetooth.connectedCentrals) {
        const auto central = bluetooth.centralObjectsByID.find(id);
        if (central != bluetooth.centralObjectsByID.end() && central->second) {
            recipients.push_back({id, central->second->maximumUpdateValueLength()});
        }
    }
    const PeripheralManager* manager = bluetooth.peripheralManager.get();
    // Checked before any line is built; the UDP phones have already been served here.
    if (recipients.empty() || !bluetooth.commandCharacteristic || manager == nullptr ||
        manager->state() != PeripheralManagerState::poweredOn) {
        return;
    }
    const std::vector<BleStateLine> lines = makeBleStateLines(
        stateLine(), makeAutomationStatusLine(effectiveAutomationDeniedAppName()), effectiveCurrentSlide(),
        effectiveTotalSlides(), cleanNotes(effectiveCurrentSlideNotes()), recipients);
    // The tag goes along so that the queue can tell the kinds of line apart.
    for (const BleStateLine& line : lines) {
        sendOrQueueBLEControlPacket(bytesOf(line.line), line.tag, {line.central});
    }
}

}  // namespace zovovazi
