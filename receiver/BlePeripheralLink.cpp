/*
 * Sets up the receiver's Bluetooth side once the peripheral manager reports that it is powered on.
 * It builds the two characteristics, puts them into one primary service, adds that and only then
 * advertises it. The receiver and the service share the same characteristic objects.
 */
#include "platform/Unicode.h"
#include "receiver/BleServiceConstants.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr std::size_t kLocalNameBudgetBytes = 28;

}  // namespace

const Uuid& serviceUUID() {
    // Made on the first call and kept, so the reference stays valid. The parse result is used
    // unchecked, so the literal must be a well-formed UUID.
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

std::string MacBluetoothReceiver::bleAdvertisedLocalName() const {
    const std::string prefix = "QV#" + identity.hostId + ":";
    // With a host id of six bytes the prefix takes 10 and leaves 18 for the name. The comparison
    // keeps the unsigned subtraction from wrapping round to a huge budget.
    const std::size_t budget =
        prefix.size() < kLocalNameBudgetBytes ? kLocalNameBudgetBytes - prefix.size() : 0;
    const std::string name = unicode::utf8Prefix(hostDisplayName(), budget);
    return prefix + (name.empty() ? "Mac" : name);
}

AdvertisementData MacBluetoothReceiver::bleAdvertisement() const {
    return AdvertisementData{{serviceUUID()}, bleAdvertisedLocalName()};
}

void MacBluetoothReceiver::peripheralManagerDidUpdateState() {
    PeripheralManager& manager = *bluetooth.peripheralManager;
    if (manager.state() != PeripheralManagerState::poweredOn) {
        setStatusMessage(published_.isReceiverEnabled ? "Turn on Mac Bluetooth" : "Paused — Not Listening",
                         false);
        return;
    }
    bluetooth.commandCharacteristic = std::make_shared<GattCharacteristic>(
        GattCharacteristic{commandCharUUID(),
                           characteristic_properties::read | characteristic_properties::writeWithoutResponse |
                               characteristic_properties::write | characteristic_properties::notify,
                           attribute_permissions::readable | attribute_permissions::writeable});
    // Clients get images by notification only; they can neither read nor write this
    // characteristic.
    bluetooth.imageCharacteristic = std::make_shared<GattCharacteristic>(GattCharacteristic{
        imageCharUUID(), characteristic_properties::notify, attribute_permissions::readable});
    auto service = std::make_shared<GattService>();
    service->uuid = serviceUUID();
    service->isPrimary = true;
    service->characteristics = {bluetooth.commandCharacteristic, bluetooth.imageCharacteristic};
    manager.addService(service);

    // The service is added even while paused, so setReceiverEnabled later only has to start
    // advertising.
    if (published_.isReceiverEnabled) {
        manager.startAdvertising(bleAdvertisement());
        setStatusMessage("Ready for Watch & iPhone", false);
        setWatchReady(true, false);
    } else {
        setStatusMessage("Paused — Not Listening", false);
        setWatchReady(false, false);
    }
}

}  // namespace zovovazi
