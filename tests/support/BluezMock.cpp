/*
 * Plays BlueZ on a private bus by running python-dbusmock's bluez5 template, and acts as BlueZ
 * towards the application that registers there. The constructor opens a control connection and
 * starts the mock; an adapter has to be added before anything can register on it. Calls to the
 * mock block, whereas calls to the application run the event loop, as both may share a thread.
 * NotificationRecorder collects the values a characteristic announces through its property
 * changes.
 */
#include "tests/support/BluezMock.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QTest>

#include <utility>

namespace zovovazi::testing {

namespace {

const QString kBluez = QStringLiteral("org.bluez");
// Carries the template's own methods, such as AddAdapter, and the two that addAdapter() installs.
// The interface below is dbusmock's general one, for adding methods and updating properties of any
// mocked object.
const QString kBluezMockInterface = QStringLiteral("org.bluez.Mock");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kAdapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString kGattManagerInterface = QStringLiteral("org.bluez.GattManager1");
const QString kAdvertisingManagerInterface = QStringLiteral("org.bluez.LEAdvertisingManager1");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Qt keeps connections by name for the whole process, so only one BluezMock may exist at a time.
const QString kControlConnection = QStringLiteral("bluez-mock");

// The name "hci0" gives "/org/bluez/hci0".
QString adapterPath(const QString& name) {
    return QStringLiteral("/org/bluez/") + name;
}

// Registering keeps the path, as BlueZ does, under the kind of object; a path registered twice, or
// unregistered without being registered, is refused with BlueZ's errors.
QString registerCode(const QString& kind) {
    // The kind replaces %1, so "application" and "advertisement" have separate lists. The code
    // runs in the mock with self as the adapter's object, which gives each adapter lists of its
    // own; args[0] is the path the caller registers.
    return QStringLiteral(
               "registered = self.__dict__.setdefault('registered', {}).setdefault('%1', [])\n"
               "if args[0] in registered:\n"
               "    raise dbus.exceptions.DBusException('Already Exists', "
               "name='org.bluez.Error.AlreadyExists')\n"
               "registered.append(args[0])\n")
        .arg(kind);
}

// Creates the list as registering does, so that unregistering before anything was registered meets
// an empty list and gets BlueZ's error instead of a Python KeyError.
QString unregisterCode(const QString& kind) {
    return QStringLiteral(
               "registered = self.__dict__.setdefault('registered', {}).setdefault('%1', [])\n"
               "if args[0] not in registered:\n"
               "    raise dbus.exceptions.DBusException('Does Not Exist', "
               "name='org.bluez.Error.DoesNotExist')\n"
               "registered.remove(args[0])\n")
        .arg(kind);
}

// BlueZ lists an adapter's managers among its interfaces and announces them with it; the template's adapter
// has none, so they are added to its interfaces and announced afterwards.
const QString kOfferManagersCode = QStringLiteral(
    "gatt = 'org.bluez.GattManager1'\n"
    "advertising = 'org.bluez.LEAdvertisingManager1'\n"
    "self.props.setdefault(gatt, {})\n"
    "self.props.setdefault(advertising, {\n"
    "    'ActiveInstances': dbus.Byte(0, variant_level=1),\n"
    "    'SupportedInstances': dbus.Byte(4, variant_level=1),\n"
    "    'SupportedIncludes': dbus.Array(['local-name'], signature='s', variant_level=1)})\n"
    "objects['/'].EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesAdded', 'oa{sa{sv}}', [\n"
    "    dbus.ObjectPath(self.path),\n"
    "    {gatt: dbus.Dictionary({}, signature='sv'), advertising: self.props[advertising]}])\n");

}  // namespace

BluezMock::BluezMock() {
    // Qt can only read nested maps from a reply once their types are registered;
    // applicationObjects() depends on both.
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<QMap<QDBusObjectPath, Interfaces>>();
    const std::string& address = bus_.address();
    // Without a bus control_ stays empty, and the calls that test it, such as bluezCall(), answer
    // false.
    if (address.empty()) {
        return;
    }
    control_ = QDBusConnection::connectToBus(QString::fromStdString(address), kControlConnection);
    // The order matters: startBluez() watches for the mock's name through this connection.
    ready_ = control_->isConnected() && startBluez();
}

BluezMock::~BluezMock() {
    // The mock goes first, while its bus still runs. The connection handle is released before the
    // name is disconnected, because Qt closes a connection only when its last reference is gone.
    mock_.reset();
    control_.reset();
    QDBusConnection::disconnectFromBus(kControlConnection);
}

// Runs the event loop until the condition holds or the time is up. A pump, when set, runs before
// each check, so work queued outside Qt's loop advances too; the condition may be asked many times
// and should not have side effects.
bool BluezMock::waitFor(const std::function<bool()>& condition, int timeoutMilliseconds) {
    return QTest::qWaitFor(
        [&] {
            if (pump) {
                pump();
            }
            return condition();
        },
        timeoutMilliseconds);
}

bool BluezMock::isBluezOnTheBus() {
    return control_ && control_->interface()->isServiceRegistered(kBluez).value();
}

// May be called again after stopBluez() to play a restart. The new process knows nothing of the
// old one, so adapters have to be added again.
bool BluezMock::startBluez() {
    if (!control_) {
        return false;
    }
    // The Debian interpreter, which has python3-dbusmock, whatever python3 comes first on the PATH.
    mock_.emplace("/usr/bin/python3", std::vector<std::string>{"-m", "dbusmock", "--template", "bluez5"},
                  ChildProcess::Output::discard,
                  std::vector<std::pair<std::string, std::string>>{{"DBUS_SYSTEM_BUS_ADDRESS", address()}});
    // A started process is not yet a service: the name appears only once Python has loaded the
    // template.
    return waitFor([this] { return isBluezOnTheBus(); }, kBluezStartTimeoutMilliseconds);
}

bool BluezMock::stopBluez() {
    mock_.reset();
    // The bus drops the name when the mock's connection closes, which may come a little later than
    // the end of the process.
    return waitFor([this] { return !isBluezOnTheBus(); });
}

// Creates the adapter, gives it the managers' methods and announces the managers last: a client
// may register as soon as it sees them, so the methods must exist by then. The first failing step
// ends the chain, which can leave an adapter without its managers.
bool BluezMock::addAdapter(const QString& name) {
    QDBusMessage reply;
    if (!bluezCall(QStringLiteral("/"), kBluezMockInterface, QStringLiteral("AddAdapter"),
                   {name, QStringLiteral("Zovovazi Test")}, &reply)) {
        return false;
    }
    const QString path = adapterPath(name);
    // The in and out strings are D-Bus signatures, and code is the Python body the mock runs for
    // each call. For example, "oa{sv}" takes an object path and an options dictionary, and an
    // empty out returns nothing.
    const auto addMethod = [&](const QString& interface, const QString& method, const QString& in,
                               const QString& out, const QString& code) {
        return bluezCall(path, kMockInterface, QStringLiteral("AddMethod"),
                         {interface, method, in, out, code});
    };
    // These names are the keys of the lists in the mock; applications() and advertisements() must
    // ask for the same ones.
    const QString application = QStringLiteral("application");
    const QString advertisement = QStringLiteral("advertisement");
    return addMethod(kGattManagerInterface, QStringLiteral("RegisterApplication"), QStringLiteral("oa{sv}"),
                     QString(), registerCode(application)) &&
           addMethod(kGattManagerInterface, QStringLiteral("UnregisterApplication"), QStringLiteral("o"),
                     QString(), unregisterCode(application)) &&
           addMethod(kAdvertisingManagerInterface, QStringLiteral("RegisterAdvertisement"),
                     QStringLiteral("oa{sv}"), QString(), registerCode(advertisement)) &&
           addMethod(kAdvertisingManagerInterface, QStringLiteral("UnregisterAdvertisement"),
                     QStringLiteral("o"), QString(), unregisterCode(advertisement)) &&
           addMethod(kBluezMockInterface, QStringLiteral("Registered"), QStringLiteral("s"),
                     QStringLiteral("as"),
                     QStringLiteral("ret = self.__dict__.get('registered', {}).get(args[0], [])")) &&
           addMethod(kBluezMockInterface, QStringLiteral("OfferManagers"), QString(), QString(),
                     kOfferManagersCode) &&
           bluezCall(path, kBluezMockInterface, QStringLiteral("OfferManagers"), {});
}

bool BluezMock::removeAdapter(const QString& name) {
    return bluezCall(QStringLiteral("/"), kBluezMockInterface, QStringLiteral("RemoveAdapter"), {name});
}

bool BluezMock::setPowered(const QString& adapter, bool powered) {
    // UpdateProperties also emits PropertiesChanged, so clients learn of the switch as they would
    // from BlueZ.
    return bluezCall(adapterPath(adapter), kMockInterface, QStringLiteral("UpdateProperties"),
                     {kAdapterInterface, QVariantMap{{QStringLiteral("Powered"), powered}}});
}

// The device has to be added before it can be connected. The returned object path comes from the
// first reply and is what requestOptions() takes as its device; it is empty when either step
// fails.
QString BluezMock::connectDevice(const QString& adapter, const QString& address) {
    QDBusMessage reply;
    if (!bluezCall(QStringLiteral("/"), kBluezMockInterface, QStringLiteral("AddDevice"),
                   {adapter, address, QStringLiteral("Controller ") + address}, &reply) ||
        !bluezCall(QStringLiteral("/"), kBluezMockInterface, QStringLiteral("ConnectDevice"),
                   {adapter, address})) {
        return {};
    }
    return reply.arguments().at(0).toString();
}

bool BluezMock::disconnectDevice(const QString& adapter, const QString& address) {
    return bluezCall(QStringLiteral("/"), kBluezMockInterface, QStringLiteral("DisconnectDevice"),
                     {adapter, address});
}

std::optional<QStringList> BluezMock::applications(const QString& adapter) {
    return registered(adapter, QStringLiteral("application"));
}

std::optional<QStringList> BluezMock::advertisements(const QString& adapter) {
    return registered(adapter, QStringLiteral("advertisement"));
}

// No value means the call failed, for instance because the adapter is gone; an empty list means
// that nothing is registered.
std::optional<QStringList> BluezMock::registered(const QString& adapter, const QString& kind) {
    QDBusMessage reply;
    if (!bluezCall(adapterPath(adapter), kBluezMockInterface, QStringLiteral("Registered"), {kind}, &reply)) {
        return std::nullopt;
    }
    return reply.arguments().at(0).toStringList();
}

// The mock keeps only the registered path, not who registered it, so each other connection is
// asked for its objects at that path. The first to answer is taken as the owner; the result is
// empty when none does.
QString BluezMock::peerOf(const QString& applicationPath) {
    const QStringList names = control_->interface()->registeredServiceNames().value();
    const QString bluez = control_->interface()->serviceOwner(kBluez).value();
    for (const QString& name : names) {
        // Unique names start with a colon, as in ":1.5". Well-known names are skipped because they
        // only lead to the same connections again, or to the bus itself.
        if (!name.startsWith(QLatin1Char(':')) || name == control_->baseService() || name == bluez) {
            continue;
        }
        const QDBusMessage reply =
            callPeer(name, applicationPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                     QStringLiteral("GetManagedObjects"));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return name;
        }
    }
    return {};
}

