// The BlueZ peripheral manager against python-dbusmock's bluez5 template on a private bus, with the test in
// BlueZ's place on the other end of the application's objects.
#include <QDBusPendingCallWatcher>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/BluezPeripheralManager.h"
#include "platform/qt/QtMainQueue.h"
#include "tests/support/BluezMock.h"

namespace zovovazi {
namespace {

using testing::BluezMock;
using testing::NotificationRecorder;

// The parse result is dereferenced unchecked during static initialization, so both literals have
// to stay valid UUIDs.
const Uuid kServiceUuid = *Uuid::parse("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");
const Uuid kLinkUuid = *Uuid::parse("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F1");
const QString kAdapter = QStringLiteral("hci0");

// Runs a device path through the manager's own derivation, so expected events match whatever
// identifier it computes. That alone would not notice two devices sharing one identifier, which is
// why the subscriber test also compares two of them.
std::string idOf(const QString& devicePath) {
    return BluezPeripheralManager::centralIdentifier(devicePath.toStdString()).text();
}

// A delegate that offers one service with one characteristic whenever Bluetooth is on, as the receiver does,
// and records what it hears.
class RecordingDelegate final : public PeripheralManagerDelegate {
  public:
    // Dereferences manager, so SetUp has to fill in that pointer before a state change is
    // delivered.
    void peripheralManagerDidUpdateState() override {
        if (manager->state() != PeripheralManagerState::poweredOn) {
            return;
        }
        auto service = std::make_shared<GattService>();
        service->uuid = kServiceUuid;
        // The same link object is offered each time, which lets tests recognise the characteristic
        // in a request by comparing pointers.
        service->characteristics = {link};
        manager->addService(service);
    }
    void peripheralManagerDidSubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                       const std::shared_ptr<GattCharacteristic>&) override {
        events.push_back("subscribe " + central->identifier().text());
        // Entries stay here after an unsubscribe, so a test can still ask a departed central for
        // its update length.
        centrals[central->identifier()] = central;
    }
    void peripheralManagerDidUnsubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                         const std::shared_ptr<GattCharacteristic>&) override {
        events.push_back("unsubscribe " + central->identifier().text());
    }
    void peripheralManagerIsReadyToUpdateSubscribers() override { events.emplace_back("ready"); }
    // Only stores the request. The D-Bus caller gets no reply until a test passes the request to
    // manager.respond.
    void peripheralManagerDidReceiveRead(const std::shared_ptr<AttRequest>& request) override {
        requests.push_back(request);
    }
    // A batch is flattened into the same list that reads use, in its own order.
    void peripheralManagerDidReceiveWrite(const std::vector<std::shared_ptr<AttRequest>>& batch) override {
        requests.insert(requests.end(), batch.begin(), batch.end());
    }

    // Not owned; null until SetUp points it at the fixture's manager.
    PeripheralManager* manager = nullptr;
    std::shared_ptr<GattCharacteristic> link = std::make_shared<GattCharacteristic>(
        GattCharacteristic{kLinkUuid,
                           characteristic_properties::read | characteristic_properties::write |
                               characteristic_properties::notify,
                           attribute_permissions::readable | attribute_permissions::writeable});
    // Kept in order of arrival; eventsAfter hands the list out and leaves it empty.
    std::vector<std::string> events;
    std::map<Uuid, std::shared_ptr<BluetoothCentral>> centrals;
    std::vector<std::shared_ptr<AttRequest>> requests;
};

