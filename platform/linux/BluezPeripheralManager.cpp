/*
 * Offers GATT services and an LE advertisement to BlueZ over D-Bus and turns what BlueZ reports
 * into delegate events. BluezPeripheral mirrors adapters and connected devices from a listing plus
 * later signals; refresh then picks the adapter and state, and updateSubscribers derives the
 * subscriptions. In the other direction handleMessage answers BlueZ's queries itself and holds
 * reads and writes until the delegate calls respond. Replies to asynchronous calls are checked
 * against a generation number, so an overtaken answer changes nothing. Services and advertising
 * are accepted only while powered on and end with that state. BluezPeripheralManager forwards to
 * this object and closes its bus connection last.
 */
#include "platform/linux/BluezPeripheralManager.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/DBusProperties.h"

namespace zovovazi {

namespace {

const QString kBluez = QStringLiteral("org.bluez");
const QString kObjectManagerInterface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPeerInterface = QStringLiteral("org.freedesktop.DBus.Peer");
const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString kDeviceInterface = QStringLiteral("org.bluez.Device1");
const QString kGattManagerInterface = QStringLiteral("org.bluez.GattManager1");
const QString kAdvertisingManagerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString kServiceInterface = QStringLiteral("org.bluez.GattService1");
const QString kCharacteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString kAdvertisementInterface = QStringLiteral("org.bluez.LEAdvertisement1");

// Every object of ours lives under one root: the application tree that BlueZ reads through its object
// manager, and the advertisement.
const QString kObjectRoot = QStringLiteral("/net/zovovazi/mac/bluetooth");
// Built at load time from kObjectRoot, so it has to stay below it: globals of one source file are
// initialised in the order they are written.
const QString kApplicationPath = kObjectRoot + QStringLiteral("/application");
const QString kAdvertisementPath = kObjectRoot + QStringLiteral("/advertisement");

// The smallest ATT MTU, and the part of it that the header of a notification takes.
constexpr std::size_t kMinimumAttMtu = 23;
// With the smallest MTU a notification carries 23 - 3 = 20 bytes of value.
constexpr std::size_t kNotificationHeaderBytes = 3;
// Reads and writes the delegate has not answered yet; beyond this the oldest is answered with a failure.
constexpr std::size_t kMaxPendingRequests = 64;
// Signals kept while a listing of BlueZ's objects is on its way; beyond this the listing starts afresh.
constexpr std::size_t kMaxHeldSignals = 256;

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// The path up to its last slash: "/org/bluez/hci0/dev_1" gives "/org/bluez/hci0", which is how a
// device is matched to its adapter. A path directly under the root, such as "/a", or one without a
// slash gives an empty string.
QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

// Both the exported objects and the advertisement take their UUID text from here, so the two agree
// in lower case.
QString uuidText(const Uuid& uuid) {
    return QString::fromStdString(uuid.text()).toLower();
}

// Translates the property bits into the flag names BlueZ expects. The result follows the order of
// the table, so read and notify together give "read", "notify"; bits without a row are left out.
QStringList characteristicFlags(std::uint8_t properties) {
    static const std::pair<std::uint8_t, const char*> kFlags[] = {
        {characteristic_properties::read, "read"},
        {characteristic_properties::writeWithoutResponse, "write-without-response"},
        {characteristic_properties::write, "write"},
        {characteristic_properties::notify, "notify"},
    };
    QStringList flags;
    for (const auto& [bit, flag] : kFlags) {
        if ((properties & bit) != 0) {
            flags << QString::fromLatin1(flag);
        }
    }
    return flags;
}

// The BlueZ error a request is refused with, for an ATT result other than success.
QString bluezErrorName(AttResult result) {
    // Results without a name of their own, success included, leave the switch and become the
    // general failure. respond() does not come here with success.
    switch (result) {
        case AttResult::readNotPermitted:
        case AttResult::writeNotPermitted:
            return QStringLiteral("org.bluez.Error.NotPermitted");
        case AttResult::invalidOffset:
            return QStringLiteral("org.bluez.Error.InvalidOffset");
        case AttResult::success:
        case AttResult::unlikelyError:
            break;
    }
    return QStringLiteral("org.bluez.Error.Failed");
}

// A remote device as a central: BlueZ names it by its object path and reports the link's MTU with each
// request.
class BluezCentral final : public BluetoothCentral {
  public:
    // The members are declared path first, identifier second, so the identifier is computed from
    // the stored path and not from the parameter, which has been moved from by then. Equal paths
    // give equal identifiers, even across separate objects for one device.
    explicit BluezCentral(QString devicePath)
        : devicePath_(std::move(devicePath)),
          identifier_(BluezPeripheralManager::centralIdentifier(devicePath_.toStdString())) {}

    Uuid identifier() const override { return identifier_; }
    std::size_t maximumUpdateValueLength() const override { return updateLength_; }

    const QString& devicePath() const { return devicePath_; }
    // Raising the MTU to at least 23 first keeps the unsigned subtraction from wrapping: an MTU of
    // 0 gives 20, one of 185 gives 182.
    void setMtu(std::size_t mtu) { updateLength_ = std::max(mtu, kMinimumAttMtu) - kNotificationHeaderBytes; }

  private:
    QString devicePath_;
    Uuid identifier_;
    // Holds until a request from the device reports an MTU, so a central that has only subscribed
    // is given 20 bytes.
    std::size_t updateLength_ = kMinimumAttMtu - kNotificationHeaderBytes;
};

// What BlueZ passes with a read or a write.
struct RequestOptions {
    // Empty when BlueZ passed no device or one of another type; the read and write handlers refuse
    // such a request.
    QString device;
    std::size_t offset = 0;
    // Unset when the request carried none, which leaves the central's earlier length in place.
    std::optional<std::size_t> mtu;
};

// Unpacks the option dictionary of ReadValue and WriteValue. An entry that is missing or of an
// unexpected type keeps its default, so an absent offset reads as 0 and the request still goes
// through.
RequestOptions requestOptions(const QVariant& argument) {
    const auto options = qdbus_cast<QVariantMap>(argument);
    RequestOptions result;
    result.device = options.value(QStringLiteral("device")).value<QDBusObjectPath>().path();
    // D-Bus's 16-bit unsigned type arrives as ushort. Checking for exactly that type avoids
    // converting, say, a string into an offset.
    if (const QVariant offset = options.value(QStringLiteral("offset"));
        offset.metaType().id() == QMetaType::UShort) {
        result.offset = offset.value<ushort>();
    }
    if (const QVariant mtu = options.value(QStringLiteral("mtu")); mtu.metaType().id() == QMetaType::UShort) {
        result.mtu = mtu.value<ushort>();
    }
    return result;
}

}  // namespace

// The objects of ours on the bus and what BlueZ tells of its adapters and devices.
class BluezPeripheral final : public QDBusVirtualObject {
    Q_OBJECT

