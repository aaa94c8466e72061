/*
 * Runs the Bluetooth peripheral side: it publishes a command and an image characteristic,
 * advertises the service, and answers subscriptions, reads and writes. Platform callbacks post the
 * work to the main queue, where the handlers change the shared state. A central is recorded in
 * centralObjectsByID when it first acts, gets its identity and decision from the approval store,
 * and enters connectedCentrals only once allowed, after which it receives the handshake.
 * Unsubscribing takes it out of these records again.
 */
#include <algorithm>

#include "platform/Unicode.h"
#include "receiver/link/BleServiceConstants.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// The budget covers the prefix and the host name together, counted in bytes.
constexpr std::size_t kLocalNameBudgetBytes = 28;
// A central whose channel no handshake has bound yet is answered this long after it subscribed, so that a
// "HELLO:" it writes right after subscribing settles its identity first.
constexpr double kUnboundSubscriptionAnswerDelay = 1.8;

std::string channelKeyOf(const BluetoothCentral& central) {
    return bleChannelKey(central.identifier().text());
}

std::string fallbackNameOf(const BluetoothCentral& central) {
    return bleFallbackName(central.identifier().text());
}

// One value a central wrote: the value of one request, or the parts of a long write joined.
struct WrittenValue {
    std::shared_ptr<BluetoothCentral> central;
    std::size_t offset = 0;
    Bytes bytes;
};

// A long write arrives as several requests of one central whose offsets follow on from each other; their
// parts are one value. Every other request with a value is a value of its own.
std::vector<WrittenValue> joinLongWrites(const std::vector<std::shared_ptr<AttRequest>>& requests) {
    std::vector<WrittenValue> values;
    for (const auto& request : requests) {
        if (!request || !request->central || !request->value) {
            continue;
        }
        const Uuid central = request->central->identifier();
        // The search runs from the back to find this central's newest value, since requests of
        // other centrals may lie in between.
        const auto previous = std::find_if(values.rbegin(), values.rend(), [&](const WrittenValue& value) {
            return value.central->identifier() == central;
        });
        // After a part at offset 0 with 20 bytes, a request at offset 20 is appended; if it brings
        // 18 bytes, the next part must start at 38. Offset 0 is excluded because it begins a new
        // value, and would otherwise match an empty value before it, where 0 + 0 is also 0.
        if (previous != values.rend() && request->offset != 0 &&
            request->offset == previous->offset + previous->bytes.size()) {
            previous->bytes.insert(previous->bytes.end(), request->value->begin(), request->value->end());
        } else {
            values.push_back(WrittenValue{request->central, request->offset, *request->value});
        }
    }
    return values;
}

}  // namespace

// This and the two functions below parse their text once, on the first call, and return a
// reference that stays valid from then on. The text has to remain one that Uuid::parse accepts, as
// the result is dereferenced directly.
const Uuid& serviceUUID() {
    static const Uuid uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    return uuid;
}

const Uuid& commandCharUUID() {
    static const Uuid uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E60");
    return uuid;
}

const Uuid& imageCharUUID() {
    static const Uuid uuid = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E62");
    return uuid;
}

std::string makeBleAdvertisedLocalName(std::string_view hostId, std::string_view hostDisplayName) {
    const std::string prefix = "QV#" + std::string(hostId) + ":";
    // A host id of 4 bytes makes a prefix of 8 and leaves 20 for the name. The comparison keeps
    // the unsigned subtraction from wrapping round when the prefix alone reaches 28 bytes; the
    // budget is then 0.
    const std::size_t budget =
        prefix.size() < kLocalNameBudgetBytes ? kLocalNameBudgetBytes - prefix.size() : 0;
    const std::string name = unicode::utf8Prefix(hostDisplayName, budget);
    return prefix + (name.empty() ? "Mac" : name);
}

std::string MacBluetoothReceiver::bleAdvertisedLocalName() const {
    return makeBleAdvertisedLocalName(identity.hostId, hostDisplayName());
}

AdvertisementData MacBluetoothReceiver::bleAdvertisement() const {
    return AdvertisementData{{serviceUUID()}, bleAdvertisedLocalName()};
}

