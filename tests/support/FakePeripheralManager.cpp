#include "tests/support/FakePeripheralManager.h"

namespace zovovazi::testing {

FakePeripheralManager::FakePeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate,
                                             MainQueue& queue, EventLog* log)
    : delegate_(std::move(delegate)), queue_(queue), log_(log) {
    if (log_ != nullptr) {
        log_->add("peripheral.create");
    }
}

void FakePeripheralManager::addService(const std::shared_ptr<GattService>& service) {
    services.push_back(service);
}

void FakePeripheralManager::startAdvertising(const AdvertisementData& advertisement) {
    advertisements.push_back(advertisement);
    advertising_ = state_ == PeripheralManagerState::poweredOn;
}

void FakePeripheralManager::stopAdvertising() {
    ++stopAdvertisingCalls;
    advertising_ = false;
}

bool FakePeripheralManager::updateValue(const Bytes&, const GattCharacteristic&,
                                        const std::vector<std::shared_ptr<BluetoothCentral>>&) {
    return true;
}

void FakePeripheralManager::respond(const AttRequest&, AttResult) {}

void FakePeripheralManager::changeState(PeripheralManagerState state) {
    state_ = state;
    if (state != PeripheralManagerState::poweredOn) {
        services.clear();
        advertising_ = false;
    }
    queue_.post([delegate = delegate_] {
        if (const auto strong = delegate.lock()) {
            strong->peripheralManagerDidUpdateState();
        }
    });
}

}  // namespace zovovazi::testing