  public:
    BluezPeripheral(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue,
                    const std::string& busAddress);
    ~BluezPeripheral() override;

    // The manager needs the name to close the connection after this object has gone.
    QString connectionName() const { return connection_.name(); }

    PeripheralManagerState state() const { return state_; }
    void addService(const std::shared_ptr<GattService>& service);
    void startAdvertising(const AdvertisementData& advertisement);
    void stopAdvertising();
    // True from the moment a registration is sent, not from BlueZ's consent; a refusal turns it
    // back.
    bool isAdvertising() const { return advertising_; }
    bool updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                     const std::vector<std::shared_ptr<BluetoothCentral>>& centrals);
    void respond(const AttRequest& request, AttResult result);

    // Receives the method calls for kObjectRoot and all paths below it. Returning true means that
    // an answer was sent or will be; false leaves the call to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    // BlueZ reads the objects through the object manager and the properties interface, never by
    // introspection, so none is described.
    QString introspect(const QString&) const override { return {}; }

  private slots:
    // QDBusConnection::connect finds its receiver by the text of the slot's signature, so this has
    // to remain a declared slot with exactly this parameter.
    void busSignal(const QDBusMessage& message);
    // A BlueZ that has just started may have other objects than the last one, so everything is
    // listed again instead of being patched.
    void bluezAppeared() { listObjects(); }
    void bluezVanished();

  private:
    // What one object path offers. The interfaces may be announced separately and in any order, so
    // an entry can exist before its adapter interface does; isAdapter tells the two apart, and
    // refresh() uses a path only when it has all three.
    struct Adapter {
        bool isAdapter = false;
        bool powered = false;
        bool gattManager = false;
        bool advertisingManager = false;
    };

    // One characteristic on the bus, with the state BlueZ and the delegate share about it. It ends
    // when withdraw() clears the list.
    struct ExportedCharacteristic {
        std::shared_ptr<GattCharacteristic> characteristic;
        QString path;
        QString servicePath;
        // The value last sent by updateValue(), which BlueZ sees as the Value property. Reads do
        // not use it: they go to the delegate.
        QByteArray value;
        // BlueZ starts and stops notifying for the characteristic as a whole, without naming a
        // device. While this is set, each device connected to the adapter counts as a subscriber.
        bool notifying = false;
        std::set<QString> subscribers;  // device paths the delegate knows as subscribed
    };

    struct ExportedService {
        std::shared_ptr<GattService> service;
        QString path;
    };

    // A call from BlueZ that still needs its reply. The message is kept because the reply is built
    // from it; the shared request keeps its address in use, and respond() recognises the request
    // by that address.
    struct PendingRequest {
        std::shared_ptr<AttRequest> request;
        QDBusMessage message;
    };

    void listObjects();
    void noteInterfaces(const QString& path, const InterfaceProperties& interfaces);
    void noteConnected(const QString& device, bool connected);
    void applySignal(const QDBusMessage& message);
    void refresh();
    void withdraw();
    void updateSubscribers();

    void callAdapter(const QString& interface, const QString& method, const QVariantList& arguments,
                     std::function<void(bool accepted)> done = {});
    void registerApplication();
    void tellDelegate(std::function<void(PeripheralManagerDelegate&)> event);

    // Nothing when no object at the path has the interface. Get, GetAll and the object listing all
    // draw on it, so they describe an object alike.
    std::optional<QVariantMap> propertiesOf(const QString& path, const QString& interface) const;
    void answerProperties(const QDBusMessage& message);
    void receiveRead(const QDBusMessage& message, const ExportedCharacteristic& target);
    void receiveWrite(const QDBusMessage& message, const ExportedCharacteristic& target);
    void setNotifying(const QDBusMessage& message, ExportedCharacteristic& target, bool notifying);
    void hold(std::shared_ptr<AttRequest> request, const QDBusMessage& message);
    std::shared_ptr<BluezCentral> centralFor(const RequestOptions& options);
    std::shared_ptr<BluezCentral> connectedCentral(const QString& devicePath);
    // The pointer is good until withdraw() clears the characteristics, so it is looked up for each
    // call and not stored.
    ExportedCharacteristic* characteristicAt(const QString& path);
    ExportedCharacteristic* exported(const GattCharacteristic& characteristic);
    void answerError(const QDBusMessage& message, const QString& name);

    std::weak_ptr<PeripheralManagerDelegate> delegate_;
    MainQueue& queue_;
    QDBusConnection connection_;

    bool bluezPresent_ = false;
    // Counts listings and disappearances of BlueZ. A listing's reply is used only if the count has
    // not moved since its call.
    unsigned listingGeneration_ = 0;
    // While a listing is on its way: the signals that came meanwhile, to be played over it.
    std::optional<std::vector<QDBusMessage>> heldSignals_;
    // As BlueZ lists them: its adapters, and the devices connected to them, as many as the controllers hold
    // links (a handful each).
    std::map<QString, Adapter> adapters_;
    // Object paths of connected devices on all adapters. updateSubscribers() narrows them to the
    // adapter in use, so a change of adapter needs no new listing.
    std::set<QString> connectedDevices_;
    std::map<QString, std::shared_ptr<BluezCentral>> centrals_;  // the connected devices of the adapter

    // refresh() never chooses unknown, so its first run always finds a difference and the delegate
    // hears of the initial state, even when that is unsupported.
    PeripheralManagerState state_ = PeripheralManagerState::unknown;
    QString adapter_;  // the adapter in use: offers both managers, powered when one is