// The work runs on a later turn of the main queue and is dropped if the receiver has gone by then.
// It gets the receiver as an argument, so a task need not capture it, which could keep it alive.
void MacBluetoothReceiver::scheduleBluetoothTask(std::function<void(MacBluetoothReceiver&)> work) {
    services_.mainQueue.post([weak = weak_from_this(), work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

// ---- State -------------------------------------------------------------------------------------------

void MacBluetoothReceiver::peripheralManagerDidUpdateState() {
    scheduleBluetoothTask([](MacBluetoothReceiver& self) { self.applyBluetoothState(); });
}

void MacBluetoothReceiver::applyBluetoothState() {
    // The state is read when this task runs, so it may be newer than the one that caused the
    // callback.
    PeripheralManager& manager = *bluetooth.peripheralManager;
    if (manager.state() != PeripheralManagerState::poweredOn) {
        setStatusMessage(published_.isReceiverEnabled ? "Turn on Mac Bluetooth" : "Paused — Not Listening",
                         false);
        return;
    }
    // Notifications on this characteristic carry the control lines, reads return the state line
    // and writes bring commands. sendOrQueueBLEControlPacket sends nothing until it exists.
    bluetooth.commandCharacteristic = std::make_shared<GattCharacteristic>(
        GattCharacteristic{commandCharUUID(),
                           characteristic_properties::read | characteristic_properties::writeWithoutResponse |
                               characteristic_properties::write | characteristic_properties::notify,
                           attribute_permissions::readable | attribute_permissions::writeable});
    bluetooth.imageCharacteristic = std::make_shared<GattCharacteristic>(GattCharacteristic{
        imageCharUUID(), characteristic_properties::notify, attribute_permissions::readable});
    auto service = std::make_shared<GattService>();
    service->uuid = serviceUUID();
    service->isPrimary = true;
    service->characteristics = {bluetooth.commandCharacteristic, bluetooth.imageCharacteristic};
    // The service is added before advertising starts, so that a central following the
    // advertisement can find it. It is added while the receiver is paused as well; only the
    // advertising is left out then.
    manager.addService(service);

    if (published_.isReceiverEnabled) {
        manager.startAdvertising(bleAdvertisement());
        setStatusMessage("Ready for Watch & iPhone", false);
        setWatchReady(true, false);
    } else {
        setStatusMessage("Paused — Not Listening", false);
        setWatchReady(false, false);
    }
}

// ---- Subscriptions -----------------------------------------------------------------------------------

void MacBluetoothReceiver::peripheralManagerDidSubscribe(
    const std::shared_ptr<BluetoothCentral>& central,
    const std::shared_ptr<GattCharacteristic>& characteristic) {
    if (!central || !characteristic) {
        return;
    }
    // The captured shared pointers keep both objects alive until the task runs.
    scheduleBluetoothTask([central, characteristic](MacBluetoothReceiver& self) {
        self.handleSubscription(central, characteristic);
    });
}

void MacBluetoothReceiver::handleSubscription(const std::shared_ptr<BluetoothCentral>& central,
                                              const std::shared_ptr<GattCharacteristic>& characteristic) {
    if (!published_.isReceiverEnabled) {
        return;
    }
    PeripheralManager& manager = *bluetooth.peripheralManager;
    // Advertising is taken up again if it has stopped, so that further devices can still find this
    // computer.
    if (manager.state() == PeripheralManagerState::poweredOn && !manager.isAdvertising()) {
        manager.startAdvertising(bleAdvertisement());
    }
    const Uuid id = central->identifier();
    // Recorded before any decision, because the control queue looks its recipients up here and a
    // refusal has to reach the central too.
    bluetooth.centralObjectsByID[id] = central;
    const std::string channelKey = channelKeyOf(*central);
    const ResolvedIdentity device = resolveCentral(*central);

    // Both must hold: the channel is bound to a device id, and the store still lists that device.
    // A channel bound to a device no longer listed is treated as unknown.
    const bool isKnownDevice =
        approvalStore_->channelToDeviceId().contains(channelKey) &&
        std::ranges::any_of(approvalStore_->managedDevices(),
                            [&](const MacManagedDeviceItem& item) { return item.id == device.deviceId; });
    if (!isKnownDevice) {
        // A central may subscribe to both characteristics; only the command one schedules the
        // delayed answer, so that the pair does not cause two.
        if (characteristic->uuid != commandCharUUID()) {
            return;
        }
        bluetooth.unboundSubscriptionAnswers.add(services_.mainQueue.postAfter(
            kUnboundSubscriptionAnswerDelay, [weak = weak_from_this(), central] {
                if (const auto self = weak.lock()) {
                    self->answerUnboundSubscription(central);
                }
            }));
        return;
    }

    switch (approvalStore_->evaluateAndPromptIfNeeded(device.deviceId, device.deviceName)) {
        case MacDeviceAuthDecision::denied:
            sendUTF8ToCentral("AUTH:DENIED", central);
            return;
        // The central hears the outcome once the user's choice reaches handleApprovalDecision.
        case MacDeviceAuthDecision::pending:
            return;
        case MacDeviceAuthDecision::allowed:
            break;
    }
    admitCentral(*central);
    setStatusMessage(device.deviceName + " Connected", false);
    setScreenRecordingPermission(services_.permissions.hasScreenCaptureAccess(), false);
    pruneStaleChannels();
    sendBLEHandshake(central);
    // A subscriber to images gets a fresh slide image, and one to the command characteristic a
    // fresh presentation state.
    if (characteristic->uuid == imageCharUUID()) {
        captureLatestSlideSnapshot(true, false);
    } else {
        pollPresentationState(true);
    }
}

void MacBluetoothReceiver::answerUnboundSubscription(const std::shared_ptr<BluetoothCentral>& central) {
    const Uuid id = central->identifier();
    const std::string channelKey = channelKeyOf(*central);
    // A handshake write in the meantime has answered already.
    if (!bluetooth.centralObjectsByID.contains(id) || bluetooth.connectedCentrals.contains(id) ||
        approvalStore_->channelToDeviceId().contains(channelKey)) {
        return;
    }
    const ResolvedIdentity device = resolveCentral(*central);
    if (!answerUnlessAllowed(central,
                             approvalStore_->evaluateAndPromptIfNeeded(device.deviceId, device.deviceName))) {
        return;
    }
    admitCentral(*central);
    greetAdmittedCentral(central);
}

// Returns true only for an allowed decision and sends nothing then; otherwise it has already told
// the central, so the caller just stops.
bool MacBluetoothReceiver::answerUnlessAllowed(const std::shared_ptr<BluetoothCentral>& central,
                                               MacDeviceAuthDecision decision) {
    switch (decision) {
        case MacDeviceAuthDecision::pending:
            sendUTF8ToCentral("AUTH:PENDING", central);
            return false;
        case MacDeviceAuthDecision::denied:
            sendUTF8ToCentral("AUTH:DENIED", central);
            return false;
        case MacDeviceAuthDecision::allowed:
            return true;
    }
    return false;
}

void MacBluetoothReceiver::peripheralManagerDidUnsubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                                           const std::shared_ptr<GattCharacteristic>&) {
    if (!central) {
        return;
    }
    scheduleBluetoothTask([central](MacBluetoothReceiver& self) { self.handleUnsubscription(central); });
}

// The callback does not pass on which characteristic was left, so giving up either one ends the
// central's admission and its channel.
void MacBluetoothReceiver::handleUnsubscription(const std::shared_ptr<BluetoothCentral>& central) {
    const Uuid id = central->identifier();
    bluetooth.connectedCentrals.erase(id);
    bluetooth.centralObjectsByID.erase(id);
    // Without this, a read at a larger offset after a reconnect could continue a reply from the
    // earlier connection.
    bluetooth.readReplyByCentral.erase(id);
    channels.activityByChannel.erase(channelKeyOf(*central));
    // The times go back to the distant past and the stream stops only when this was the last
    // active device; a phone on another link keeps its stream and laser.
    if (!hasActivePhysicalDevice() && channels.activityByChannel.empty()) {
        channels.lastMobileActivityTime = kDistantPast;
        channels.lastClientActiveTime = kDistantPast;
        capture.lastHTTPPreviewServedTime = kDistantPast;
        stopContinuousScreenStream(true);
        laserOverlay_->hideLaser(false);
        if (published_.isReceiverEnabled) {
            setStatusMessage("Ready for Watch & iPhone", false);
        }
    }
    pruneStaleChannels();
}

// ---- Transmit queue ----------------------------------------------------------------------------------

void MacBluetoothReceiver::peripheralManagerIsReadyToUpdateSubscribers() {
    scheduleBluetoothTask([](MacBluetoothReceiver& self) { self.drainBLEImagePackets(); });
}

// ---- Reads -------------------------------------------------------------------------------------------

void MacBluetoothReceiver::peripheralManagerDidReceiveRead(const std::shared_ptr<AttRequest>& request) {
    if (!request || !request->central) {
        return;
    }
    scheduleBluetoothTask([request](MacBluetoothReceiver& self) { self.handleReadRequest(request); });
}

// Each path through here ends in a response, because the central waits for one. An allowed read
// also admits the central, just as a subscription or a write does.
void MacBluetoothReceiver::handleReadRequest(const std::shared_ptr<AttRequest>& request) {
    PeripheralManager& manager = *bluetooth.peripheralManager;
    if (!published_.isReceiverEnabled) {
        manager.respond(*request, AttResult::readNotPermitted);
        return;
    }
    const std::shared_ptr<BluetoothCentral>& central = request->central;
    const Uuid id = central->identifier();
    bluetooth.centralObjectsByID[id] = central;

    // A read at a larger offset fetches the rest of the value that the read at offset 0 returned, so the
    // central never gets the start of one state line and the end of another.
    const auto earlier = bluetooth.readReplyByCentral.find(id);
    Bytes reply;
    // When the offset is not 0 but no earlier reply is kept, the reply is built anew as for a
    // first read.
    if (request->offset != 0 && earlier != bluetooth.readReplyByCentral.end()) {
        reply = earlier->second;
    } else {
        const ResolvedIdentity device = resolveCentral(*central);
        switch (approvalStore_->evaluateAndPromptIfNeeded(device.deviceId, device.deviceName)) {
            case MacDeviceAuthDecision::pending:
                reply = bytesOf("AUTH:PENDING");
                break;
            case MacDeviceAuthDecision::denied:
                reply = bytesOf("AUTH:DENIED");
                break;
            case MacDeviceAuthDecision::allowed:
                admitCentral(*central);
                setScreenRecordingPermission(services_.permissions.hasScreenCaptureAccess(), false);
                pruneStaleChannels();
                reply = bytesOf(stateLine());
                break;
        }
        // Only a read from the start sets the kept reply. Storing one built for a larger offset
        // would make later parts continue a value whose beginning the central never received.
        if (request->offset == 0) {
            bluetooth.readReplyByCentral[id] = reply;
        }
    }

    // An offset equal to the size is valid and gives an empty value, which tells the central that
    // it has everything. For a reply of 50 bytes, offset 20 returns the last 30, 50 returns none
    // and 51 is refused. The check also keeps the range below within the reply.
    if (request->offset > reply.size()) {
        manager.respond(*request, AttResult::invalidOffset);
        return;
    }
    // The platform sends what fits the link; the central reads on from a larger offset.
    request->value = Bytes(reply.begin() + static_cast<std::ptrdiff_t>(request->offset), reply.end());
    manager.respond(*request, AttResult::success);
}

// ---- Writes ------------------------------------------------------------------------------------------

void MacBluetoothReceiver::peripheralManagerDidReceiveWrite(
    const std::vector<std::shared_ptr<AttRequest>>& requests) {
    if (requests.empty()) {
        return;
    }
    // Parts are joined before decoding, since a long write can split a character of several bytes
    // between two requests, and neither half would be valid UTF-8 alone.
    for (const WrittenValue& value : joinLongWrites(requests)) {
        const std::optional<std::string> text = unicode::decodeUtf8(
            std::string_view(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size()));
        if (!text) {
            continue;
        }
        // The central is not null here, because joinLongWrites leaves out requests without one;
        // the handler relies on that.
        scheduleBluetoothTask([central = value.central,
                               line = unicode::trimWhitespaceAndNewlines(*text)](MacBluetoothReceiver& self) {
            self.handleIncomingBLEWrite(central, line);
        });
    }
    // Every request is answered with success, also one without a value or with a value that is not text.
    for (const auto& request : requests) {
        if (request) {
            // Success only says that the write arrived. Whether the device is allowed is told
            // separately, by an AUTH: line on the command characteristic.
            bluetooth.peripheralManager->respond(*request, AttResult::success);
        }
    }
}

void MacBluetoothReceiver::handleIncomingBLEWrite(const std::shared_ptr<BluetoothCentral>& central,
                                                  const std::string& text) {
    const Uuid id = central->identifier();
    bluetooth.centralObjectsByID[id] = central;
    const LinkLine line = classifyLinkLine(text, LinkTransport::ble);
    // Handled before any binding or approval, so a device can ask which host this is without
    // raising a prompt. While the receiver is disabled or the computer is locked, the query gets
    // no reply.
    if (line.kind == LinkLineKind::hostQuery) {
        if (published_.isReceiverEnabled && !isMacLockedOrInactive()) {
            sendUTF8ToCentral(hostBeaconPayload(), central);
        }
        return;
    }

    const std::string channelKey = channelKeyOf(*central);
    // Binding precedes resolveCentral below, so that the decision and any prompt concern the
    // device this line announced and not the earlier holder of the channel.
    if (line.identity) {
        bindChannelAndMigrateState(channelKey, line.identity->deviceId, line.identity->deviceName);
    }
    // Returns before the approval check, so that an app that is closing can't bring up a prompt.
    if (line.kind == LinkLineKind::appClosed) {
        bluetooth.connectedCentrals.erase(id);
        handleIncomingWatchPacket(text, channelKey);
        return;
    }

    const ResolvedIdentity device = resolveCentral(*central);
    const MacDeviceAuthDecision decision =
        approvalStore_->evaluateAndPromptIfNeeded(device.deviceId, device.deviceName);
    if (decision != MacDeviceAuthDecision::allowed) {
        // A write that is not allowed also ends the central's admission and its live channel: a device that
        // waits for the user, as after announcing another id, gets no slide state either.
        bluetooth.connectedCentrals.erase(id);
        channels.activityByChannel.erase(channelKey);
    }
    if (!answerUnlessAllowed(central, decision)) {
        return;
    }
    // A central that is in already only refreshes its channel; a new one, and any handshake, get the
    // handshake.
    const bool isHello = line.kind == LinkLineKind::hello;
    // For example, a slide command from an admitted central only seeds its channel, while a
    // repeated "HELLO:" from the same central is greeted again in full.
    if (bluetooth.connectedCentrals.contains(id) && !isHello) {
        seedChannelIfNeeded(channelKey);
    } else {
        admitCentral(*central);
        setStatusMessage(device.deviceName + " Connected", false);
        greetAdmittedCentral(central);
    }
    // A hello is used up by the greeting. Any other line is still carried out after it, so the
    // command that got a new central admitted is not lost.
    if (!isHello) {
        handleIncomingWatchPacket(text, channelKey);
    }
}

// The channel key finds the device a handshake has bound; the fallback name is made from the
// central's own identifier.
ResolvedIdentity MacBluetoothReceiver::resolveCentral(const BluetoothCentral& central) const {
    return approvalStore_->resolveIdentity(channelKeyOf(central), fallbackNameOf(central));
}

// Does not check the approval itself: callers must hold an allowed decision. It marks the central
// as admitted, seeds its channel and notes the time of activity, which belong together.
void MacBluetoothReceiver::admitCentral(const BluetoothCentral& central) {
    bluetooth.connectedCentrals.insert(central.identifier());
    seedChannelIfNeeded(channelKeyOf(central));
    channels.lastMobileActivityTime = services_.clock.uptime();
}

// Expects admitCentral to have run, so that the channel exists before stale ones are pruned. The
// handshake goes out before the forced poll and snapshot, so the central learns of its admission
// before new slide data follows.
void MacBluetoothReceiver::greetAdmittedCentral(const std::shared_ptr<BluetoothCentral>& central) {
    pruneStaleChannels();
    sendBLEHandshake(central);
    pollPresentationState(true);
    captureLatestSlideSnapshot(true, false);
}

void MacBluetoothReceiver::sendBLEHandshake(const std::shared_ptr<BluetoothCentral>& central) {
    sendUTF8ToCentral(hostBeaconPayload(), central);
    sendUTF8ToCentral(protoBeaconPayload(), central);
    // If this line has to wait, it replaces an AUTH:PENDING or AUTH:DENIED still queued for the
    // same central, since all three share one tag; an outdated answer thus can't arrive after it.
    sendUTF8ToCentral("AUTH:OK", central);
}

}  // namespace zovovazi
