#pragma once

#include <memory>
#include <vector>

#include "platform/BluetoothPeripheral.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// A peripheral manager driven by the test: it changes state when told and records what the receiver asks.
class FakePeripheralManager final : public PeripheralManager {
  public:
    FakePeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue, EventLog* log);

    PeripheralManagerState state() const override { return state_; }
    void addService(const std::shared_ptr<GattService>& service) override;
    void startAdvertising(const AdvertisementData& advertisement) override;
    void stopAdvertising() override;
    bool isAdvertising() const override { return advertising_; }
    bool updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                     const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) override;
    void respond(const AttRequest& request, AttResult result) override;

    // Moves to a new state and tells the delegate on the main queue, as the platform does. Powering off
    // drops the services and stops advertising.
    void changeState(PeripheralManagerState state);

    std::vector<std::shared_ptr<GattService>> services;
    std::vector<AdvertisementData> advertisements;  // every startAdvertising call
    int stopAdvertisingCalls = 0;

  private:
    std::weak_ptr<PeripheralManagerDelegate> delegate_;
    MainQueue& queue_;
    EventLog* log_;
    PeripheralManagerState state_ = PeripheralManagerState::unknown;
    bool advertising_ = false;
};

}  // namespace zovovazi::testing
