#include "receiver/MacBluetoothReceiver.h"

// Operations of the areas that are still to come. Each does nothing yet, or only what it does while its
// area's objects do not exist, so that the start-up, the enable switch and the handlers already call them in
// their places.
namespace zovovazi {

void MacBluetoothReceiver::startSlidePreviewHTTPServer() {}

void MacBluetoothReceiver::startGlobalKeyboardMonitor() {}

void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {}

void MacBluetoothReceiver::ensureContinuousScreenStream(std::uint32_t, bool) {}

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

void MacBluetoothReceiver::queueBLEImageTransfer() {}

// No image packet exists before the image transfer does, so only the control lines, which always go first,
// are sent.
void MacBluetoothReceiver::drainBLEImagePackets() {
    drainBLEControlPackets();
}

void MacBluetoothReceiver::handleEncodedFrames(Bytes, Bytes) {}

void MacBluetoothReceiver::handleStreamStopped() {}

void MacBluetoothReceiver::setLaserColor(LaserColorPreset, bool) {}

void MacBluetoothReceiver::setCatwhirlEnabled(bool, bool) {}

void MacBluetoothReceiver::setLaserTrailsEnabled(bool, bool) {}

void MacBluetoothReceiver::setLaserTrailStyle(LaserTrailStyle, bool) {}

void MacBluetoothReceiver::startSilentIdleUpdateScheduler() {}

}  // namespace zovovazi