    std::vector<ExportedService> services_;
    std::deque<ExportedCharacteristic> characteristics_;
    // Keeps counting after a withdrawal, so paths are not used twice: after service0 and service1
    // the next is service2. A late call for a withdrawn object then finds no object instead of
    // reaching a new one.
    unsigned nextServiceNumber_ = 0;
    // Set when the registration is sent and taken back if BlueZ refuses it, so a further service
    // added before the reply knows there is something to unregister.
    bool applicationRegistered_ = false;
    unsigned applicationGeneration_ = 0;

    // What BlueZ reads while the advertisement is registered. It is set and cleared together with
    // advertising_, and without it the advertisement path has no properties.
    std::optional<AdvertisementData> advertisement_;
    bool advertising_ = false;
    unsigned advertisementGeneration_ = 0;

    // Oldest first. A withdrawal leaves these calls in place, so the delegate can still answer
    // them after Bluetooth has gone off.
    std::deque<PendingRequest> pending_;
    // A value was refused because it did not reach every subscriber: the delegate hears when one leaves.
    bool readyOwed_ = false;
};

BluezPeripheral::BluezPeripheral(std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue,
                                 const std::string& busAddress)
    : delegate_(std::move(delegate)), queue_(queue), connection_([&] {
          // Qt keeps connections by name and hands back the existing one for a name it knows. A
          // number for each instance gives each its own connection, so closing one does not end
          // the registrations of another.
          static std::atomic<unsigned> nextConnection{0};
          const QString name = QStringLiteral("zovovazi-bluez-%1").arg(nextConnection++);
          return busAddress.empty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                                    : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
      }()) {
    if (!connection_.isConnected()) {
        // Without a bus nothing will ever call refresh() later, so it runs here to move the state
        // from unknown to unsupported and tell the delegate.
        refresh();
        return;
    }
    // Qt can only read and write these nested maps once their types are registered, so this comes
    // before the first listing is parsed and before BlueZ can ask for ours.
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
    // SubPath routes the calls for all paths below the root here as well, so services and
    // characteristics need no registration of their own as they come and go.
    connection_.registerVirtualObject(kObjectRoot, this, QDBusConnection::SubPath);

    // Tells when BlueZ gains or loses its bus name, which covers a BlueZ started after this object
    // and one that restarts.
    auto* watcher = new QDBusServiceWatcher(
        kBluez, connection_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &BluezPeripheral::bluezAppeared);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &BluezPeripheral::bluezVanished);
    // The signals are subscribed to before the listing is requested. In the other order a change
    // falling between the two would be missed.
    connection_.connect(kBluez, QStringLiteral("/"), kObjectManagerInterface,
                        QStringLiteral("InterfacesAdded"), this, SLOT(busSignal(QDBusMessage)));
    connection_.connect(kBluez, QStringLiteral("/"), kObjectManagerInterface,
                        QStringLiteral("InterfacesRemoved"), this, SLOT(busSignal(QDBusMessage)));
    // The empty path matches all objects: adapters and devices each signal from their own path,
    // which applySignal() reads from the message.
    connection_.connect(kBluez, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(busSignal(QDBusMessage)));
    // Also sent when BlueZ is not running: the call then fails, and its handler settles the state
    // as unsupported.
    listObjects();
}

BluezPeripheral::~BluezPeripheral() {
    // Closing the connection ends the registrations: BlueZ drops what a peer that left the bus registered.
    if (connection_.isConnected()) {
        // Ends the routing of calls to this object before its members are destroyed.
        connection_.unregisterObject(kObjectRoot, QDBusConnection::UnregisterTree);
    }
}

// ---- What BlueZ has ------------------------------------------------------------------------------------

void BluezPeripheral::listObjects() {
    // Asks BlueZ for all its objects and rebuilds adapters_ and connectedDevices_ from the reply.
    // Until the reply arrives the old contents stay in use and incoming signals are held back.
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, QStringLiteral("/"), kObjectManagerInterface,
                                                       QStringLiteral("GetManagedObjects"));
    // Only a BlueZ that runs counts; the receiver does not start system services.
    call.setAutoStartService(false);
    const unsigned generation = ++listingGeneration_;
    // Begins holding signals. If an earlier listing was still on its way, its held signals are
    // dropped: the new listing is requested after they arrived and so includes them.
    heldSignals_.emplace();
    // The watcher is a child of this object and is destroyed with it, so the handler cannot run on
    // an object that has gone.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // If listing 4 was overtaken by listing 5, the held signals belong to 5 and the
                // reply to 4 must not consume them. The check also guarantees that heldSignals_
                // has a value below, since whatever empties it elsewhere raises the generation
                // too.
                if (generation != listingGeneration_) {
                    return;
                }
                const QDBusMessage reply = finished->reply();
                // Cleared even when the call failed, so that objects of a BlueZ that no longer
                // answers do not linger.
                adapters_.clear();
                connectedDevices_.clear();
                // The signature is checked before the first argument is taken, since an error
                // reply may have no such argument. Anything but a proper listing counts as BlueZ
                // being absent.
                bluezPresent_ = reply.type() == QDBusMessage::ReplyMessage &&
                                reply.signature() == QLatin1String("a{oa{sa{sv}}}");
                if (bluezPresent_) {
                    const auto objects = qdbus_cast<ManagedObjects>(reply.arguments().at(0));
                    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
                        noteInterfaces(object.key().path(), object.value());
                    }
                }
                // The signals that came while the listing was on its way may be older or newer than it.
                // Each sets what it names, so played over the listing in order they leave the newest.
                const std::vector<QDBusMessage> held = std::move(*heldSignals_);
                // Moving the vector out leaves the optional set, so it has to be reset for
                // busSignal() to apply signals directly again.
                heldSignals_.reset();
                if (bluezPresent_) {
                    for (const QDBusMessage& message : held) {
                        applySignal(message);
                    }
                }
                // Runs once, after the listing and the held signals are in, so the delegate is not
                // told of states passed through on the way.
                refresh();
            });
}

void BluezPeripheral::bluezVanished() {
    // Disowns a listing still on its way; otherwise its failure would be handled as news about a
    // BlueZ that may have come back since.
    ++listingGeneration_;
    heldSignals_.reset();
    bluezPresent_ = false;
    adapters_.clear();
    connectedDevices_.clear();
    // The adapters are already gone here, so the withdrawal this may cause sends no unregister
    // calls to a service that has left.
    refresh();
}

