#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"

namespace zovovazi::testing {

// How long BlueZ may take to come up or leave, and a signal or reply to arrive.
inline constexpr int kBluezStartTimeoutMilliseconds = 20000;
inline constexpr int kBluezEventTimeoutMilliseconds = 10000;

// A private bus on which python-dbusmock's bluez5 template stands in for BlueZ. Its adapters offer the GATT
// and advertising managers, which keep what is registered with them as BlueZ does (a second registration of
// one path fails, unregistering an unknown one too); its devices connect and disconnect. The test plays
// BlueZ's side of the link by calling the registered objects over the bus, as BlueZ calls them for a
// central. Needs the Qt application.
class BluezMock {
  public:
    // Starts the bus and BlueZ on it, without adapters.
    BluezMock();
    ~BluezMock();
    BluezMock(const BluezMock&) = delete;
    BluezMock& operator=(const BluezMock&) = delete;

    bool isReady() const { return ready_; }
    const std::string& address() const { return bus_.address(); }

    // Runs while the mock waits for something (such as the receiver's manual queue); nothing by default.
    std::function<void()> pump;
    // Runs pump and the event loop until the condition holds; false when it does not within the timeout.
    bool waitFor(const std::function<bool()>& condition,
                 int timeoutMilliseconds = kBluezEventTimeoutMilliseconds);

    // BlueZ leaves the bus, or comes back to it without adapters; true once the bus tells so.
    bool stopBluez();
    bool startBluez();

    // A powered adapter with both managers, announced the way BlueZ announces one.
    bool addAdapter(const QString& name);
    bool removeAdapter(const QString& name);
    bool setPowered(const QString& adapter, bool powered);
    // The object path of a device of the adapter that has connected; empty on failure.
    QString connectDevice(const QString& adapter, const QString& address);
    bool disconnectDevice(const QString& adapter, const QString& address);

    // The object paths registered with the adapter's GATT manager or advertising manager now, oldest first;
    // none when the adapter does not exist.
    std::optional<QStringList> applications(const QString& adapter);
    std::optional<QStringList> advertisements(const QString& adapter);

    // The peer on the bus that serves the registered application at this path; empty when none does.
    QString peerOf(const QString& applicationPath);
    // Calls a method of the peer as BlueZ does, and waits for the answer (a reply or an error).
    QDBusMessage callPeer(const QString& peer, const QString& path, const QString& interface,
                          const QString& method, const QVariantList& arguments = {});
    // The objects of the application at the path, as BlueZ reads them: by object path, their interfaces with
    // their properties. Empty when the peer does not answer.
    using Interfaces = QMap<QString, QVariantMap>;
    std::map<QString, Interfaces> applicationObjects(const QString& peer, const QString& applicationPath);
    // The path of the application's characteristic with this UUID (lower-case text); empty when none.
    QString characteristicPath(const QString& peer, const QString& applicationPath, const QString& uuid);
    // The options of a read or write that BlueZ passes for a device.
    static QVariantMap requestOptions(const QString& device, ushort mtu, ushort offset = 0);

    QDBusConnection& connection() { return *control_; }

  private:
    std::optional<QStringList> registered(const QString& adapter, const QString& kind);
    bool bluezCall(const QString& path, const QString& interface, const QString& method,
                   const QVariantList& arguments, QDBusMessage* reply = nullptr);
    bool isBluezOnTheBus();

    PrivateBus bus_;
    std::optional<ChildProcess> mock_;
    std::optional<QDBusConnection> control_;
    bool ready_ = false;
};

// What a peer notifies on one characteristic, as BlueZ sees it: the values of its PropertiesChanged signals.
class NotificationRecorder final : public QObject {
    Q_OBJECT

  public:
    NotificationRecorder(BluezMock& bluez, const QString& peer, const QString& characteristicPath);

    // The values notified since the last call, oldest first, as text.
    std::vector<std::string> take();
    std::size_t count() const { return values_.size(); }
    // Waits for an answer of the peer: every value it notified before that has arrived by then.
    bool fence();

  private slots:
    void propertiesChanged(const QDBusMessage& message);

  private:
    BluezMock& bluez_;
    QString peer_;
    QString path_;
    std::vector<std::string> values_;
};

}  // namespace zovovazi::testing