std::map<QString, BluezMock::Interfaces> BluezMock::applicationObjects(const QString& peer,
                                                                       const QString& applicationPath) {
    std::map<QString, Interfaces> result;
    const QDBusMessage reply =
        callPeer(peer, applicationPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                 QStringLiteral("GetManagedObjects"));
    // The signature reads as object path, then interface, then property and value. It is checked
    // before the cast, which needs that shape; a failed call looks the same to the caller as an
    // application without objects.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        return result;
    }
    const auto objects = qdbus_cast<QMap<QDBusObjectPath, Interfaces>>(reply.arguments().at(0));
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        result.emplace(object.key().path(), object.value());
    }
    return result;
}

// Reads the objects anew on each call. Services and other objects without the interface are passed
// over, and the UUID is compared as text, so its letter case has to match. Should two
// characteristics share a UUID, the first in path order is returned, as the map is sorted.
QString BluezMock::characteristicPath(const QString& peer, const QString& applicationPath,
                                      const QString& uuid) {
    for (const auto& [path, interfaces] : applicationObjects(peer, applicationPath)) {
        const auto characteristic = interfaces.constFind(QStringLiteral("org.bluez.GattCharacteristic1"));
        if (characteristic != interfaces.constEnd() &&
            characteristic->value(QStringLiteral("UUID")) == uuid) {
            return path;
        }
    }
    return {};
}

