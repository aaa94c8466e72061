#include "control/StateLines.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// UDP phones get the lines only while one of them was heard from this recently.
constexpr double kUDPClientRecentSeconds = 15.0;

}  // namespace

bool MacBluetoothReceiver::effectiveScreenSharingAvailable() const {
    // The visible test presentation stands in for the screen in slide images.
    return published_.isScreenSharingEnabled &&
           (effectiveHasScreenRecordingPermission() || isTestDeckVisible());
}

std::string MacBluetoothReceiver::stateLine() const {
    return makeStateLine(effectiveCurrentSlide(), effectiveTotalSlides(), effectiveActiveAppName(),
                         identity.localIPAddress, effectiveScreenSharingAvailable());
}

void MacBluetoothReceiver::broadcastSlideStateToWatch() {
    // UDP: sendUDPState builds its own copies and reaches only phones whose channel is live.
    if (services_.clock.uptime() - udp.lastUDPClientSeenTime <= kUDPClientRecentSeconds) {
        for (const auto& [address, endpoint] : udp.activeUDPClientEndpoints) {
            sendUDPState(address);
        }
    }

    const std::vector<std::shared_ptr<BluetoothCentral>> centrals = receivingCentrals();
    std::vector<std::size_t> notificationSizes;
    for (const auto& central : centrals) {
        notificationSizes.push_back(central->maximumUpdateValueLength());
    }
    if (centrals.empty() || !bluetooth.commandCharacteristic || !isBluetoothPoweredOn()) {
        return;
    }
    const std::vector<BleStateLine> lines = makeBleStateLines(
        stateLine(), makeAutomationStatusLine(effectiveAutomationDeniedAppName()), effectiveCurrentSlide(),
        effectiveTotalSlides(), cleanNotes(effectiveCurrentSlideNotes()), notificationSizes);
    for (const BleStateLine& line : lines) {
        sendOrQueueBLEControlPacket(bytesOf(line.line), line.tag, {centrals[line.recipient]});
    }
}

}  // namespace zovovazi
