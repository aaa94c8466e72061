#include "control/StateLines.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

bool MacBluetoothReceiver::effectiveScreenSharingAvailable() const {
    return published_.isScreenSharingEnabled && effectiveHasScreenRecordingPermission();
}

std::string MacBluetoothReceiver::stateLine() const {
    return makeStateLine(effectiveCurrentSlide(), effectiveTotalSlides(), effectiveActiveAppName(),
                         identity.localIPAddress, effectiveScreenSharingAvailable());
}

}  // namespace zovovazi
