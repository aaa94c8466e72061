#include "receiver/MacBluetoothReceiver.h"

// Operations of the areas that are still to come. Each does nothing yet, or only what it does while its
// area's objects do not exist, so that the start-up, the enable switch and the handlers already call them in
// their places.
namespace zovovazi {

void MacBluetoothReceiver::startGlobalKeyboardMonitor() {}

void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {}

void MacBluetoothReceiver::setLaserColor(LaserColorPreset, bool) {}

void MacBluetoothReceiver::setCatwhirlEnabled(bool, bool) {}

void MacBluetoothReceiver::setLaserTrailsEnabled(bool, bool) {}

void MacBluetoothReceiver::setLaserTrailStyle(LaserTrailStyle, bool) {}

void MacBluetoothReceiver::handleTestDeckCommand(const std::string&) {}

void MacBluetoothReceiver::handleQaControlPacket(const std::string&) {}

// Without the telemetry nothing is counted; the arrival time still goes with the laser move.
std::uint64_t MacBluetoothReceiver::recordUdpLaserPacket() {
    return services_.clock.uptimeNanoseconds();
}

void MacBluetoothReceiver::setTelemetryCurrentPhase(const std::string&) {}

void MacBluetoothReceiver::setTelemetryAllowCapture(bool) {}

// Without the recorder and the telemetry their routes have nothing to answer: the connection closes.
void MacBluetoothReceiver::handleDebugRecorderRequest(const std::shared_ptr<HttpConnection>&,
                                                      const HttpQueryDictionary&, const std::string&,
                                                      const std::string&) {}

void MacBluetoothReceiver::handleDebugTelemetryRequest(const std::shared_ptr<HttpConnection>&,
                                                       const HttpQueryDictionary&, const std::string&,
                                                       const std::string&) {}

void MacBluetoothReceiver::startSilentIdleUpdateScheduler() {}

}  // namespace zovovazi
