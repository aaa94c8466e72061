#include "receiver/MacBluetoothReceiver.h"

// Operations of the areas that are still to come. Each does nothing yet, or only what it does while its
// area's objects do not exist, so that the start-up, the enable switch and the handlers already call them in
// their places.
namespace zovovazi {

bool MacBluetoothReceiver::isMacLockedOrInactive() {
    return lock.isScreenLockedOrSleeping;
}

void MacBluetoothReceiver::startLockScreenAndSleepObservers() {}

void MacBluetoothReceiver::updateAppNapActivity() {}

std::string MacBluetoothReceiver::hostDisplayName() const {
    return "Mac";
}

std::optional<std::string> MacBluetoothReceiver::detectLocalIPAddress() const {
    return std::nullopt;
}

void MacBluetoothReceiver::startBonjourAdvertiser() {}

void MacBluetoothReceiver::handleIncomingWatchPacket(const std::string&, const std::string&) {}

void MacBluetoothReceiver::handleApprovalDecision(const std::string&, const std::string&,
                                                  MacApprovalUserChoice) {}

void MacBluetoothReceiver::startPresentationStatePolling() {}

bool MacBluetoothReceiver::pollPresentationState(bool) {
    return false;
}

void MacBluetoothReceiver::startSlidePreviewHTTPServer() {}

void MacBluetoothReceiver::startGlobalKeyboardMonitor() {}

void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {}

// No stream can run before the capture exists, so stopping one only puts back the capture status text.
void MacBluetoothReceiver::stopContinuousScreenStream(bool updateStatusText) {
    if (updateStatusText && published_.isReceiverEnabled) {
        setScreenCaptureStatus(services_.permissions.hasScreenCaptureAccess()
                                   ? "Standby (Starts on Phone Connect)"
                                   : "Off (Enable in menu for iPhone slide mirror)",
                               false);
    }
}

void MacBluetoothReceiver::captureLatestSlideSnapshot(bool, bool) {}

// No image packet exists before the image transfer does, so only the control lines, which always go first,
// are sent.
void MacBluetoothReceiver::drainBLEImagePackets() {
    drainBLEControlPackets();
}

void MacBluetoothReceiver::handleEncodedFrames(Bytes, Bytes) {}

void MacBluetoothReceiver::handleStreamStopped() {}

void MacBluetoothReceiver::startSilentIdleUpdateScheduler() {}

}  // namespace zovovazi