// Holds a signal while a listing is on its way, applies it at once while BlueZ is present, and
// otherwise drops it: after a failed listing, the next appearance of BlueZ lists everything
// anyway.
void BluezPeripheral::busSignal(const QDBusMessage& message) {
    if (heldSignals_) {
        if (heldSignals_->size() < kMaxHeldSignals) {
            heldSignals_->push_back(message);
        } else {
            listObjects();  // too many to play over the listing: a fresh listing covers them
        }
        return;
    }
    if (bluezPresent_) {
        applySignal(message);
        // Runs after each signal, including those that changed nothing of interest; refresh()
        // tells the delegate only about differences.
        refresh();
    }
}

// Serves both the listing and InterfacesAdded. It touches just the interfaces named, so a manager
// announced later for a known adapter leaves its power state as it was.
void BluezPeripheral::noteInterfaces(const QString& path, const InterfaceProperties& interfaces) {
    if (interfaces.contains(kAdapterInterface)) {
        Adapter& adapter = adapters_[path];
        adapter.isAdapter = true;
        // A missing or unusable Powered property counts as off.
        adapter.powered =
            booleanProperty(interfaces.value(kAdapterInterface), QStringLiteral("Powered")).value_or(false);
    }
    if (interfaces.contains(kGattManagerInterface)) {
        // Creates the entry if the manager is announced before the adapter itself.
        adapters_[path].gattManager = true;
    }
    if (interfaces.contains(kAdvertisingManagerInterface)) {
        adapters_[path].advertisingManager = true;
    }
    if (interfaces.contains(kDeviceInterface)) {
        // A device announced without a Connected property is taken as not connected.
        noteConnected(
            path,
            booleanProperty(interfaces.value(kDeviceInterface), QStringLiteral("Connected")).value_or(false));
    }
}

void BluezPeripheral::noteConnected(const QString& device, bool connected) {
    if (connected) {
        connectedDevices_.insert(device);
    } else {
        connectedDevices_.erase(device);
    }
}

// Applies one BlueZ signal to the adapters and devices. The signature is compared along with the
// name, so the arguments taken by index exist and have the expected types; other signals fall
// through without effect. It does not refresh, which lets held signals be applied as a batch.
void BluezPeripheral::applySignal(const QDBusMessage& message) {
    const QString& member = message.member();
    const QString& signature = message.signature();
    const QList<QVariant> arguments = message.arguments();
    if (member == QLatin1String("InterfacesAdded") && signature == QLatin1String("oa{sa{sv}}")) {
        noteInterfaces(arguments.at(0).value<QDBusObjectPath>().path(),
                       qdbus_cast<InterfaceProperties>(arguments.at(1)));
    } else if (member == QLatin1String("InterfacesRemoved") && signature == QLatin1String("oas")) {
        const QString path = arguments.at(0).value<QDBusObjectPath>().path();
        const QStringList interfaces = arguments.at(1).toStringList();
        if (interfaces.contains(kDeviceInterface)) {
            // A removed device sends no further Connected change, so its removal has to count as
            // the disconnection.
            connectedDevices_.erase(path);
        }
        const auto adapter = adapters_.find(path);
        if (adapter == adapters_.end()) {
            return;
        }
        if (interfaces.contains(kAdapterInterface)) {
            // The adapter's devices go with it, whether or not BlueZ says so first.
            std::erase_if(connectedDevices_,
                          [&](const QString& device) { return parentPath(device) == path; });
            // The whole entry goes, the manager flags with it; they are set again if the
            // interfaces are announced anew.
            adapters_.erase(adapter);
        } else {
            // A flag turns false only if its interface is among the removed ones; removing the
            // GATT manager alone leaves the advertising flag standing.
            adapter->second.gattManager &= !interfaces.contains(kGattManagerInterface);
            adapter->second.advertisingManager &= !interfaces.contains(kAdvertisingManagerInterface);
        }
    } else if (member == QLatin1String("PropertiesChanged") && signature == QLatin1String("sa{sv}as")) {
        // Adapters and devices announce their changes on their own paths.
        const QString interface = arguments.at(0).toString();
        const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
        if (interface == kAdapterInterface) {
            // Looked up without inserting, so a change from a path that is not known as an adapter
            // creates none.
            const auto adapter = adapters_.find(message.path());
            // The signal lists only what changed. When Powered is not in it, there is no value and
            // the known state stays.
            if (const auto powered = booleanProperty(changed, QStringLiteral("Powered"));
                powered && adapter != adapters_.end()) {
                adapter->second.powered = *powered;
            }
        } else if (interface == kDeviceInterface) {
            // Likewise, a change that does not mention Connected says nothing about the link.
            if (const auto connected = booleanProperty(changed, QStringLiteral("Connected"))) {
                noteConnected(message.path(), *connected);
            }
        }
    }
}

// ---- State -----------------------------------------------------------------------------------------------

void BluezPeripheral::refresh() {
    // A powered adapter with both managers is preferred; one that is off still says that Bluetooth is off.
    QString chosen;
    // Stays so when BlueZ is absent or no adapter offers both managers.
    PeripheralManagerState next = PeripheralManagerState::unsupported;
    if (bluezPresent_) {
        // The map is ordered by path, so the first powered adapter in that order wins. With hci0
        // off and hci1 on, hci1 is chosen; once hci0 is switched on as well, the choice moves to
        // hci0 and the services end on hci1.
        for (const auto& [path, adapter] : adapters_) {
            if (!adapter.isAdapter || !adapter.gattManager || !adapter.advertisingManager) {
                continue;
            }
            if (adapter.powered) {
                chosen = path;
                next = PeripheralManagerState::poweredOn;
                break;
            }
            // Remembers the first adapter that is off but goes on searching, since a later one may
            // be on.
            if (chosen.isEmpty()) {
                chosen = path;
                next = PeripheralManagerState::poweredOff;
            }
        }
    }
    // A change of adapter counts even when both are powered on: registrations belong to one
    // adapter, so the delegate has to hear of it to add its services again.
    if (next != state_ || chosen != adapter_) {
        // Comes before the new state and adapter are stored, because withdraw() unregisters from
        // the adapter still named in adapter_.
        if (state_ == PeripheralManagerState::poweredOn) {
            withdraw();
        }
        state_ = next;
        adapter_ = chosen;
        tellDelegate([](PeripheralManagerDelegate& delegate) { delegate.peripheralManagerDidUpdateState(); });
    }
    // Runs even without a change of state, since a signal may have done no more than connect or
    // disconnect a device.
    updateSubscribers();
}

