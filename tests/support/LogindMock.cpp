/*
 * Runs python-dbusmock's logind template on a private bus and drives it over a second, named
 * connection. The child process gets the private address as DBUS_SYSTEM_BUS_ADDRESS, so it
 * registers there and not on the machine's system bus. State changes go through the mock
 * interface, while session methods and the inhibitor list use logind's own interfaces; both end in
 * call(), which blocks for the reply. The constructor must have succeeded, as isReady() tells,
 * before the other methods can be of use.
 */
#include "tests/support/LogindMock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QTest>

#include <utility>

namespace zovovazi::testing {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kControlConnection = QStringLiteral("logind-mock");

QString sessionPath(const QString& id) {
    // The same prefix is spelled out in the GetSession script below; the two have to agree.
    return QStringLiteral("/org/freedesktop/login1/session/") + id;
}

}  // namespace

LogindMock::LogindMock() {
    const std::string& address = bus_.address();
    // Without a bus there is no control connection, so ready_ stays false and every later call()
    // returns false at once.
    if (address.empty()) {
        return;
    }
    control_ = QDBusConnection::connectToBus(QString::fromStdString(address), kControlConnection);
    // The Debian interpreter, which has python3-dbusmock, whatever python3 comes first on the PATH.
    mock_.emplace("/usr/bin/python3", std::vector<std::string>{"-m", "dbusmock", "--template", "logind"},
                  ChildProcess::Output::discard,
                  std::vector<std::pair<std::string, std::string>>{{"DBUS_SYSTEM_BUS_ADDRESS", address}});
    // The process starts asynchronously, so the name is polled until it appears on the bus;
    // qWaitFor keeps Qt's events running meanwhile.
    const bool started =
        QTest::qWaitFor([this] { return control_->interface()->isServiceRegistered(kLogind).value(); },
                        kLogindStartTimeoutMilliseconds);
    // AddMethod takes the interface, the method name, the input and output signatures and a Python
    // body. For "c1" the body returns /org/freedesktop/login1/session/c1, and for an id that was
    // not added it raises NoSuchSession. If the service never came up, the && skips this call.
    ready_ = started &&
             mock(kManagerPath, QStringLiteral("AddMethod"),
                  {kManagerInterface, QStringLiteral("GetSession"), QStringLiteral("s"), QStringLiteral("o"),
                   QStringLiteral("if '/org/freedesktop/login1/session/' + args[0] not in objects:\n"
                                  "    raise dbus.exceptions.DBusException('No such session', "
                                  "name='org.freedesktop.login1.NoSuchSession')\n"
                                  "ret = '/org/freedesktop/login1/session/' + args[0]")});
}

LogindMock::~LogindMock() {
    // Qt closes a connection once its last reference is gone, so this one is dropped first;
    // disconnecting then frees the name for the next mock, which connects to another bus under the
    // same one.
    control_.reset();
    QDBusConnection::disconnectFromBus(kControlConnection);
}

bool LogindMock::addSession(const QString& id, bool active) {
    // The user id is an unsigned literal so that it travels as D-Bus type u rather than as a
    // signed i.
    return mock(kManagerPath, QStringLiteral("AddSession"),
                {id, QStringLiteral("seat0"), 1000u, QStringLiteral("user"), active});
}

bool LogindMock::updateSession(const QString& id, const QVariantMap& properties) {
    return mock(sessionPath(id), QStringLiteral("UpdateProperties"), {kSessionInterface, properties});
}

bool LogindMock::callSession(const QString& id, const QString& method) {
    return call(sessionPath(id), kSessionInterface, method, {});
}

bool LogindMock::emitPrepareForSleep(bool start) {
    // The signal's own arguments form one nested list, here a single boolean to match the
    // signature "b".
    return mock(kManagerPath, QStringLiteral("EmitSignal"),
                {kManagerInterface, QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                 QVariantList{QVariant(start)}});
}

std::vector<LogindMock::Inhibitor> LogindMock::inhibitors() {
    std::vector<Inhibitor> result;
    QDBusMessage reply;
    if (!call(kManagerPath, kManagerInterface, QStringLiteral("ListInhibitors"), {}, &reply)) {
        return result;
    }
    // An array of structures arrives still marshalled, so it is unpacked by hand. The fields must
    // be read in wire order, four strings and then two unsigned integers; uid and pid are read and
    // dropped.
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Inhibitor inhibitor;
        uint uid = 0;
        uint pid = 0;
        list.beginStructure();
        list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
        list.endStructure();
        result.push_back(inhibitor);
    }
    list.endArray();
    return result;
}

int LogindMock::inhibitCallCount() {
    QDBusMessage reply;
    if (!call(kManagerPath, kMockInterface, QStringLiteral("GetMethodCalls"), {QStringLiteral("Inhibit")},
              &reply)) {
        // -1 tells a failed call apart from 0, which means that nobody has called Inhibit.
        return -1;
    }
    const auto calls = reply.arguments().at(0).value<QDBusArgument>();
    int count = 0;
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong time = 0;
        QVariantList arguments;
        calls.beginStructure();
        // The time and the arguments are not used, but reading them keeps the extraction in step
        // with each structure.
        calls >> time >> arguments;
        calls.endStructure();
        ++count;
    }
    calls.endArray();
    return count;
}

bool LogindMock::mock(const QString& path, const QString& method, const QVariantList& arguments) {
    return call(path, kMockInterface, method, arguments);
}

bool LogindMock::call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments, QDBusMessage* reply) {
    if (!control_) {
        return false;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kLogind, path, interface, method);
    message.setArguments(arguments);
    // Waits up to ten seconds. An error reply or a timeout is not a ReplyMessage, so both come
    // back as false; a caller that passed reply gets the message in either case.
    const QDBusMessage answer = control_->call(message, QDBus::Block, kLogindEventTimeoutMilliseconds);
    if (reply != nullptr) {
        *reply = answer;
    }
    return answer.type() == QDBusMessage::ReplyMessage;
}

void LogindSessionTest::SetUp() {
    qputenv("XDG_SESSION_ID", "c1");
    // A failed assertion ends SetUp, and GoogleTest then skips the test body but still runs
    // TearDown, so the variable is unset either way.
    ASSERT_TRUE(logind.isReady());
    ASSERT_TRUE(logind.addSession(QStringLiteral("c1"), true));
}

void LogindSessionTest::TearDown() {
    // The environment belongs to the whole process, and later tests would otherwise inherit the
    // session id.
    qunsetenv("XDG_SESSION_ID");
}

}  // namespace zovovazi::testing
