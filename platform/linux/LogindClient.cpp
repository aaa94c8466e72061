/*
 * Talks to logind over a D-Bus connection of its own. The constructor looks up the session's
 * object path once, and sessionState and subscribe rely on it from then on; without a path there
 * is no state, and only the sleep signal is hooked. State queries block for a bounded time, while
 * inhibit returns at once and reports a granted lock through a callback. Signals travel from the
 * bus to SignalReceiver's slots and on to the caller's handlers.
 */
#include "platform/linux/LogindClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>

#include <atomic>
#include <utility>
#include <vector>

#include "platform/linux/DBusProperties.h"

namespace zovovazi {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The lock test asks at most every 1.5 s on the main thread; a hung logind must not stall it for longer.
constexpr int kQueryTimeoutMilliseconds = 250;

// Each connection gets its own name, such as zovovazi-logind-0 and then zovovazi-logind-1. Qt
// hands back the existing connection when a name is reused, and the client's destructor
// disconnects by name, so a shared name would cut off another client.
QDBusConnection connectToBus(const std::string& busAddress) {
    static std::atomic<unsigned> nextConnection{0};
    const QString name = QStringLiteral("zovovazi-logind-%1").arg(nextConnection++);
    if (busAddress.empty()) {
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    }
    return QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
}

QDBusMessage managerCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, method);
}

// Tries the session named in the environment, then "auto", which leaves the choice to logind. Each
// attempt can block for the full timeout, so with both candidates the constructor may wait up to
// about 500 ms here. An empty path means that neither was found.
QString findSession(const QDBusConnection& connection) {
    QStringList candidates;
    const QString named = qEnvironmentVariable("XDG_SESSION_ID");
    if (!named.isEmpty()) {
        candidates << named;
    }
    candidates << QStringLiteral("auto");
    for (const QString& candidate : candidates) {
        QDBusMessage call = managerCall(QStringLiteral("GetSession"));
        call << candidate;
        const QDBusMessage reply = connection.call(call, QDBus::Block, kQueryTimeoutMilliseconds);
        // The signature is checked before the argument is used, so a reply of another shape moves
        // on to the next candidate.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("o")) {
            return reply.arguments().at(0).value<QDBusObjectPath>().path();
        }
    }
    return {};
}

// Qt's D-Bus binding finds these slots through their text signatures, so their names and parameter
// types must agree with the SLOT strings in BusSubscription.
class SignalReceiver final : public QObject {
    Q_OBJECT

  public:
    explicit SignalReceiver(LogindClient::SignalHandlers handlers) : handlers_(std::move(handlers)) {}

  public slots:
    void lock() { call(handlers_.lock); }
    void unlock() { call(handlers_.unlock); }
    void prepareForSleep(bool start) { call(handlers_.prepareForSleep, start); }
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        // The signal is shared by all interfaces of the session object and names the one concerned
        // in its first argument.
        if (interface != kSessionInterface) {
            return;
        }
        if (const auto active = booleanProperty(changed, QStringLiteral("Active"))) {
            call(handlers_.activeChanged, *active);
        }
        if (const auto locked = booleanProperty(changed, QStringLiteral("LockedHint"))) {
            call(handlers_.lockedHintChanged, *locked);
        }
    }

  private:
    template <typename Handler, typename... Args>
    static void call(const Handler& handler, Args... args) {
        // Callers may leave handlers unset; an empty std::function would throw when called.
        if (handler) {
            handler(args...);
        }
    }

    LogindClient::SignalHandlers handlers_;
};

