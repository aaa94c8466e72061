#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/BluetoothPeripheral.h"

namespace zovovazi {

class BluezPeripheral;

// The peripheral role through BlueZ on the system D-Bus. The added services form one application object tree
// (org.freedesktop.DBus.ObjectManager at its root, an org.bluez.GattService1 per service and an
// org.bluez.GattCharacteristic1 per characteristic) registered with the adapter's GattManager1; the
// advertisement is an org.bluez.LEAdvertisement1 object registered with its LEAdvertisingManager1.
//
// The state follows BlueZ on the bus, its adapters and their Powered property. A central is a device object
// of the adapter. BlueZ turns notifications on once for all of its clients and sends a value to every device
// that asked for them, so every connected device of the adapter counts as subscribed while notifications are
// on, and a value for only some of them is refused until the others have left.
//
// Main thread only, once the Qt application exists.
class BluezPeripheralManager final : public PeripheralManager {
  public:
    // Connects to the system bus, or to the bus at busAddress when that is not empty.
    BluezPeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue,
                           const std::string& busAddress = {});
    ~BluezPeripheralManager() override;
    BluezPeripheralManager(const BluezPeripheralManager&) = delete;
    BluezPeripheralManager& operator=(const BluezPeripheralManager&) = delete;

    PeripheralManagerState state() const override;
    void addService(const std::shared_ptr<GattService>& service) override;
    void startAdvertising(const AdvertisementData& advertisement) override;
    void stopAdvertising() override;
    bool isAdvertising() const override;
    bool updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                     const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) override;
    void respond(const AttRequest& request, AttResult result) override;

    // Whether this process can connect to the system bus.
    static bool isSystemBusReachable();

    // The identifier of the central that BlueZ names by this device object path: a name-based UUID, so the
    // same path always gives the same identifier.
    static Uuid centralIdentifier(std::string_view devicePath);

  private:
    std::unique_ptr<BluezPeripheral> d_;
};

}  // namespace zovovazi
