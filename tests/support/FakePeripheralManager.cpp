/*
 * Plays the Bluetooth side of a peripheral for tests. What the receiver asks for is recorded at
 * once in public lists, while events the test causes change the state here first and reach the
 * delegate through a task on the main queue. Subscriptions, reads and writes look up their
 * characteristic among the added services and do nothing without a match. Values pass through
 * updateValue(), which refuses them once the transmit queue is full, until becomeReady() opens it
 * again.
 */
#include "tests/support/FakePeripheralManager.h"

#include <algorithm>
#include <array>
#include <iterator>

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
    // The request is recorded even when it cannot take effect: outside powered on, advertising
    // stays off, and a later power-on does not start it by itself.
    advertising_ = state_ == PeripheralManagerState::poweredOn;
}

void FakePeripheralManager::stopAdvertising() {
    ++stopAdvertisingCalls;
    advertising_ = false;
}

bool FakePeripheralManager::updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                                        const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) {
    // The queue fills on the call after the last accepted one: with roomLeft at 2, two values
    // bring it to 0, and the third sets the flag and is refused. Without the reset, the 0 would
    // fill the queue again right after becomeReady().
    if (roomLeft && *roomLeft == 0) {
        transmitQueueFull = true;
        roomLeft.reset();
    }
    Update update{textOf(value), characteristic.uuid, {}, !transmitQueueFull};
    if (update.accepted && roomLeft) {
        --*roomLeft;
    }
    for (const auto& central : centrals) {
        update.centrals.push_back(central->identifier());
        if (const auto fake = std::dynamic_pointer_cast<FakeCentral>(central); fake && update.accepted) {
            fake->received.push_back(update.text);
        }
    }
    if (onUpdate) {
        onUpdate(update);
    }
    updates.push_back(std::move(update));
    return updates.back().accepted;
}

void FakePeripheralManager::respond(const AttRequest& request, AttResult result) {
    responses.push_back(Response{&request, result, request.value});
}

void FakePeripheralManager::changeState(PeripheralManagerState state) {
    state_ = state;
    if (state != PeripheralManagerState::poweredOn) {
        services.clear();
        // Cleared together with the services, because the entries hold bare characteristic
        // addresses that a later characteristic could reuse.
        subscriptions_.clear();
        advertising_ = false;
    }
    notify([](PeripheralManagerDelegate& delegate) { delegate.peripheralManagerDidUpdateState(); });
}

std::shared_ptr<FakeCentral> FakePeripheralManager::addCentral(std::size_t maximumUpdateValueLength) {
    ++centralsMade_;
    // The listed bytes are fixed, and the loop writes the counter into the last four, highest byte
    // first: the first central ends in 00 00 00 01, the 258th in 00 00 01 02.
    std::array<std::uint8_t, 16> bytes = {0xC0, 0xDE, 0, 0, 0, 0, 0x40, 0, 0x80};
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(centralsMade_ >> (8 * i));
    }
    return std::make_shared<FakeCentral>(Uuid(bytes), maximumUpdateValueLength);
}

std::shared_ptr<GattCharacteristic> FakePeripheralManager::characteristic(const Uuid& uuid) const {
    for (const auto& service : services) {
        for (const auto& candidate : service->characteristics) {
            if (candidate->uuid == uuid) {
                return candidate;
            }
        }
    }
    return nullptr;
}

bool FakePeripheralManager::subscribe(const std::shared_ptr<BluetoothCentral>& central, const Uuid& uuid) {
    const std::shared_ptr<GattCharacteristic> target = characteristic(uuid);
    // The key pairs the central's identifier with the characteristic, so two central objects with
    // equal identifiers count as one subscriber.
    if (!target || !subscriptions_.emplace(central->identifier(), target.get()).second) {
        return false;
    }
    notify([central, target](PeripheralManagerDelegate& delegate) {
        delegate.peripheralManagerDidSubscribe(central, target);
    });
    return true;
}

bool FakePeripheralManager::unsubscribe(const std::shared_ptr<BluetoothCentral>& central, const Uuid& uuid) {
    const std::shared_ptr<GattCharacteristic> target = characteristic(uuid);
    if (!target || subscriptions_.erase({central->identifier(), target.get()}) == 0) {
        return false;
    }
    notify([central, target](PeripheralManagerDelegate& delegate) {
        delegate.peripheralManagerDidUnsubscribe(central, target);
    });
    return true;
}

bool FakePeripheralManager::isSubscribed(const BluetoothCentral& central, const Uuid& uuid) const {
    const std::shared_ptr<GattCharacteristic> target = characteristic(uuid);
    return target && subscriptions_.contains({central.identifier(), target.get()});
}

std::shared_ptr<AttRequest> FakePeripheralManager::read(const std::shared_ptr<BluetoothCentral>& central,
                                                        const Uuid& uuid, std::size_t offset) {
    const std::shared_ptr<GattCharacteristic> target = characteristic(uuid);
    if (!target) {
        return nullptr;
    }
    auto request = std::make_shared<AttRequest>(AttRequest{central, target, offset, std::nullopt});
    requests_.push_back(request);
    notify([request](PeripheralManagerDelegate& delegate) {
        delegate.peripheralManagerDidReceiveRead(request);
    });
    return request;
}

std::vector<std::shared_ptr<AttRequest>> FakePeripheralManager::write(const Uuid& uuid,
                                                                      std::vector<WritePart> parts) {
    const std::shared_ptr<GattCharacteristic> target = characteristic(uuid);
    if (!target) {
        return {};
    }
    std::vector<std::shared_ptr<AttRequest>> requests;
    for (WritePart& part : parts) {
        requests.push_back(std::make_shared<AttRequest>(
            AttRequest{std::move(part.central), target, part.offset, std::move(part.value)}));
        requests_.push_back(requests.back());
    }
    // The requests are returned without waiting for the delegate, so their answers can be looked
    // up only after the queued task has run.
    notify([requests](PeripheralManagerDelegate& delegate) {
        delegate.peripheralManagerDidReceiveWrite(requests);
    });
    return requests;
}

std::shared_ptr<AttRequest> FakePeripheralManager::writeText(const std::shared_ptr<BluetoothCentral>& central,
                                                             const Uuid& uuid, const std::string& text) {
    const std::vector<std::shared_ptr<AttRequest>> requests = write(uuid, {{central, bytesOf(text), 0}});
    // An unknown characteristic yields no requests, and front() on an empty vector is undefined.
    return requests.empty() ? nullptr : requests.front();
}

void FakePeripheralManager::becomeReady() {
    transmitQueueFull = false;
    notify(
        [](PeripheralManagerDelegate& delegate) { delegate.peripheralManagerIsReadyToUpdateSubscribers(); });
}

std::vector<FakePeripheralManager::Response> FakePeripheralManager::responsesTo(
    const AttRequest& request) const {
    std::vector<Response> answers;
    // Compares addresses, not contents; requests_ keeps each request made here alive, so a later
    // one cannot take the address of an earlier one.
    std::ranges::copy_if(responses, std::back_inserter(answers),
                         [&](const Response& response) { return response.request == &request; });
    return answers;
}

void FakePeripheralManager::notify(std::function<void(PeripheralManagerDelegate&)> event) {
    // The task holds a copy of the weak pointer and locks it only when it runs: a delegate gone by
    // then misses the event, and a living one is kept until its handler returns. The manager
    // itself is not captured, so a task may outlive it.
    queue_.post([delegate = delegate_, event = std::move(event)] {
        if (const auto strong = delegate.lock()) {
            event(*strong);
        }
    });
}

}  // namespace zovovazi::testing
