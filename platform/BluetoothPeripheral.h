#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/MainQueue.h"
#include "platform/Uuid.h"

namespace zovovazi {

// The Bluetooth LE peripheral role: this computer offers a GATT service that centrals (watches, phones)
// subscribe to, read and write.

enum class PeripheralManagerState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// Characteristic property bits as in the GATT declaration.
namespace characteristic_properties {
inline constexpr std::uint8_t read = 0x02;
inline constexpr std::uint8_t writeWithoutResponse = 0x04;
inline constexpr std::uint8_t write = 0x08;
inline constexpr std::uint8_t notify = 0x10;
}  // namespace characteristic_properties

// Attribute permission bits.
namespace attribute_permissions {
inline constexpr std::uint8_t readable = 0x01;
inline constexpr std::uint8_t writeable = 0x02;
}  // namespace attribute_permissions

// ATT result codes a request is answered with.
enum class AttResult : std::uint8_t {
    success = 0x00,
    readNotPermitted = 0x02,
    writeNotPermitted = 0x03,
    invalidOffset = 0x07,
    unlikelyError = 0x0E,
};

// A characteristic whose value is produced on demand (no cached value): reads and writes reach the delegate.
struct GattCharacteristic {
    Uuid uuid;
    std::uint8_t properties = 0;
    std::uint8_t permissions = 0;
};

struct GattService {
    Uuid uuid;
    bool isPrimary = true;
    std::vector<std::shared_ptr<GattCharacteristic>> characteristics;
};

struct AdvertisementData {
    std::vector<Uuid> serviceUuids;
    std::string localName;

    friend bool operator==(const AdvertisementData&, const AdvertisementData&) = default;
};

// A remote device connected to our service.
class BluetoothCentral {
  public:
    virtual ~BluetoothCentral() = default;
    virtual Uuid identifier() const = 0;
    // The largest value one notification to this central can carry.
    virtual std::size_t maximumUpdateValueLength() const = 0;
};

// One read or write of a characteristic at an offset into its value. For a read the delegate sets `value`
// before responding; a write carries the central's value (none when the central sent nothing). The parts of
// a long write arrive as requests of one batch with increasing offsets.
struct AttRequest {
    std::shared_ptr<BluetoothCentral> central;
    std::shared_ptr<GattCharacteristic> characteristic;
    std::size_t offset = 0;
    std::optional<Bytes> value;
};

// Told of everything that happens on the peripheral, always on the main queue.
class PeripheralManagerDelegate {
  public:
    virtual ~PeripheralManagerDelegate() = default;
    virtual void peripheralManagerDidUpdateState() = 0;
    virtual void peripheralManagerDidSubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                               const std::shared_ptr<GattCharacteristic>& characteristic) = 0;
    virtual void peripheralManagerDidUnsubscribe(
        const std::shared_ptr<BluetoothCentral>& central,
        const std::shared_ptr<GattCharacteristic>& characteristic) = 0;
    // The transmit queue has room again after updateValue refused a value.
    virtual void peripheralManagerIsReadyToUpdateSubscribers() = 0;
    virtual void peripheralManagerDidReceiveRead(const std::shared_ptr<AttRequest>& request) = 0;
    virtual void peripheralManagerDidReceiveWrite(
        const std::vector<std::shared_ptr<AttRequest>>& requests) = 0;
};

class PeripheralManager {
  public:
    virtual ~PeripheralManager() = default;

    virtual PeripheralManagerState state() const = 0;
    // Adds a service; services added earlier stay. Services are dropped by the system when Bluetooth is off.
    virtual void addService(const std::shared_ptr<GattService>& service) = 0;
    virtual void startAdvertising(const AdvertisementData& advertisement) = 0;
    virtual void stopAdvertising() = 0;
    virtual bool isAdvertising() const = 0;
    // Sends one notification of the value on the characteristic to these centrals; centrals that are not
    // subscribed to it are passed over. False when the transmit queue is full: the delegate then hears
    // peripheralManagerIsReadyToUpdateSubscribers() later.
    virtual bool updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                             const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) = 0;
    // Answers a read (with the value the delegate set) or one request of a write batch.
    virtual void respond(const AttRequest& request, AttResult result) = 0;
};

// Creates the manager with its delegate (held weakly) and the queue its callbacks arrive on.
using PeripheralManagerFactory =
    std::function<std::unique_ptr<PeripheralManager>(std::weak_ptr<PeripheralManagerDelegate>, MainQueue&)>;

}  // namespace zovovazi
