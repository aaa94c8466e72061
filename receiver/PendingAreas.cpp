#include "receiver/MacBluetoothReceiver.h"

// Operations of the areas that are still to come. Each does nothing yet, or only what it does while its
// area's objects do not exist, so that the start-up, the enable switch and the handlers already call them in
// their places.
namespace zovovazi {

void MacBluetoothReceiver::startGlobalKeyboardMonitor() {}

void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {}

}  // namespace zovovazi
