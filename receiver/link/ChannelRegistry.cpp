/*
 * Tracks which controller links are alive and derives from that whether the receiver is idle.
 * Activity times in the channel table and in the UDP and HTTP client tables feed
 * pruneStaleChannels, which drops what has gone quiet, rebuilds the snapshot of active device ids
 * and stops the capture after a long enough idle stretch. The approval store turns channel keys
 * into device ids, so binding a channel or revoking a rule also changes the snapshot. Activity is
 * judged from several tables, so dropping a link means clearing its entry in each of them.
 */
#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/Unicode.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// Network channels, the simulator channel, HTTP clients and UDP traffic count as live this long; a time
// exactly this old is still live.
constexpr double kLivenessWindow = 26.0;
// While idle, the capture stops once the last prune that found controllers active is this old.
constexpr double kIdleCaptureStopDelay = 32.0;

// A time later than now gives a negative age and therefore counts as live.
bool isLive(double lastSeen, double now) {
    return now - lastSeen <= kLivenessWindow;
}

}  // namespace

// Creates the entry when it is missing and renews its time when it exists. touchChannelActivity,
// in contrast, leaves an unknown key alone, so late traffic cannot bring back a channel that was
// dropped.
void MacBluetoothReceiver::seedChannelIfNeeded(const std::string& channelKey) {
    channels.activityByChannel[channelKey].lastSeen = services_.clock.uptime();
}

void MacBluetoothReceiver::touchChannelActivity(const std::string& channelKey) {
    const auto entry = channels.activityByChannel.find(channelKey);
    if (entry != channels.activityByChannel.end()) {
        entry->second.lastSeen = services_.clock.uptime();
    }
}

bool MacBluetoothReceiver::hasActivePhysicalDevice() const {
    return hasActivePhysicalDevice(services_.clock.uptime());
}

// A connected central counts however long it has been silent; network links count by age. Callers
// that make several checks pass one time, so that all of them are judged at the same moment.
bool MacBluetoothReceiver::hasActivePhysicalDevice(double now) const {
    if (!bluetooth.connectedCentrals.empty()) {
        return true;
    }
    for (const auto& [key, entry] : channels.activityByChannel) {
        if (key != kSimulatorChannelKey && isLive(entry.lastSeen, now)) {
            return true;
        }
    }
    // UDP has one last-seen time for all endpoints together, so a recent datagram plus a single
    // endpoint outside this host is enough. HTTP clients below carry a time each.
    if (isLive(udp.lastUDPClientSeenTime, now) &&
        std::ranges::any_of(udp.activeUDPClientEndpoints,
                            [&](const auto& client) { return !isLocalHostOrSimulatorIP(client.first); })) {
        return true;
    }
    return std::ranges::any_of(http.activeHTTPClientSeenByIP, [&](const auto& client) {
        return !isLocalHostOrSimulatorIP(client.first) && isLive(client.second, now);
    });
}

// Works through the tables in a fixed order: client tables first, then channels, then the device
// snapshot, then the idle decision, each step relying on what the earlier ones removed.
void MacBluetoothReceiver::pruneStaleChannels() {
    const double now = services_.clock.uptime();
    std::erase_if(http.activeHTTPClientSeenByIP,
                  [now](const auto& client) { return !isLive(client.second, now); });
    ageUnadmittedUDPClients(now);

    // The walk goes over a copy in key order; removals go to the live table.
    const std::map<std::string, ChannelActivityEntry> table = channels.activityByChannel;
    // Keys come in byte order, so "ble:" and "ip:" entries are settled before "sim:loopback" is
    // reached, and its check for a physical device already sees the pruned table.
    for (const auto& [key, entry] : table) {
        if (key.starts_with(kBleChannelPrefix)) {
            // A key whose rest is not a valid identifier is removed like one whose central has
            // disconnected.
            const std::optional<Uuid> central = bleCentralOf(key);
            if (!central || !bluetooth.connectedCentrals.contains(*central)) {
                channels.activityByChannel.erase(key);
            }
        } else if (const std::optional<std::string> address = ipAddressOf(key)) {
            // A quiet channel also takes its address out of both client tables. A channel that is
            // still live goes too once neither table knows its address, but then there is no
            // client left to forget.
            if (!isLive(entry.lastSeen, now)) {
                channels.activityByChannel.erase(key);
                forgetNetworkClient(*address);
            } else if (!udp.activeUDPClientEndpoints.contains(*address) &&
                       !http.activeHTTPClientSeenByIP.contains(*address)) {
                channels.activityByChannel.erase(key);
            }
        } else if (key == kSimulatorChannelKey) {
            // The simulator gives way to a physical device: its channel is removed even when it
            // was used a moment ago.
            if (hasActivePhysicalDevice(now) || !isLive(entry.lastSeen, now)) {
                channels.activityByChannel.erase(key);
            }
        }
    }

    // Several channels bound to one device yield a single id here, and the simulator never appears
    // in the snapshot.
    std::set<std::string> deviceIds;
    for (const auto& [key, entry] : channels.activityByChannel) {
        if (key == kSimulatorChannelKey) {
            continue;
        }
        std::string deviceId = approvalStore_->resolveIdentity(key, "").deviceId;
        if (!deviceId.empty()) {
            deviceIds.insert(std::move(deviceId));
        }
    }
    channels.activeDeviceIdsSnapshot = std::move(deviceIds);

    const bool idle = !hasActivePhysicalDevice(now) &&
                      !channels.activityByChannel.contains(std::string(kSimulatorChannelKey)) &&
                      !isLive(channels.lastMobileActivityTime, now);
    if (idle) {
        if (laserOverlay_->state().isActive && !laserOverlay_->isShowingColorPreview) {
            laserOverlay_->hideLaser(false);
        }
        // If the last active prune ran at uptime 100, a prune at 131 leaves the capture running
        // and one at 132 stops it.
        if (now - channels.lastClientActiveTime >= kIdleCaptureStopDelay) {
            stopContinuousScreenStream(true);
        }
    } else if (published_.isReceiverEnabled && !isMacLockedOrInactive()) {
        // The time stands still while the receiver is disabled or the Mac is locked or inactive,
        // so such periods count towards the idle delay even with controllers present.
        channels.lastClientActiveTime = now;
    }
}