// The services, their subscriptions and the advertisement end with the powered-on state, as on the platform:
// what the adapter still holds of them is unregistered, and the delegate adds them again when Bluetooth is
// back.
void BluezPeripheral::withdraw() {
    // The adapter may have vanished or lost one manager, so each registration is taken back only
    // where the interface that would accept the call still exists.
    const auto adapter = adapters_.find(adapter_);
    const bool adapterRemains = adapter != adapters_.end();
    if (applicationRegistered_ && adapterRemains && adapter->second.gattManager) {
        callAdapter(kGattManagerInterface, QStringLiteral("UnregisterApplication"),
                    {QVariant::fromValue(QDBusObjectPath(kApplicationPath))});
    }
    if (advertising_ && adapterRemains && adapter->second.advertisingManager) {
        callAdapter(kAdvertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"),
                    {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath))});
    }
    // A reply to an earlier registration that arrives after this point finds another generation
    // and leaves the flags alone.
    ++applicationGeneration_;
    ++advertisementGeneration_;
    applicationRegistered_ = false;
    advertising_ = false;
    advertisement_.reset();
    services_.clear();
    characteristics_.clear();
    // No characteristic is left for the refused value, so nothing is owed any more.
    readyOwed_ = false;
}

// The queued event captures the weak delegate instead of this object, so it can run after this
// object has gone, and it does nothing if the delegate has gone.
void BluezPeripheral::tellDelegate(std::function<void(PeripheralManagerDelegate&)> event) {
    queue_.post([delegate = delegate_, event = std::move(event)] {
        if (const auto strong = delegate.lock()) {
            event(*strong);
        }
    });
}

// Calls a method on the adapter in use without waiting. Calls on one connection reach BlueZ in the
// order they are sent, so an unregister followed by a register needs no wait for the first reply.
void BluezPeripheral::callAdapter(const QString& interface, const QString& method,
                                  const QVariantList& arguments, std::function<void(bool accepted)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kBluez, adapter_, interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                // The watcher is still emitting its signal here, so it is deleted only once
                // control is back in the event loop.
                finished->deleteLater();
                // Calls whose outcome does not matter pass no handler, and calling an empty
                // std::function would throw.
                if (done) {
                    done(!finished->isError());
                }
            });
}

// ---- Subscriptions ---------------------------------------------------------------------------------------

std::shared_ptr<BluezCentral> BluezPeripheral::connectedCentral(const QString& devicePath) {
    // A new path inserts an empty pointer, filled just below. From then on the device keeps the
    // same central, and so its MTU, until updateSubscribers() drops the entry.
    std::shared_ptr<BluezCentral>& central = centrals_[devicePath];
    if (!central) {
        central = std::make_shared<BluezCentral>(devicePath);
    }
    return central;
}

// Works out afresh who is subscribed to each characteristic and tells the delegate the
// differences. If A and B were subscribed and now B and C are, A is reported as unsubscribed and C
// as subscribed, while B causes no event.
void BluezPeripheral::updateSubscribers() {
    std::set<QString> connectedHere;
    // In any other state the set stays empty, which also drops all centrals below.
    if (state_ == PeripheralManagerState::poweredOn) {
        std::ranges::copy_if(connectedDevices_, std::inserter(connectedHere, connectedHere.end()),
                             [&](const QString& device) { return parentPath(device) == adapter_; });
    }
    bool someoneLeft = false;
    for (ExportedCharacteristic& exported : characteristics_) {
        // When notifying has stopped, the set is empty and each former subscriber is reported as
        // having left.
        const std::set<QString> subscribers = exported.notifying ? connectedHere : std::set<QString>{};
        for (const QString& device : exported.subscribers) {
            if (!subscribers.contains(device)) {
                someoneLeft = true;
                // The event holds the central itself, so the delegate still receives it although
                // the map entry is erased further down.
                tellDelegate([central = connectedCentral(device),
                              characteristic = exported.characteristic](PeripheralManagerDelegate& delegate) {
                    delegate.peripheralManagerDidUnsubscribe(central, characteristic);
                });
            }
        }
        for (const QString& device : subscribers) {
            if (!exported.subscribers.contains(device)) {
                tellDelegate([central = connectedCentral(device),
                              characteristic = exported.characteristic](PeripheralManagerDelegate& delegate) {
                    delegate.peripheralManagerDidSubscribe(central, characteristic);
                });
            }
        }
        exported.subscribers = subscribers;
    }
    // Comes after the loop, which still needs the centrals of devices that have left. A device
    // that reconnects starts with a new central and the smallest update length.
    std::erase_if(centrals_, [&](const auto& entry) { return !connectedHere.contains(entry.first); });
    // One event is enough however many subscribers left. If others remain that the delegate does
    // not address, its next attempt is refused and the event is owed again.
    if (someoneLeft && readyOwed_) {
        readyOwed_ = false;
        tellDelegate([](PeripheralManagerDelegate& delegate) {
            delegate.peripheralManagerIsReadyToUpdateSubscribers();
        });
    }
}

// ---- Services and advertisement --------------------------------------------------------------------------

void BluezPeripheral::addService(const std::shared_ptr<GattService>& service) {
    // A service offered in any other state is dropped, not queued: the delegate has to add it
    // after it hears of the powered-on state.
    if (!service || state_ != PeripheralManagerState::poweredOn) {
        return;
    }
    const QString servicePath = kApplicationPath + QStringLiteral("/service%1").arg(nextServiceNumber_++);
    services_.push_back(ExportedService{service, servicePath});
    unsigned number = 0;
    for (const auto& characteristic : service->characteristics) {
        // Empty entries are skipped without using up a number, so a list of A, nothing, B gives
        // char0 and char1.
        if (characteristic) {
            ExportedCharacteristic& exported = characteristics_.emplace_back();
            exported.characteristic = characteristic;
            exported.path = servicePath + QStringLiteral("/char%1").arg(number++);
            exported.servicePath = servicePath;
        }
    }
    // Comes last, because BlueZ reads the tree in answer to this and must find the service with
    // all its characteristics.
    registerApplication();
}