// Brings up a mock adapter, waits until the manager has registered its application there, then
// looks up the bus name and object path through which the tests call the characteristic as BlueZ
// would. A fatal failure in SetUp keeps the test body from running with empty paths.
class BluezPeripheralManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bluez.isReady());
        ASSERT_TRUE(bluez.addAdapter(kAdapter));
        delegate->manager = &manager;
        // Registration happens asynchronously. The list may not be available yet, so the optional
        // is tested before its size, and the wait ends only with exactly one application.
        ASSERT_TRUE(bluez.waitFor([&] {
            const auto registered = bluez.applications(kAdapter);
            return registered && registered->size() == 1;
        }));
        application = bluez.applications(kAdapter)->front();
        peer = bluez.peerOf(application);
        ASSERT_FALSE(peer.isEmpty());
        // The characteristic is looked up by its UUID in lower case, hence the conversion of the
        // text.
        linkPath =
            bluez.characteristicPath(peer, application, QString::fromStdString(kLinkUuid.text()).toLower());
        ASSERT_FALSE(linkPath.isEmpty());
    }

    QDBusMessage callLink(const QString& method, const QVariantList& arguments = {}) {
        return bluez.callPeer(peer, linkPath, QStringLiteral("org.bluez.GattCharacteristic1"), method,
                              arguments);
    }

    // A read of the device, answered by the delegate at once.
    void readAnswered(const QString& device, ushort mtu) {
        // The call has to be asynchronous: its reply cannot exist until this same function has
        // answered the request further down.
        QDBusMessage read = QDBusMessage::createMethodCall(
            peer, linkPath, QStringLiteral("org.bluez.GattCharacteristic1"), QStringLiteral("ReadValue"));
        read << BluezMock::requestOptions(device, mtu);
        QDBusPendingCallWatcher answer(bluez.connection().asyncCall(read));
        // Any request left over from earlier would end this wait too soon, so tests must empty the
        // list before they use this helper.
        EXPECT_TRUE(bluez.waitFor([&] { return !delegate->requests.empty(); }));
        // The list is swapped for an empty one before answering, so a request arriving during
        // respond cannot disturb the loop, and the next call starts from nothing.
        for (const auto& request : std::exchange(delegate->requests, {})) {
            manager.respond(*request, AttResult::success);
        }
        EXPECT_TRUE(bluez.waitFor([&] { return answer.isFinished(); }));
    }

    // Waits until the delegate has heard this many events, then for a fence, so that none beyond them
    // hides: a read reaches the delegate after everything the manager told it before the read.
    std::vector<std::string> eventsAfter(std::size_t count) {
        EXPECT_TRUE(bluez.waitFor([&] { return delegate->events.size() >= count; }));
        // This device is never connected by the tests, so its read adds no subscriber event of its
        // own.
        readAnswered(QStringLiteral("/org/bluez/hci0/dev_00_00_00_00_00_FF"), 23);
        // Returns everything heard, including events beyond count, so a surplus one makes the
        // caller's comparison fail. The next call counts from zero again.
        return std::exchange(delegate->events, {});
    }

    BluezMock bluez;
    QtMainQueue queue;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Must stay below bluez, queue and delegate: members are built in declaration order and this
    // one is constructed from all three. It is also destroyed before them.
    BluezPeripheralManager manager{delegate, queue, bluez.address()};
    QString application;
    QString peer;
    QString linkPath;
};