void MacBluetoothReceiver::bindChannelAndMigrateState(const std::string& channelKey,
                                                      const std::string& deviceId,
                                                      const std::string& deviceName) {
    // The store trims and normalises the id in the same way, so the comparison with the derived id
    // below works on the form that is actually bound.
    const std::string id = unicode::normalizeNFC(unicode::trimWhitespaceAndNewlines(deviceId));
    if (id.empty()) {
        return;
    }
    approvalStore_->bindChannel(channelKey, id, deviceName);
    // The next prune lists the announced id.
    const std::string derivedId = channelDerivedDeviceId(channelKey);
    if (derivedId != id) {
        channels.activeDeviceIdsSnapshot.erase(derivedId);
    }
}

// Ends one channel and, with it, the other channels bound to the same device. The simulator has no
// further channels to clear, so it stops after its own entry.
void MacBluetoothReceiver::removeChannelAndDevice(const std::string& channelKey) {
    channels.activityByChannel.erase(channelKey);
    if (const std::optional<std::string> address = ipAddressOf(channelKey)) {
        forgetNetworkClient(*address);
    }
    if (channelKey == kSimulatorChannelKey) {
        return;
    }
    const std::string deviceId = approvalStore_->resolveIdentity(channelKey, "").deviceId;
    if (deviceId.empty()) {
        return;
    }
    channels.activeDeviceIdsSnapshot.erase(deviceId);
    for (const std::string& key : approvalStore_->channels(deviceId)) {
        dropChannel(key);
    }
}

void MacBluetoothReceiver::revokeDeviceRule(const std::string& deviceId, const std::string& name) {
    const std::vector<std::string> keys = channelKeysOfDevice(deviceId);
    approvalStore_->revokeRules(deviceId);
    // The snapshot holds ids as the store returns them, so the id is normalised before the lookup.
    channels.activeDeviceIdsSnapshot.erase(unicode::normalizeNFC(deviceId));
    for (const std::string& key : keys) {
        dropChannel(key);
    }
    // Runs after the channels are dropped, so that the rebuilt snapshot and the idle decision no
    // longer count them.
    pruneStaleChannels();
    setLastAction("Removed rule for " + name, true);
    refreshManagedDevicesMenuNow();
}

void MacBluetoothReceiver::revokeAllDeviceRules() {
    approvalStore_->revokeAllRules();
    forgetAllLinks();
    // With all links forgotten there is nobody to wait for, so the capture ends here instead of
    // after the idle delay.
    stopContinuousScreenStream(true);
    pruneStaleChannels();
    if (published_.isReceiverEnabled) {
        setStatusMessage("Ready for Watch & iPhone", true);
    }
    setLastAction("Cleared all device rules", true);
    refreshManagedDevicesMenuNow();
}

// Returns the bound channels plus the one that may be known just by its derived id, which the
// store does not list.
std::vector<std::string> MacBluetoothReceiver::channelKeysOfDevice(const std::string& deviceId) const {
    const std::string id = unicode::normalizeNFC(deviceId);
    std::vector<std::string> keys = approvalStore_->channels(id);
    // Every channel key has the form "kind:rest" and its derived id "kind-rest", so the channel that is
    // known under this id, if any, has the id's first "-" as its ":".
    const std::size_t dash = id.find('-');
    if (dash == std::string::npos) {
        return keys;
    }
    // Only the first "-" is turned back, because a UUID has more of its own: "sim-loopback" gives
    // "sim:loopback". The store is then asked whether that key still resolves to this id, since a
    // handshake may have bound it to another device.
    std::string derivedKey = id;
    derivedKey[dash] = ':';
    if (std::ranges::find(keys, derivedKey) == keys.end() &&
        approvalStore_->resolveIdentity(derivedKey, "").deviceId == id) {
        keys.push_back(std::move(derivedKey));
    }
    return keys;
}

// Clears the underlying link as well as the activity entry; a central left in the connected set
// would keep hasActivePhysicalDevice true.
void MacBluetoothReceiver::dropChannel(const std::string& channelKey) {
    channels.activityByChannel.erase(channelKey);
    if (const std::optional<Uuid> central = bleCentralOf(channelKey)) {
        bluetooth.connectedCentrals.erase(*central);
    } else if (const std::optional<std::string> address = ipAddressOf(channelKey)) {
        forgetNetworkClient(*address);
    }
}

void MacBluetoothReceiver::forgetAllLinks() {
    bluetooth.connectedCentrals.clear();
    udp.activeUDPClientEndpoints.clear();
    http.activeHTTPClientSeenByIP.clear();
    channels.activityByChannel.clear();
    channels.activeDeviceIdsSnapshot.clear();
    // The idle decision in pruneStaleChannels rests on these two times, so they are reset along
    // with the tables.
    channels.lastMobileActivityTime = kDistantPast;
    channels.lastClientActiveTime = kDistantPast;
}

// One address may be present over UDP and HTTP at once, so both tables are cleared. The channel
// entry is left to the caller.
void MacBluetoothReceiver::forgetNetworkClient(const std::string& address) {
    udp.activeUDPClientEndpoints.erase(address);
    http.activeHTTPClientSeenByIP.erase(address);
}

}  // namespace zovovazi
