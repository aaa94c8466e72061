/*
 * Gives the receiver its identity on the network: a stored host id, a display name and the local
 * IPv4 address, announced through a Bonjour record and the beacon lines. The id has to be loaded
 * before the record is published, because the record's name and text values contain it.
 */
#include <algorithm>

#include "platform/Unicode.h"
#include "platform/Uuid.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

// A stored id is accepted only at exactly six characters; anything else is replaced and the
// replacement stored.
void MacBluetoothReceiver::loadOrCreateHostId() {
    const Lookup<std::string> stored = services_.defaults.string(kHostIdDefaultsKey);
    if (stored.found() && unicode::characterCount(stored.value) == 6) {
        identity.hostId = stored.value;
        return;
    }
    std::string fresh = Uuid::random().text();
    std::erase(fresh, '-');
    identity.hostId = unicode::lowercased(fresh).substr(0, 6);
    services_.defaults.setString(kHostIdDefaultsKey, identity.hostId);
}

std::string MacBluetoothReceiver::hostDisplayName() const {
    return makeHostDisplayName(services_.hostNetwork.computerName().value_or(""));
}

std::optional<std::string> MacBluetoothReceiver::detectLocalIPAddress() const {
    const HostNetwork& network = services_.hostNetwork;
    return selectLocalIPv4Address(network.ipv4InterfaceAddresses(), network.defaultRouteInterface());
}

void MacBluetoothReceiver::startBonjourAdvertiser() {
    // The old record goes before the enabled check, so calling this on a disabled receiver simply
    // ends the advertising.
    identity.bonjourService.reset();
    if (!published_.isReceiverEnabled) {
        return;
    }
    // When detection fails, the last known address stays in use.
    if (const std::optional<std::string> detected = detectLocalIPAddress(); detected && !detected->empty()) {
        identity.localIPAddress = *detected;
    }
    DnsServiceRecord record;
    record.domain = "local.";
    record.type = "_zovovazi._udp.";
    record.name = "Zovovazi-" + identity.hostId;
    record.port = kControllerUdpPort;
    record.txt = {
        {"id", identity.hostId},
        {"name", hostDisplayName()},
        {"ip", identity.localIPAddress},
        {"plat", "MAC"},
        {"proto", std::to_string(kControllerProtocolVersion)},
    };
    record.includePeerToPeer = false;
    // A record that cannot be published leaves everything else working.
    identity.bonjourService = services_.dnsServicePublisher.publish(record);
}

// Does nothing when the address is unknown or unchanged, which avoids publishing the record again
// without need.
void MacBluetoothReceiver::refreshLocalIPAddress() {
    const std::optional<std::string> detected = detectLocalIPAddress();
    if (!detected || detected->empty() || *detected == identity.localIPAddress) {
        return;
    }
    identity.localIPAddress = *detected;
    // The record's "ip" value must never be stale.
    if (published_.isReceiverEnabled) {
        startBonjourAdvertiser();
    }
}

// Uses the address as last stored and does not detect it anew.
std::string MacBluetoothReceiver::hostBeaconPayload() const {
    return makeHostBeaconPayload(identity.hostId, hostDisplayName(), identity.localIPAddress);
}

std::string MacBluetoothReceiver::protoBeaconPayload() const {
    return makeProtoBeaconPayload(currentMacBuildVersion(services_.bundleInfo));
}

}  // namespace zovovazi
