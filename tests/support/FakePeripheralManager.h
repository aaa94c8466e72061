#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/BluetoothPeripheral.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// A central driven by the test. It keeps the texts of the notifications addressed to it.
class FakeCentral final : public BluetoothCentral {
  public:
    FakeCentral(Uuid identifier, std::size_t maximumUpdateValueLength)
        : updateLength(maximumUpdateValueLength), identifier_(identifier) {}

    Uuid identifier() const override { return identifier_; }
    std::size_t maximumUpdateValueLength() const override { return updateLength; }

    // The notifications received since the last call, oldest first.
    std::vector<std::string> takeLines() { return std::exchange(received, {}); }

    std::size_t updateLength;
    std::vector<std::string> received;

  private:
    Uuid identifier_;
};

// A peripheral manager driven by the test. The test makes centrals subscribe, unsubscribe, read and write,
// switches Bluetooth on and off and fills or frees the transmit queue; every event reaches the delegate on
// the main queue, as on the platform. The fake records what the receiver asks of it.
class FakePeripheralManager final : public PeripheralManager {
  public:
    // One updateValue call.
    struct Update {
        std::string text;
        Uuid characteristic;
        std::vector<Uuid> centrals;  // as addressed, in order
        bool accepted = false;
    };

    // One answer to a request, with the request's value at the time of the answer.
    struct Response {
        const AttRequest* request = nullptr;
        AttResult result = AttResult::success;
        std::optional<Bytes> value;
    };

    // One write of a batch.
    struct WritePart {
        std::shared_ptr<BluetoothCentral> central;
        std::optional<Bytes> value;
        std::size_t offset = 0;
    };

    FakePeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue, EventLog* log);

    PeripheralManagerState state() const override { return state_; }
    void addService(const std::shared_ptr<GattService>& service) override;
    void startAdvertising(const AdvertisementData& advertisement) override;
    void stopAdvertising() override;
    bool isAdvertising() const override { return advertising_; }
    bool updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                     const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) override;
    void respond(const AttRequest& request, AttResult result) override;

    // Moves to a new state and tells the delegate. Leaving powered on drops the services and their
    // subscriptions and stops advertising, as the platform does.
    void changeState(PeripheralManagerState state);

    // A central with the next identifier of a fixed series, so that runs are repeatable.
    std::shared_ptr<FakeCentral> addCentral(std::size_t maximumUpdateValueLength = 182);

    // The characteristic of that UUID in the services added since the last power-on, if any.
    std::shared_ptr<GattCharacteristic> characteristic(const Uuid& uuid) const;

    // Subscription changes; false (and no event) when the characteristic does not exist or nothing changes.
    bool subscribe(const std::shared_ptr<BluetoothCentral>& central, const Uuid& characteristic);
    bool unsubscribe(const std::shared_ptr<BluetoothCentral>& central, const Uuid& characteristic);
    bool isSubscribed(const BluetoothCentral& central, const Uuid& characteristic) const;

    // A read of the characteristic; the receiver sets the request's value and answers it. None when the
    // characteristic does not exist.
    std::shared_ptr<AttRequest> read(const std::shared_ptr<BluetoothCentral>& central,
                                     const Uuid& characteristic, std::size_t offset = 0);
    // One batch of writes on the characteristic, delivered in one callback; also an empty batch.
    std::vector<std::shared_ptr<AttRequest>> write(const Uuid& characteristic, std::vector<WritePart> parts);
    std::shared_ptr<AttRequest> writeText(const std::shared_ptr<BluetoothCentral>& central,
                                          const Uuid& characteristic, const std::string& text);

    // The transmit queue has room again: the delegate hears that it may update its subscribers.
    void becomeReady();

    // The answers the request got, in order.
    std::vector<Response> responsesTo(const AttRequest& request) const;

    // While true, updateValue refuses every value.
    bool transmitQueueFull = false;
    // When set, the transmit queue is full after this many more accepted values.
    std::optional<std::size_t> roomLeft;

    std::vector<std::shared_ptr<GattService>> services;
    std::vector<AdvertisementData> advertisements;  // every startAdvertising call
    int stopAdvertisingCalls = 0;
    std::vector<Update> updates;
    // Told of every updateValue call as it is made, when set.
    std::function<void(const Update&)> onUpdate;
    std::vector<Response> responses;

  private:
    void notify(std::function<void(PeripheralManagerDelegate&)> event);

    std::weak_ptr<PeripheralManagerDelegate> delegate_;
    MainQueue& queue_;
    EventLog* log_;
    PeripheralManagerState state_ = PeripheralManagerState::unknown;
    bool advertising_ = false;
    std::set<std::pair<Uuid, const GattCharacteristic*>> subscriptions_;
    std::uint32_t centralsMade_ = 0;
    // Every request made, kept so that each answer names a request of its own.
    std::vector<std::shared_ptr<AttRequest>> requests_;
};

}  // namespace zovovazi::testing
