/*
 * Carries out the user's answer to an approval prompt on the channels of one device. A refusal
 * tells the device, over Bluetooth or UDP, and removes its channels from the live state; an
 * approval seeds those channels and sends the handshake over the same route. Both then prune stale
 * channels and refresh the devices menu.
 */
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

void MacBluetoothReceiver::handleApprovalDecision(const std::string& deviceId, const std::string& deviceName,
                                                  MacApprovalUserChoice choice) {
    // The channels a handshake bound to the device, and the one it used before any handshake.
    const std::vector<std::string> keys = channelKeysOfDevice(deviceId);
    // Gives null for a key that names no Bluetooth central and also for a central whose object is
    // not on record; the loops below then try the key as an IP address.
    const auto knownCentral = [this](const std::string& key) -> std::shared_ptr<BluetoothCentral> {
        const std::optional<Uuid> id = bleCentralOf(key);
        if (!id) {
            return nullptr;
        }
        const auto found = bluetooth.centralObjectsByID.find(*id);
        return found != bluetooth.centralObjectsByID.end() ? found->second : nullptr;
    };

    if (choice == MacApprovalUserChoice::noOneHour) {
        setLastAction("Blocked (1h): " + deviceName, false);
        for (const std::string& key : keys) {
            channels.activityByChannel.erase(key);
            if (const auto central = knownCentral(key)) {
                // The notice still goes out after this, because sendUTF8ToCentral and its queue go
                // by centralObjectsByID and not by connectedCentrals.
                bluetooth.connectedCentrals.erase(central->identifier());
                // The central is no longer admitted, but is still told.
                sendUTF8ToCentral("AUTH:DENIED", central);
            } else if (const std::optional<std::string> address = ipAddressOf(key)) {
                sendUDPString("AUTH:DENIED", *address);
                udp.activeUDPClientEndpoints.erase(*address);
            }
        }
        pruneStaleChannels();
        // The idle state returns only when no other device is active, so refusing one phone does
        // not hide the laser of another that is presenting.
        if (!hasActivePhysicalDevice() && channels.activityByChannel.empty()) {
            channels.lastMobileActivityTime = kDistantPast;
            laserOverlay_->hideLaser(false);
            if (published_.isReceiverEnabled) {
                setStatusMessage("Ready for Watch & Phone", false);
            }
        }
    } else {
        setLastAction(
            (choice == MacApprovalUserChoice::always ? "Always Trusted: " : "Allowed (1h): ") + deviceName,
            false);
        setStatusMessage(deviceName + " Connected", false);
        channels.lastMobileActivityTime = services_.clock.uptime();
        for (const std::string& key : keys) {
            seedChannelIfNeeded(key);
            if (const auto central = knownCentral(key)) {
                bluetooth.connectedCentrals.insert(central->identifier());
                sendBLEHandshake(central);
            } else if (const std::optional<std::string> address = ipAddressOf(key)) {
                sendUDPHandshake(*address);
            }
        }
        pruneStaleChannels();
        // The forced poll and snapshot come after the handshakes, once the channels are seeded.
        pollPresentationState(true);
        captureLatestSlideSnapshot(true, false);
    }
    refreshManagedDevicesMenu();
}

}  // namespace zovovazi
