#include "receiver/MacBluetoothReceiver.h"

// Operations of the areas that are still to come. Each does nothing yet, or only what it does while its
// area's objects do not exist, so that the start-up, the enable switch and the handlers already call them in
// their places.
namespace zovovazi {

void MacBluetoothReceiver::startGlobalKeyboardMonitor() {}

void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {}

// Without the recorder and the telemetry their routes have nothing to answer: the connection closes.
void MacBluetoothReceiver::handleDebugRecorderRequest(const std::shared_ptr<HttpConnection>&,
                                                      const HttpQueryDictionary&, const std::string&,
                                                      const std::string&) {}

void MacBluetoothReceiver::handleDebugTelemetryRequest(const std::shared_ptr<HttpConnection>&,
                                                       const HttpQueryDictionary&, const std::string&,
                                                       const std::string&) {}

void MacBluetoothReceiver::startSilentIdleUpdateScheduler() {}

void MacBluetoothReceiver::checkForUpdates() {}

void MacBluetoothReceiver::installPendingUpdateOneClick() {}

void MacBluetoothReceiver::installToApplicationsAndRelaunch() {}

}  // namespace zovovazi