TEST_F(BluezPeripheralManagerTest, RequestsWaitForTheDelegatesAnswerAndCarryItBack) {
    struct Case {
        const char* name;
        const char* method;
        std::optional<ushort> mtu;
        AttResult result;
        const char* expectedError;  // none: the call succeeds
        std::size_t expectedUpdateLength;
    };
    // The expected update length is the MTU less the three bytes of a notification's header: 185
    // gives 182, 247 gives 244 and 23 gives 20. Without a reported MTU the result is 20, as for
    // the minimum of 23. The length holds even where the request itself is refused.
    const Case cases[] = {
        {"read answered with the value", "ReadValue", 185, AttResult::success, nullptr, 182},
        {"read before the MTU is known", "ReadValue", std::nullopt, AttResult::success, nullptr, 20},
        {"read not permitted", "ReadValue", 23, AttResult::readNotPermitted, "org.bluez.Error.NotPermitted",
         20},
        {"read past the end", "ReadValue", 23, AttResult::invalidOffset, "org.bluez.Error.InvalidOffset", 20},
        {"read failed", "ReadValue", 23, AttResult::unlikelyError, "org.bluez.Error.Failed", 20},
        {"write answered", "WriteValue", 247, AttResult::success, nullptr, 244},
        {"write not permitted", "WriteValue", 23, AttResult::writeNotPermitted,
         "org.bluez.Error.NotPermitted", 20},
    };
    // Each case gets a device of its own, ending in 01, 02 and so on, so no MTU carries over from
    // an earlier case. The case without an MTU depends on this.
    int deviceNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString device = QStringLiteral("/org/bluez/hci0/dev_00_00_00_00_00_%1")
                                   .arg(++deviceNumber, 2, 10, QLatin1Char('0'));
        // The 7 is the offset that the request must carry when it reaches the delegate. An unknown
        // MTU is first written as 0 and then removed, so the option is absent rather than zero.
        QVariantMap options = BluezMock::requestOptions(device, c.mtu.value_or(0), 7);
        if (!c.mtu) {
            options.remove(QStringLiteral("mtu"));
        }
        const bool isRead = std::string_view(c.method) == "ReadValue";
        QDBusMessage call = QDBusMessage::createMethodCall(
            peer, linkPath, QStringLiteral("org.bluez.GattCharacteristic1"), QString::fromLatin1(c.method));
        // ReadValue takes only the options, while WriteValue takes the bytes first.
        call.setArguments(isRead ? QVariantList{options} : QVariantList{QByteArray("NEXT"), options});
        QDBusPendingCallWatcher answer(bluez.connection().asyncCall(call));

        ASSERT_TRUE(bluez.waitFor([&] { return delegate->requests.size() == 1; }));
        const std::shared_ptr<AttRequest> request = delegate->requests.front();
        // Emptied so that the next case can again wait for exactly one request; the local shared
        // pointer keeps this one alive.
        delegate->requests.clear();
        EXPECT_EQ(request->central->identifier().text(), idOf(device));
        EXPECT_EQ(request->central->maximumUpdateValueLength(), c.expectedUpdateLength);
        EXPECT_EQ(request->characteristic, delegate->link);
        EXPECT_EQ(request->offset, 7u);
        // A read arrives with no value at all, which differs from an empty one; a write brings its
        // bytes.
        EXPECT_EQ(request->value, isRead ? std::nullopt : std::optional<Bytes>(bytesOf("NEXT")));

        // Until the delegate answers, the call waits, while other calls are answered.
        ASSERT_EQ(bluez
                      .callPeer(peer, application, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                QStringLiteral("GetManagedObjects"))
                      .type(),
                  QDBusMessage::ReplyMessage);
        // A full round trip to the same peer has just completed, so a reply sent too early would
        // have had its chance to arrive.
        EXPECT_FALSE(answer.isFinished());

        // The value is set for writes and refusals too; a successful write must still reply with
        // no arguments.
        request->value = bytesOf("STATE:3:9");
        manager.respond(*request, c.result);
        ASSERT_TRUE(bluez.waitFor([&] { return answer.isFinished(); }));
        const QDBusMessage reply = answer.reply();
        if (c.expectedError != nullptr) {
            EXPECT_EQ(reply.errorName(), QString::fromLatin1(c.expectedError));
        } else {
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorName().toStdString();
            EXPECT_EQ(reply.arguments(), isRead ? QVariantList{QByteArray("STATE:3:9")} : QVariantList{});
        }
    }
}

