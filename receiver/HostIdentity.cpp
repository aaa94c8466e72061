/*
 * Settles the id and the local address by which the receiver makes itself known, and builds its
 * beacon payloads from them.
 */
#include <algorithm>

#include "platform/Unicode.h"
#include "platform/Uuid.h"
#include "receiver/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

void MacBluetoothReceiver::loadOrCreateHostId() {
    const Lookup<std::string> stored = services_.defaults.string(kHostIdDefaultsKey);
    // A stored id of any other length is replaced by a new one, which is saved so that the next
    // start finds it.
    if (stored.found() && unicode::characterCount(stored.value) == 6) {
        identity.hostId = stored.value;
        return;
    }
    std::string fresh = Uuid::random().text();
    std::erase(fresh, '-');
    identity.hostId = unicode::lowercased(fresh).substr(0, 6);
    services_.defaults.setString(kHostIdDefaultsKey, identity.hostId);
}

void MacBluetoothReceiver::refreshLocalIPAddress() {
    const std::optional<std::string> detected = detectLocalIPAddress();
    // A failed detection keeps the last known address. While paused a new one is only stored, and
    // setReceiverEnabled starts the advertiser later.
    if (!detected || detected->empty() || *detected == identity.localIPAddress) {
        return;
    }
    identity.localIPAddress = *detected;
    // The record's "ip" value must never be stale.
    if (published_.isReceiverEnabled) {
        startBonjourAdvertiser();
    }
}

std::string MacBluetoothReceiver::hostBeaconPayload() const {
    return makeHostBeaconPayload(identity.hostId, hostDisplayName(), identity.localIPAddress);
}

std::string MacBluetoothReceiver::protoBeaconPayload() const {
    return makeProtoBeaconPayload(currentMacBuildVersion(services_.bundleInfo));
}

}  // namespace zovovazi