QDBusMessage BluezMock::callPeer(const QString& peer, const QString& path, const QString& interface,
                                 const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(peer, path, interface, method);
    call.setArguments(arguments);
    // The peer may live on this thread: the event loop runs while the answer is awaited.
    QDBusPendingCallWatcher watcher(control_->asyncCall(call, kBluezEventTimeoutMilliseconds));
    // A silent peer ends the call with an error at its timeout. Callers test the reply's type,
    // since an error or an unfinished call is not a ReplyMessage.
    waitFor([&] { return watcher.isFinished(); });
    return watcher.reply();
}

// The options BlueZ passes along with a read or write. The typed values matter: the device travels
// as an object path and the numbers as 16-bit unsigned integers, where a plain int would be sent
// as a 32-bit one.
QVariantMap BluezMock::requestOptions(const QString& device, ushort mtu, ushort offset) {
    return {{QStringLiteral("device"), QVariant::fromValue(QDBusObjectPath(device))},
            {QStringLiteral("mtu"), QVariant::fromValue(mtu)},
            {QStringLiteral("offset"), QVariant::fromValue(offset)},
            {QStringLiteral("link"), QStringLiteral("LE")}};
}

// Blocks without running the event loop, which works because the mock is another process; nothing
// on this thread can answer a D-Bus call meanwhile.
bool BluezMock::bluezCall(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments, QDBusMessage* reply) {
    if (!control_) {
        return false;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kBluez, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage answer = control_->call(message, QDBus::Block, kBluezEventTimeoutMilliseconds);
    // Errors are stored too, so the arguments may be read only after this returned true.
    if (reply != nullptr) {
        *reply = answer;
    }
    return answer.type() == QDBusMessage::ReplyMessage;
}

NotificationRecorder::NotificationRecorder(BluezMock& bluez, const QString& peer,
                                           const QString& characteristicPath)
    : bluez_(bluez), peer_(peer), path_(characteristicPath) {
    // Recording starts here; values announced earlier are lost. The slot is found by its text, so
    // its name and parameter type must stay in step with the declaration.
    bluez_.connection().connect(peer_, path_, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                                SLOT(propertiesChanged(QDBusMessage)));
}

// Hands over the values in order of arrival and empties the list, so the next call returns only
// what came since.
std::vector<std::string> NotificationRecorder::take() {
    return std::exchange(values_, {});
}

// D-Bus keeps the order of messages between two connections, so once the answer to this Get is
// here, so is each change the peer sent before it. A test can then rely on an empty take() meaning
// that nothing was sent. The property's value does not matter; false means the peer did not
// answer.
bool NotificationRecorder::fence() {
    const QDBusMessage reply =
        bluez_.callPeer(peer_, path_, kPropertiesInterface, QStringLiteral("Get"),
                        {QStringLiteral("org.bluez.GattCharacteristic1"), QStringLiteral("UUID")});
    // Delivers signals that have arrived but still wait in the event queue for the slot.
    QCoreApplication::processEvents();
    return reply.type() == QDBusMessage::ReplyMessage;
}

void NotificationRecorder::propertiesChanged(const QDBusMessage& message) {
    // The signature comes first because it guarantees the arguments read below; the interface is
    // compared because other interfaces may share the path.
    if (message.signature() != QLatin1String("sa{sv}as") ||
        message.arguments().at(0).toString() != QLatin1String("org.bluez.GattCharacteristic1")) {
        return;
    }
    const auto changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
    // Changes that do not carry Value are no notifications. An empty value is still recorded, as
    // an empty string, and zero bytes inside a value are kept.
    if (const auto value = changed.constFind(QStringLiteral("Value")); value != changed.constEnd()) {
        values_.push_back(value->toByteArray().toStdString());
    }
}

}  // namespace zovovazi::testing