TEST_F(BluezPeripheralManagerTest, SubscribersAreTheConnectedDevicesWhileNotificationsAreOn) {
    const QString a = bluez.connectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0A"));
    const QString b = bluez.connectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0B"));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // A connected device keeps the MTU it reported with a request for its subscriptions.
    readAnswered(a, 185);
    // Being connected, or even reading, does not make a subscriber: nothing is heard before
    // StartNotify.
    EXPECT_EQ(eventsAfter(0), std::vector<std::string>{});

    struct Step {
        const char* name;
        std::function<bool()> act;
        std::vector<std::string> expected;
    };
    // Filled in by the second step, when its lambda runs. The table is built earlier, while this
    // is still empty, so the expected events spell the path out.
    QString c;
    const Step steps[] = {
        {"notifications on: every connected device",
         [&] { return callLink(QStringLiteral("StartNotify")).type() == QDBusMessage::ReplyMessage; },
         {"subscribe " + idOf(a), "subscribe " + idOf(b)}},
        {"a device connects meanwhile",
         [&] {
             c = bluez.connectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0C"));
             return !c.isEmpty();
         },
         {"subscribe " + idOf(QStringLiteral("/org/bluez/hci0/dev_00_00_00_00_00_0C"))}},
        {"a device disconnects",
         [&] { return bluez.disconnectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0A")); },
         {"unsubscribe " + idOf(a)}},
        {"notifications off: everyone left",
         [&] { return callLink(QStringLiteral("StopNotify")).type() == QDBusMessage::ReplyMessage; },
         {"unsubscribe " + idOf(b),
          "unsubscribe " + idOf(QStringLiteral("/org/bluez/hci0/dev_00_00_00_00_00_0C"))}},
    };
    // The steps build on each other: A and B subscribe, C joins, A leaves, and StopNotify then
    // ends B and C. A step that fails to act therefore ends the test.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.act());
        EXPECT_EQ(eventsAfter(step.expected.size()), step.expected);
    }
    // A reported 185 before it subscribed, so its central allows 185 - 3 = 182 bytes. The central
    // was recorded on subscribing and is looked up here after A has disconnected.
    EXPECT_EQ(delegate->centrals.at(BluezPeripheralManager::centralIdentifier(a.toStdString()))
                  ->maximumUpdateValueLength(),
              182u);
    // B never sent a request, so its central keeps the default of 20.
    EXPECT_EQ(delegate->centrals.at(BluezPeripheralManager::centralIdentifier(b.toStdString()))
                  ->maximumUpdateValueLength(),
              20u);
    EXPECT_NE(idOf(a), idOf(b));
}

TEST_F(BluezPeripheralManagerTest, AValueGoesOutOnlyWhenEverySubscriberIsAnAddressee) {
    const QString a = bluez.connectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0A"));
    const QString b = bluez.connectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0B"));
    ASSERT_EQ(callLink(QStringLiteral("StartNotify")).type(), QDBusMessage::ReplyMessage);
    // Waits for both subscriptions, which also puts both centrals into the delegate's map for the
    // lookups below, and clears the events so that later counts start at zero.
    ASSERT_EQ(eventsAfter(2).size(), 2u);
    const auto centralA = delegate->centrals.at(BluezPeripheralManager::centralIdentifier(a.toStdString()));
    const auto centralB = delegate->centrals.at(BluezPeripheralManager::centralIdentifier(b.toStdString()));
    NotificationRecorder notified(bluez, peer, linkPath);

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<BluetoothCentral>> addressees;
        bool expectedAccepted;
        std::vector<std::string> expectedNotified;
    };
    // The case name doubles as the value sent. Two addressees, listed here in the opposite order
    // to their connecting, still mean a single notification. A refused value must send nothing,
    // and an empty list is accepted without sending anything.
    const Case cases[] = {
        {"for both subscribers", {centralB, centralA}, true, {"for both subscribers"}},
        {"for one of two: it would reach the other", {centralA}, false, {}},
        {"for nobody", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.updateValue(bytesOf(c.name), *delegate->link, c.addressees), c.expectedAccepted);
        // Compared only after the fence, so that a notification that should not have gone out is
        // seen rather than missed.
        ASSERT_TRUE(notified.fence());
        EXPECT_EQ(notified.take(), c.expectedNotified);
    }

    // Once the other subscriber has left, the refused value may go out.
    ASSERT_TRUE(bluez.disconnectDevice(kAdapter, QStringLiteral("00:00:00:00:00:0B")));
    // The refusal above is what makes the manager owe a ready call. It comes after the
    // unsubscribe, when A is the only subscriber left and a value for A alone can be accepted.
    EXPECT_EQ(eventsAfter(2), (std::vector<std::string>{"unsubscribe " + idOf(b), "ready"}));
    EXPECT_TRUE(manager.updateValue(bytesOf("for A alone"), *delegate->link, {centralA}));
    ASSERT_TRUE(notified.fence());
    EXPECT_EQ(notified.take(), std::vector<std::string>{"for A alone"});
}

}  // namespace
}  // namespace zovovazi