// BlueZ reads the whole tree when the application is registered, so a tree that grew is registered again.
void BluezPeripheral::registerApplication() {
    const QVariant application = QVariant::fromValue(QDBusObjectPath(kApplicationPath));
    if (applicationRegistered_) {
        callAdapter(kGattManagerInterface, QStringLiteral("UnregisterApplication"), {application});
    }
    // Set before the reply, so that a second service added meanwhile unregisters this registration
    // first instead of registering the path twice.
    applicationRegistered_ = true;
    const unsigned generation = ++applicationGeneration_;
    callAdapter(kGattManagerInterface, QStringLiteral("RegisterApplication"), {application, QVariantMap()},
                [this, generation](bool accepted) {
                    // Only the newest registration may clear the flag. If the refusal of
                    // registration 1 arrives after registration 2 was sent, 1 no longer matches
                    // and the flag stays set for 2.
                    if (!accepted && generation == applicationGeneration_) {
                        applicationRegistered_ = false;
                    }
                });
}

// Starts advertising, or replaces the advertisement already running. Success is assumed until
// BlueZ refuses. Outside the powered-on state the request is dropped.
void BluezPeripheral::startAdvertising(const AdvertisementData& advertisement) {
    if (state_ != PeripheralManagerState::poweredOn) {
        return;
    }
    const QVariant path = QVariant::fromValue(QDBusObjectPath(kAdvertisementPath));
    // The path is the same for each advertisement, so the old registration has to go before the
    // new one.
    if (advertising_) {
        callAdapter(kAdvertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"), {path});
    }
    // Stored before the call is sent, because BlueZ reads the properties from it while it handles
    // the registration.
    advertisement_ = advertisement;
    advertising_ = true;
    const unsigned generation = ++advertisementGeneration_;
    callAdapter(kAdvertisingManagerInterface, QStringLiteral("RegisterAdvertisement"), {path, QVariantMap()},
                [this, generation](bool accepted) {
                    if (!accepted && generation == advertisementGeneration_) {
                        advertising_ = false;
                        advertisement_.reset();
                    }
                });
}

void BluezPeripheral::stopAdvertising() {
    if (advertising_) {
        callAdapter(kAdvertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"),
                    {QVariant::fromValue(QDBusObjectPath(kAdvertisementPath))});
    }
    // Raised even when nothing is advertised, so that no reply still on its way matches any more.
    ++advertisementGeneration_;
    advertising_ = false;
    advertisement_.reset();
}

// ---- Notifications ---------------------------------------------------------------------------------------

BluezPeripheral::ExportedCharacteristic* BluezPeripheral::exported(const GattCharacteristic& characteristic) {
    // Compares addresses, not UUIDs: the caller has to pass the very characteristic object that
    // its service was added with.
    const auto found = std::ranges::find_if(characteristics_, [&](const ExportedCharacteristic& candidate) {
        return candidate.characteristic.get() == &characteristic;
    });
    return found == characteristics_.end() ? nullptr : &*found;
}

// Sends a new value to the subscribers. True means it was sent or that nobody needs it; false
// means it was refused, and peripheralManagerIsReadyToUpdateSubscribers follows once a subscriber
// leaves.
bool BluezPeripheral::updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                                  const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) {
    ExportedCharacteristic* target = exported(characteristic);
    // A characteristic that is not exported, for instance after a withdrawal, has no subscribers.
    // Answering true spares the caller a wait for an event that would not come.
    if (target == nullptr) {
        return true;
    }
    std::set<QString> addressed;
    for (const auto& central : centrals) {
        // Empty pointers and centrals of another class give null here and are passed over.
        if (const auto* ours = dynamic_cast<const BluezCentral*>(central.get())) {
            addressed.insert(ours->devicePath());
        }
    }
    // Centrals that are not subscribed are passed over; with none left there is nothing to send.
    if (std::ranges::none_of(target->subscribers,
                             [&](const QString& device) { return addressed.contains(device); })) {
        return true;
    }
    // BlueZ sends the value to every subscriber: it goes out only when that leaks it to nobody.
    if (!std::ranges::includes(addressed, target->subscribers)) {
        // Reached when the subscribers are A and B but only A is addressed. Addressing A, B and an
        // unsubscribed C would have passed. The comparison needs both sides sorted, which std::set
        // provides.
        readyOwed_ = true;
        return false;
    }
    // Stored before the signal goes out, so a Get that follows it returns the value just
    // announced.
    target->value =
        QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()));
    QDBusMessage signal =
        QDBusMessage::createSignal(target->path, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The arguments follow the order of PropertiesChanged: the interface, the changed properties
    // with their values, and the names of properties invalidated without a value, here none.
    signal << kCharacteristicInterface << QVariantMap{{QStringLiteral("Value"), target->value}}
           << QStringList();
    connection_.send(signal);
    return true;
}

// ---- Calls from BlueZ ------------------------------------------------------------------------------------

BluezPeripheral::ExportedCharacteristic* BluezPeripheral::characteristicAt(const QString& path) {
    const auto found = std::ranges::find_if(
        characteristics_, [&](const ExportedCharacteristic& candidate) { return candidate.path == path; });
    return found == characteristics_.end() ? nullptr : &*found;
}

std::optional<QVariantMap> BluezPeripheral::propertiesOf(const QString& path,
                                                         const QString& interface) const {
    if (interface == kServiceInterface) {
        for (const ExportedService& exported : services_) {
            if (exported.path == path) {
                return QVariantMap{{QStringLiteral("UUID"), uuidText(exported.service->uuid)},
                                   {QStringLiteral("Primary"), exported.service->isPrimary}};
            }
        }
    } else if (interface == kCharacteristicInterface) {
        for (const ExportedCharacteristic& exported : characteristics_) {
            if (exported.path == path) {
                return QVariantMap{
                    {QStringLiteral("UUID"), uuidText(exported.characteristic->uuid)},
                    {QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(exported.servicePath))},
                    {QStringLiteral("Flags"), characteristicFlags(exported.characteristic->properties)},
                    {QStringLiteral("Value"), exported.value},
                };
            }
        }
    } else if (interface == kAdvertisementInterface && path == kAdvertisementPath && advertisement_) {
        // Reached only while an advertisement is set. Once it is stopped, refused or released, the
        // path has no properties.
        QStringList serviceUuids;
        for (const Uuid& uuid : advertisement_->serviceUuids) {
            serviceUuids << uuidText(uuid);
        }
        return QVariantMap{{QStringLiteral("Type"), QStringLiteral("peripheral")},
                           {QStringLiteral("ServiceUUIDs"), serviceUuids},
                           {QStringLiteral("LocalName"), QString::fromStdString(advertisement_->localName)}};
    }
    return std::nullopt;
}