// Keeps one set of signal hooks alive for as long as the object exists. The hooks are recorded in
// a list so that the destructor removes exactly what the constructor added, while receiver_ still
// exists.
class BusSubscription final : public LogindClient::Subscription {
  public:
    BusSubscription(const QDBusConnection& connection, const QString& sessionPath,
                    LogindClient::SignalHandlers handlers)
        : connection_(connection), receiver_(std::move(handlers)) {
        // Sleep concerns the whole machine and is announced by the manager object, so this hook
        // needs no session.
        hooks_.push_back({kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"),
                          SLOT(prepareForSleep(bool))});
        // An empty path would match the signals of any object, so other sessions' locks would come
        // through as this one's.
        if (!sessionPath.isEmpty()) {
            hooks_.push_back({sessionPath, kSessionInterface, QStringLiteral("Lock"), SLOT(lock())});
            hooks_.push_back({sessionPath, kSessionInterface, QStringLiteral("Unlock"), SLOT(unlock())});
            hooks_.push_back({sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                              SLOT(propertiesChanged(QString, QVariantMap, QStringList))});
        }
        for (const Hook& hook : hooks_) {
            connection_.connect(kService, hook.path, hook.interface, hook.name, &receiver_, hook.slot);
        }
        // The bus handles a connection's messages in order: once it answers this, the subscriptions are in
        // place and no later signal is missed.
        connection_.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                         QDBus::Block, kQueryTimeoutMilliseconds);
    }

    ~BusSubscription() override {
        for (const Hook& hook : hooks_) {
            connection_.disconnect(kService, hook.path, hook.interface, hook.name, &receiver_, hook.slot);
        }
    }

  private:
    struct Hook {
        QString path;
        QString interface;
        QString name;
        // Points to the literal that SLOT produces, which lives as long as the program, so no copy
        // is needed.
        const char* slot;
    };

    QDBusConnection connection_;
    SignalReceiver receiver_;
    std::vector<Hook> hooks_;
};

}  // namespace

struct LogindClient::Private {
    explicit Private(QDBusConnection bus) : connection(std::move(bus)) {}

    QDBusConnection connection;
    QString sessionPath;
    QObject pendingCalls;  // Parent of the watchers of inhibitor requests still waiting for logind.
};

LogindClient::LogindClient(const std::string& busAddress)
    : d_(std::make_unique<Private>(connectToBus(busAddress))) {
    // Without a connection the path stays empty, and sessionState then returns none without trying
    // a call.
    if (d_->connection.isConnected()) {
        d_->sessionPath = findSession(d_->connection);
    }
}

LogindClient::~LogindClient() {
    // The name is copied first because it is needed after d_ is gone. Resetting d_ deletes the
    // watchers of unanswered inhibitor requests, so their callbacks do not run after the client's
    // destruction, and drops the client's own handle before the name is released.
    const QString name = d_->connection.name();
    d_.reset();
    QDBusConnection::disconnectFromBus(name);
}

std::optional<LogindClient::SessionState> LogindClient::sessionState() {
    if (d_->sessionPath.isEmpty()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, d_->sessionPath, kPropertiesInterface,
                                                       QStringLiteral("GetAll"));
    call << kSessionInterface;
    const QDBusMessage reply = d_->connection.call(call, QDBus::Block, kQueryTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}")) {
        return std::nullopt;
    }
    // Qt delivers an a{sv} argument still packed as a QDBusArgument; qdbus_cast unpacks it into
    // the map.
    const auto properties = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    return SessionState{booleanProperty(properties, QStringLiteral("LockedHint")),
                        booleanProperty(properties, QStringLiteral("Active"))};
}

std::unique_ptr<LogindClient::Subscription> LogindClient::subscribe(SignalHandlers handlers) {
    return std::make_unique<BusSubscription>(d_->connection, d_->sessionPath, std::move(handlers));
}

// Returns before logind has answered. onTaken runs at most once, later, and then owns the
// descriptor, whose closing releases the lock; it is not called when the request fails or the
// client is destroyed first.
void LogindClient::inhibit(const std::string& what, const std::string& who, const std::string& why,
                           const std::string& mode, std::function<void(int fd)> onTaken) {
    QDBusMessage call = managerCall(QStringLiteral("Inhibit"));
    call << QString::fromStdString(what) << QString::fromStdString(who) << QString::fromStdString(why)
         << QString::fromStdString(mode);
    auto* watcher = new QDBusPendingCallWatcher(d_->connection.asyncCall(call), &d_->pendingCalls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [onTaken = std::move(onTaken)](QDBusPendingCallWatcher* finished) {
                         // The watcher is still emitting this signal, so it is deleted from the
                         // event loop, not on the spot.
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                         if (!reply.isValid()) {
                             return;
                         }
                         // The reply's descriptor closes with the reply; the lock lives on in a copy.
                         const int fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                         if (fd >= 0) {
                             onTaken(fd);
                         }
                     });
}

}  // namespace zovovazi

#include "LogindClient.moc"
