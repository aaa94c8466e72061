#pragma once

#include "platform/BluetoothPeripheral.h"

namespace zovovazi {

// The peripheral role on a system without a backend for it: reports "unsupported" once, like a manager
// that found no usable adapter, and does nothing else.
class UnsupportedPeripheralManager final : public PeripheralManager {
  public:
    UnsupportedPeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue);

    PeripheralManagerState state() const override { return PeripheralManagerState::unsupported; }
    void addService(const std::shared_ptr<GattService>&) override {}
    void startAdvertising(const AdvertisementData&) override {}
    void stopAdvertising() override {}
    bool isAdvertising() const override { return false; }
    bool updateValue(const Bytes&, const GattCharacteristic&,
                     const std::vector<std::shared_ptr<BluetoothCentral>>&) override {
        return false;
    }
    void respond(const AttRequest&, AttResult) override {}
};

}  // namespace zovovazi