// Sorts an incoming call by interface, then by path and method. A call that matches nothing gets
// an error from here, so BlueZ is not left waiting for a reply.
bool BluezPeripheral::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString& interface = message.interface();
    if (interface == kIntrospectableInterface || interface == kPeerInterface) {
        return false;  // answered by Qt
    }
    if (interface == kPropertiesInterface) {
        answerProperties(message);
        return true;
    }
    const QString& path = message.path();
    const QString& member = message.member();
    if (path == kApplicationPath && interface == kObjectManagerInterface &&
        member == QLatin1String("GetManagedObjects")) {
        // Without services the reply is an empty map, which is still a valid listing. The
        // advertisement is not included: BlueZ is given its path when it is registered.
        ManagedObjects objects;
        for (const ExportedService& exported : services_) {
            // The path comes from the list that propertiesOf() searches, so a result is certain
            // and can be used unchecked.
            objects[QDBusObjectPath(exported.path)] = {
                {kServiceInterface, *propertiesOf(exported.path, kServiceInterface)}};
        }
        for (const ExportedCharacteristic& exported : characteristics_) {
            objects[QDBusObjectPath(exported.path)] = {
                {kCharacteristicInterface, *propertiesOf(exported.path, kCharacteristicInterface)}};
        }
        connection_.send(message.createReply(QVariant::fromValue(objects)));
        return true;
    }
    if (path == kAdvertisementPath && interface == kAdvertisementInterface &&
        member == QLatin1String("Release")) {
        // BlueZ has dropped the advertisement of its own accord (the adapter went away).
        ++advertisementGeneration_;
        // No unregister call is sent, as BlueZ no longer has the registration, and the delegate is
        // not told; isAdvertising() shows the change.
        advertising_ = false;
        advertisement_.reset();
        connection_.send(message.createReply());
        return true;
    }
    // Any other method on a characteristic falls through to the error at the end.
    if (ExportedCharacteristic* target = characteristicAt(path);
        target != nullptr && interface == kCharacteristicInterface) {
        if (member == QLatin1String("ReadValue")) {
            receiveRead(message, *target);
            return true;
        }
        if (member == QLatin1String("WriteValue")) {
            receiveWrite(message, *target);
            return true;
        }
        if (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify")) {
            setNotifying(message, *target, member == QLatin1String("StartNotify"));
            return true;
        }
    }
    // Separates a wrong method on one of our objects from a path that does not exist, such as that
    // of a withdrawn service.
    const bool objectExists =
        path == kApplicationPath || path == kAdvertisementPath || characteristicAt(path) != nullptr ||
        std::ranges::any_of(services_, [&](const auto& exported) { return exported.path == path; });
    answerError(message, objectExists ? QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")
                                      : QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    return true;
}

void BluezPeripheral::answerError(const QDBusMessage& message, const QString& name) {
    connection_.send(message.createErrorReply(name, QString()));
}

// Answers the properties interface for all our objects. Nothing can be set from outside: values
// change through updateValue() and the registrations alone.
void BluezPeripheral::answerProperties(const QDBusMessage& message) {
    const QString& member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
        const std::optional<QVariantMap> properties =
            propertiesOf(message.path(), arguments.at(0).toString());
        const QString name = arguments.at(1).toString();
        // An unknown object, interface or property name all get the same error.
        if (!properties || !properties->contains(name)) {
            answerError(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            return;
        }
        // Get is declared to return a variant, so the value is wrapped; sent bare, it would travel
        // under its own type and the reply would have the wrong signature.
        connection_.send(message.createReply(QVariant::fromValue(QDBusVariant(properties->value(name)))));
    } else if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
        const std::optional<QVariantMap> properties =
            propertiesOf(message.path(), arguments.at(0).toString());
        if (!properties) {
            answerError(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            return;
        }
        connection_.send(message.createReply(*properties));
    } else if (member == QLatin1String("Set")) {
        answerError(message, QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"));
    } else {
        answerError(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }
}

std::shared_ptr<BluezCentral> BluezPeripheral::centralFor(const RequestOptions& options) {
    // A connected device of the adapter keeps its central, and with it the MTU it reported; any other is
    // a central for this request only.
    const bool connectedHere =
        connectedDevices_.contains(options.device) && parentPath(options.device) == adapter_;
    std::shared_ptr<BluezCentral> central =
        connectedHere ? connectedCentral(options.device) : std::make_shared<BluezCentral>(options.device);
    // A request without an MTU leaves the length reported by an earlier one.
    if (options.mtu) {
        central->setMtu(*options.mtu);
    }
    return central;
}

// Turns a ReadValue call into a request for the delegate. Each refusal is answered at once; a call
// that passes the checks stays open until respond() or until hold() pushes it out.
void BluezPeripheral::receiveRead(const QDBusMessage& message, const ExportedCharacteristic& target) {
    if ((target.characteristic->properties & characteristic_properties::read) == 0) {
        answerError(message, bluezErrorName(AttResult::readNotPermitted));
        return;
    }
    if (message.signature() != QLatin1String("a{sv}")) {
        answerError(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        return;
    }
    const RequestOptions options = requestOptions(message.arguments().at(0));
    if (options.device.isEmpty()) {
        answerError(message, bluezErrorName(AttResult::unlikelyError));
        return;
    }
    // The value starts out empty: the delegate fills it in before it responds. The offset is
    // passed on for the delegate to apply.
    auto request = std::make_shared<AttRequest>(
        AttRequest{centralFor(options), target.characteristic, options.offset, {}});
    // Held before the delegate is told, so that its answer finds the request waiting however soon
    // it comes.
    hold(request, message);
    tellDelegate([request](PeripheralManagerDelegate& delegate) {
        delegate.peripheralManagerDidReceiveRead(request);
    });
}

void BluezPeripheral::receiveWrite(const QDBusMessage& message, const ExportedCharacteristic& target) {
    constexpr std::uint8_t writable =
        characteristic_properties::write | characteristic_properties::writeWithoutResponse;
    // Either kind of write is enough. The reply is handled alike for both, since BlueZ makes the
    // same method call.
    if ((target.characteristic->properties & writable) == 0) {
        answerError(message, bluezErrorName(AttResult::writeNotPermitted));
        return;
    }
    if (message.signature() != QLatin1String("aya{sv}")) {
        answerError(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        return;
    }
    const RequestOptions options = requestOptions(message.arguments().at(1));
    if (options.device.isEmpty()) {
        answerError(message, bluezErrorName(AttResult::unlikelyError));
        return;
    }
    const QByteArray value = message.arguments().at(0).toByteArray();
    auto request = std::make_shared<AttRequest>(AttRequest{
        centralFor(options), target.characteristic, options.offset, Bytes(value.begin(), value.end())});
    hold(request, message);
    tellDelegate([request](PeripheralManagerDelegate& delegate) {
        // The delegate takes a list of requests; each WriteValue call arrives as a list of one.
        delegate.peripheralManagerDidReceiveWrite({request});
    });
}

// Handles StartNotify and StopNotify. Repeating either changes no subscriber set, so the delegate
// hears nothing new.
void BluezPeripheral::setNotifying(const QDBusMessage& message, ExportedCharacteristic& target,
                                   bool notifying) {
    if ((target.characteristic->properties & characteristic_properties::notify) == 0) {
        answerError(message, QStringLiteral("org.bluez.Error.NotSupported"));
        return;
    }
    target.notifying = notifying;
    connection_.send(message.createReply());
    updateSubscribers();
}

// The delegate answers later, with respond(): the call waits for it.
void BluezPeripheral::hold(std::shared_ptr<AttRequest> request, const QDBusMessage& message) {
    // Makes room before adding, so the queue holds at most 64: with 64 waiting, the next request
    // fails the oldest. The delegate is not told, and its later answer to that one is ignored by
    // respond().
    if (pending_.size() >= kMaxPendingRequests) {
        answerError(pending_.front().message, bluezErrorName(AttResult::unlikelyError));
        pending_.pop_front();
    }
    pending_.push_back(PendingRequest{std::move(request), message});
}

// Sends the reply that hold() left open. Requests are matched by address, so the delegate has to
// pass the object it was given. One already answered or pushed out is no longer found, so a call
// gets no second reply.
void BluezPeripheral::respond(const AttRequest& request, AttResult result) {
    const auto found = std::ranges::find_if(
        pending_, [&](const PendingRequest& pending) { return pending.request.get() == &request; });
    if (found == pending_.end()) {
        return;
    }
    const QDBusMessage& message = found->message;
    if (result != AttResult::success) {
        answerError(message, bluezErrorName(result));
    } else if (message.member() == QLatin1String("ReadValue")) {
        // A successful read without a value is answered with zero bytes. The value goes out as the
        // delegate set it: no offset is applied here.
        const Bytes value = request.value.value_or(Bytes{});
        connection_.send(message.createReply(
            QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size()))));
    } else {
        connection_.send(message.createReply());
    }
    // Has to stay last: the message is a reference into this entry, and erasing it may also
    // release the last hold on the request.
    pending_.erase(found);
}

// ---- The manager -----------------------------------------------------------------------------------------

BluezPeripheralManager::BluezPeripheralManager(std::weak_ptr<PeripheralManagerDelegate> delegate,
                                               MainQueue& queue, const std::string& busAddress)
    : d_(std::make_unique<BluezPeripheral>(std::move(delegate), queue, busAddress)) {}

// The order matters: the name is copied while the object still exists, the object unregisters
// itself over the open connection, and only then is the connection closed. Qt keeps a named
// connection open until it is told to disconnect, and BlueZ would keep the registrations as long.
BluezPeripheralManager::~BluezPeripheralManager() {
    const QString name = d_->connectionName();
    d_.reset();
    QDBusConnection::disconnectFromBus(name);
}

PeripheralManagerState BluezPeripheralManager::state() const {
    return d_->state();
}

void BluezPeripheralManager::addService(const std::shared_ptr<GattService>& service) {
    d_->addService(service);
}

void BluezPeripheralManager::startAdvertising(const AdvertisementData& advertisement) {
    d_->startAdvertising(advertisement);
}

void BluezPeripheralManager::stopAdvertising() {
    d_->stopAdvertising();
}

bool BluezPeripheralManager::isAdvertising() const {
    return d_->isAdvertising();
}

bool BluezPeripheralManager::updateValue(const Bytes& value, const GattCharacteristic& characteristic,
                                         const std::vector<std::shared_ptr<BluetoothCentral>>& centrals) {
    return d_->updateValue(value, characteristic, centrals);
}

void BluezPeripheralManager::respond(const AttRequest& request, AttResult result) {
    d_->respond(request, result);
}

// Uses Qt's shared system bus connection, not that of a manager, so it can be asked before one
// exists. It says nothing about whether BlueZ runs.
bool BluezPeripheralManager::isSystemBusReachable() {
    return QDBusConnection::systemBus().isConnected();
}

// A name-based UUID: the same path gives the same identifier in each run, with nothing stored. The
// path includes the adapter, so one remote device seen through two adapters has two identifiers.
// Changing the namespace would change them all.
Uuid BluezPeripheralManager::centralIdentifier(std::string_view devicePath) {
    static const QUuid kNamespace(QStringLiteral("8c4f09e5-c2d9-494a-9529-ffefb2bf3aac"));
    const QByteArray bytes =
        QUuid::createUuidV5(kNamespace,
                            QByteArray(devicePath.data(), static_cast<qsizetype>(devicePath.size())))
            .toRfc4122();
    // The RFC 4122 form of a UUID is 16 bytes long, so the copy fills the array exactly.
    std::array<std::uint8_t, 16> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return Uuid(raw);
}

}  // namespace zovovazi

#include "BluezPeripheralManager.moc"
