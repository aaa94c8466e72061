// The receiver's Bluetooth LE link on the BlueZ peripheral manager, against python-dbusmock's bluez5 template
// on a private bus. The test stands where BlueZ stands: it reads the registered objects and, for a central,
// calls the characteristics' methods with the device's object path and sees the notifications they send.
#include <QDBusArgument>
#include <QDBusObjectPath>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/BluezPeripheralManager.h"
#include "receiver/link/BleServiceConstants.h"
#include "tests/support/BluezMock.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

using Lines = std::vector<std::string>;

const QString kAdapter = QStringLiteral("hci0");
const QString kCharacteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
// The two status texts the tests wait for: the first once the service is up, the second whenever
// there is no powered adapter or no BlueZ at all.
constexpr char kReady[] = "Ready for Watch & iPhone";
constexpr char kBluetoothOff[] = "Turn on Mac Bluetooth";

// Lower case, because the tests compare UUIDs as text with those in the registered objects.
QString uuidText(const Uuid& uuid) {
    return QString::fromStdString(uuid.text()).toLower();
}

// The manager derives a central's identifier from its device's object path, so a test can work out
// which identifier the receiver will know a mock device by.
std::string centralId(const QString& devicePath) {
    return BluezPeripheralManager::centralIdentifier(devicePath.toStdString()).text();
}

// A test first calls startOnAnAdapter(), which fills in the receiver, the peer and the
// characteristic paths that the other helpers use. The test without BlueZ starts the receiver
// itself and uses none of those paths.
class BlePeripheralLinkBluezTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bluez.isReady());
        // The receiver's main queue runs only when told to. This hook lets the mock run it while a
        // test waits on the bus; otherwise what the manager posts there would never reach the
        // receiver.
        bluez.pump = [this] { h.queue.runUntilIdle(); };
        // Has to be in place before h.start(), which builds the receiver. The manager gets the
        // address of the private bus, so the test stays away from the machine's own Bluetooth.
        h.peripheralManagerOverride = [this](std::weak_ptr<PeripheralManagerDelegate> delegate,
                                             MainQueue& queue) {
            return std::unique_ptr<PeripheralManager>(
                std::make_unique<BluezPeripheralManager>(std::move(delegate), queue, bluez.address()));
        };
    }

    // Starts the receiver on an adapter and waits for its service and advertisement to be registered.
    void startOnAnAdapter() {
        ASSERT_TRUE(bluez.addAdapter(kAdapter));
        receiver = &h.start();
        // Waits for the registrations as well as the status, because the next lines take the first
        // application from the list and rely on it being there.
        ASSERT_TRUE(bluez.waitFor([&] { return status() == kReady && registeredOnce(); }));
        application = bluez.applications(kAdapter)->front();
        peer = bluez.peerOf(application);
        ASSERT_FALSE(peer.isEmpty());
        commandPath = bluez.characteristicPath(peer, application, uuidText(commandCharUUID()));
        imagePath = bluez.characteristicPath(peer, application, uuidText(imageCharUUID()));
        ASSERT_FALSE(commandPath.isEmpty());
        ASSERT_FALSE(imagePath.isEmpty());
    }

    // The lists are empty optionals when the adapter is not there, which counts as not registered.
    // More than one entry also fails, so a leftover registration does not pass for a fresh one.
    bool registeredOnce() {
        const auto applications = bluez.applications(kAdapter);
        const auto advertisements = bluez.advertisements(kAdapter);
        return applications && applications->size() == 1 && advertisements && advertisements->size() == 1;
    }

    const std::string& status() const { return receiver->published().statusMessage; }

    // Calls the receiver's process directly, as BlueZ does when a central reads, writes or
    // subscribes.
    QDBusMessage call(const QString& path, const QString& method, const QVariantList& arguments = {}) {
        return bluez.callPeer(peer, path, kCharacteristicInterface, method, arguments);
    }

    // What an admission sends while nothing in front has a slide total: the handshake, then the lines of the
    // poll it forces.
    Lines greeting() const {
        // The order is part of the check, as tests compare the whole list. It is built from the
        // receiver's current values at the time of the call, so call it when the state is the one
        // that was sent.
        return {receiver->hostBeaconPayload(), receiver->protoBeaconPayload(), "AUTH:OK",
                receiver->stateLine(), "NOTES:0:AUTH_OK"};
    }

    BluezMock bluez;  // outlives the receiver, whose manager is on its bus
    ReceiverHarness h;
    // Null until the receiver is started; the harness owns the object.
    MacBluetoothReceiver* receiver = nullptr;
    QString application;
    QString peer;
    QString commandPath;
    QString imagePath;
};

TEST_F(BlePeripheralLinkBluezTest, BluezSeesTheServiceItsCharacteristicsAndTheAdvertisement) {
    startOnAnAdapter();

    QString servicePath;
    std::map<QString, QString> serviceOfCharacteristic;
    std::map<QString, QStringList> flagsByCharacteristic;
    const auto objects = bluez.applicationObjects(peer, application);
    // Each object path comes with its interfaces and their properties. An object is recognised by
    // the interface it carries, not by its path.
    for (const auto& [path, interfaces] : objects) {
        if (const auto service = interfaces.constFind(QStringLiteral("org.bluez.GattService1"));
            service != interfaces.constEnd()) {
            EXPECT_EQ(service->value(QStringLiteral("UUID")).toString(), uuidText(serviceUUID()));
            EXPECT_TRUE(service->value(QStringLiteral("Primary")).toBool());
            servicePath = path;
        }
        if (const auto characteristic = interfaces.constFind(kCharacteristicInterface);
            characteristic != interfaces.constEnd()) {
            const QString uuid = characteristic->value(QStringLiteral("UUID")).toString();
            flagsByCharacteristic[uuid] = characteristic->value(QStringLiteral("Flags")).toStringList();
            serviceOfCharacteristic[uuid] =
                characteristic->value(QStringLiteral("Service")).value<QDBusObjectPath>().path();
        }
    }
    // One service and its two characteristics, with nothing else beside them.
    EXPECT_EQ(objects.size(), 3u);
    // The image characteristic offers notifications alone, which is why reading or writing it is
    // refused in a later test.
    EXPECT_EQ(flagsByCharacteristic,
              (std::map<QString, QStringList>{
                  {uuidText(commandCharUUID()), {"read", "write-without-response", "write", "notify"}},
                  {uuidText(imageCharUUID()), {"notify"}}}));
    // Both characteristics must name the service found above as their parent, or BlueZ could not
    // put them together.
    EXPECT_EQ(serviceOfCharacteristic,
              (std::map<QString, QString>{{uuidText(commandCharUUID()), servicePath},
                                          {uuidText(imageCharUUID()), servicePath}}));

    const QDBusMessage reply = bluez.callPeer(
        peer, bluez.advertisements(kAdapter)->front(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"), {QStringLiteral("org.bluez.LEAdvertisement1")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The property map arrives still packed as a D-Bus argument, so it has to be cast before its
    // values can be read.
    const auto advertisement = qdbus_cast<QVariantMap>(reply.arguments().at(0));
    EXPECT_EQ(advertisement.value(QStringLiteral("Type")).toString(), QStringLiteral("peripheral"));
    EXPECT_EQ(advertisement.value(QStringLiteral("ServiceUUIDs")).toStringList(),
              QStringList{uuidText(serviceUUID())});
    EXPECT_EQ(advertisement.value(QStringLiteral("LocalName")).toString().toStdString(),
              receiver->bleAdvertisedLocalName());
}

TEST_F(BlePeripheralLinkBluezTest, HelloFromATrustedDeviceIsAnsweredWithTheHandshakeNotifications) {
    startOnAnAdapter();
    // Decided before the device says hello, so that the answer is AUTH:OK at once and no prompt
    // comes in between.
    receiver->approvalStore().setDecisionDirect("watch-1", "Ana's Watch", MacApprovalUserChoice::always);
    const QString watch = bluez.connectDevice(kAdapter, QStringLiteral("11:22:33:44:55:01"));
    // Listens before the subscription is made, so that no early notification is missed.
    NotificationRecorder notified(bluez, peer, commandPath);
    ASSERT_EQ(call(commandPath, QStringLiteral("StartNotify")).type(), QDBusMessage::ReplyMessage);

    const QDBusMessage written =
        call(commandPath, QStringLiteral("WriteValue"),
             {QByteArray("HELLO:watch-1:Ana's Watch"), BluezMock::requestOptions(watch, 185)});
    ASSERT_EQ(written.type(), QDBusMessage::ReplyMessage) << written.errorName().toStdString();
    // Waiting for the expected number is not enough, as surplus lines could still be on their way.
    // The fence lets them arrive, and the comparison of the whole list then catches them.
    ASSERT_TRUE(bluez.waitFor([&] { return notified.count() >= greeting().size(); }));
    ASSERT_TRUE(notified.fence());
    EXPECT_EQ(notified.take(), greeting());
    EXPECT_EQ(status(), "Ana's Watch Connected");
}

TEST_F(BlePeripheralLinkBluezTest, ReadsContinueAtTheirOffsetUpToTheEnd) {
    startOnAnAdapter();
    const QString watch = bluez.connectDevice(kAdapter, QStringLiteral("11:22:33:44:55:01"));
    // This device never says hello, so it has no identifier of its own choosing. The store knows
    // it as "ble-" followed by its central identifier, and the approval has to be given under that
    // name for the read to be answered.
    receiver->approvalStore().setDecisionDirect("ble-" + centralId(watch), "Ana's Watch",
                                                MacApprovalUserChoice::always);
    const std::string line = receiver->stateLine();
    // Keeps the offset of 20 inside the line, so that the second case really returns a remainder.
    ASSERT_GT(line.size(), 20u);

    struct Case {
        const char* name;
        std::size_t offset;
        std::optional<std::string> expected;  // none: refused as past the end
    };
    // The end is still a valid offset. For a line of 45 bytes, 45 gives an empty answer, which
    // tells a reader that it has everything, and 46 is an error.
    const Case cases[] = {
        {"from the start: the whole line", 0, line},
        {"on from where a short link stopped", 20, line.substr(20)},
        {"at the end", line.size(), ""},
        {"past the end", line.size() + 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply =
            call(commandPath, QStringLiteral("ReadValue"),
                 {BluezMock::requestOptions(watch, 23, static_cast<ushort>(c.offset))});
        if (c.expected) {
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorName().toStdString();
            EXPECT_EQ(reply.arguments().at(0).toByteArray().toStdString(), *c.expected);
        } else {
            EXPECT_EQ(reply.errorName(), QStringLiteral("org.bluez.Error.InvalidOffset"));
        }
    }
}

TEST_F(BlePeripheralLinkBluezTest, WritesAndReadsThatNoCharacteristicTakesAreRefused) {
    startOnAnAdapter();
    const QString watch = bluez.connectDevice(kAdapter, QStringLiteral("11:22:33:44:55:01"));
    // Same service path, but with the last element replaced by one that no characteristic is
    // registered under.
    const QString missing =
        commandPath.left(commandPath.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/char9");
    struct Case {
        const char* name;
        QString path;
        QString method;
        QString expectedError;
    };
    const Case cases[] = {
        {"write to the image characteristic", imagePath, QStringLiteral("WriteValue"),
         QStringLiteral("org.bluez.Error.NotPermitted")},
        {"read of the image characteristic", imagePath, QStringLiteral("ReadValue"),
         QStringLiteral("org.bluez.Error.NotPermitted")},
        {"write to a characteristic that is not there", missing, QStringLiteral("WriteValue"),
         QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap options = BluezMock::requestOptions(watch, 185);
        // ReadValue takes just the options, WriteValue the bytes and then the options. With the
        // wrong arguments a call would be refused for its signature, not for the reason under
        // test.
        const QDBusMessage reply = call(c.path, c.method,
                                        c.method == QLatin1String("ReadValue")
                                            ? QVariantList{options}
                                            : QVariantList{QByteArray("HELLO:watch-1:Ana's Watch"), options});
        EXPECT_EQ(reply.errorName(), c.expectedError);
    }
    // None of them reached the receiver: a central it heard from would be known to it.
    EXPECT_TRUE(receiver->bluetooth.centralObjectsByID.empty());
}

TEST_F(BlePeripheralLinkBluezTest, APendingDeviceNeverGetsALineMeantForTheTrustedOne) {
    startOnAnAdapter();
    const QString watch = bluez.connectDevice(kAdapter, QStringLiteral("11:22:33:44:55:01"));
    const QString stranger = bluez.connectDevice(kAdapter, QStringLiteral("11:22:33:44:55:02"));
    // Links the watch's Bluetooth channel to watch-1 in advance, so that it is recognised by
    // subscribing alone, without a hello. The channel is written with a colon, "ble:", while a
    // device identifier made from a central uses a dash.
    receiver->bindChannelAndMigrateState("ble:" + centralId(watch), "watch-1", "Ana's Watch");
    receiver->approvalStore().setDecisionDirect("watch-1", "Ana's Watch", MacApprovalUserChoice::always);
    NotificationRecorder notified(bluez, peer, commandPath);
    // The watch's first read tells the link's MTU, so that its state line fits a notification.
    ASSERT_EQ(call(commandPath, QStringLiteral("ReadValue"), {BluezMock::requestOptions(watch, 185)}).type(),
              QDBusMessage::ReplyMessage);

    // Both subscribe at once: the known watch is admitted and greeted, the stranger waits for its answer.
    ASSERT_EQ(call(commandPath, QStringLiteral("StartNotify")).type(), QDBusMessage::ReplyMessage);
    const Uuid watchId = BluezPeripheralManager::centralIdentifier(watch.toStdString());
    const Uuid strangerId = BluezPeripheralManager::centralIdentifier(stranger.toStdString());
    // The watch must be admitted and the stranger merely known. Until both are so, an empty
    // recorder would prove nothing.
    ASSERT_TRUE(bluez.waitFor([&] {
        return receiver->bluetooth.connectedCentrals.contains(watchId) &&
               receiver->bluetooth.centralObjectsByID.contains(strangerId);
    }));
    // The stranger's answer is due, and the slide state is sent to the admitted watch once more.
    h.queue.advance(1.8);
    // The stranger has been asked about once, and nobody answers, so it stays pending for the rest
    // of the test.
    ASSERT_EQ(h.prompts.prompts.size(), 1u);
    receiver->pollPresentationState(true);
    ASSERT_TRUE(notified.fence());
    // Even the trusted watch gets nothing while the stranger listens, because whatever is sent to
    // one is heard by the other. The lines are held back, not lost.
    EXPECT_EQ(notified.take(), Lines{});

    // Once the stranger has gone, the watch's lines go out, and the stranger's answer with it.
    ASSERT_TRUE(bluez.disconnectDevice(kAdapter, QStringLiteral("11:22:33:44:55:02")));
    ASSERT_TRUE(bluez.waitFor([&] { return notified.count() >= greeting().size(); }));
    ASSERT_TRUE(notified.fence());
    // A single greeting, although the forced poll above produced the slide state a second time:
    // the newer line did not join the waiting one as a duplicate.
    EXPECT_EQ(notified.take(), greeting());
}

TEST_F(BlePeripheralLinkBluezTest, BluetoothComingAndGoingReachesTheReceiverAndTheServiceIsRegisteredAgain) {
    startOnAnAdapter();
    struct Step {
        const char* name;
        std::function<bool()> act;
        const char* expectedStatus;
        // How many applications and advertisements the adapter holds then; none when there is no adapter.
        std::optional<int> expectedRegistrations;
    };
    // The steps build on one another and must run in this order, each starting from the state the
    // previous one left. After BlueZ returns, the adapter has to be added again, as the restarted
    // mock has none.
    const Step steps[] = {
        {"adapter removed", [&] { return bluez.removeAdapter(kAdapter); }, kBluetoothOff, std::nullopt},
        {"adapter back", [&] { return bluez.addAdapter(kAdapter); }, kReady, 1},
        {"powered off", [&] { return bluez.setPowered(kAdapter, false); }, kBluetoothOff, 0},
        {"powered on", [&] { return bluez.setPowered(kAdapter, true); }, kReady, 1},
        {"BlueZ gone", [&] { return bluez.stopBluez(); }, kBluetoothOff, std::nullopt},
        {"BlueZ back", [&] { return bluez.startBluez() && bluez.addAdapter(kAdapter); }, kReady, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(bluez.waitFor([&] {
            const auto applications = bluez.applications(kAdapter);
            const auto advertisements = bluez.advertisements(kAdapter);
            // Without an adapter there are no lists to count, so a step with no expected number
            // checks the status alone. Where a number is expected, a missing list counts as a
            // failure even for 0.
            const bool registrations =
                !step.expectedRegistrations ||
                (applications &&
                 applications->size() == static_cast<qsizetype>(*step.expectedRegistrations) &&
                 advertisements &&
                 advertisements->size() == static_cast<qsizetype>(*step.expectedRegistrations));
            return status() == step.expectedStatus && registrations;
        }));
        if (step.expectedRegistrations == 1) {
            // A fresh service with its two characteristics, not one more beside the old.
            EXPECT_EQ(bluez.applicationObjects(bluez.peerOf(application), application).size(), 3u);
        }
    }
}

TEST_F(BlePeripheralLinkBluezTest, WithoutBluezBluetoothIsUnsupported) {
    // Stopped before the receiver starts, so the manager finds no BlueZ from the beginning instead
    // of losing it later.
    ASSERT_TRUE(bluez.stopBluez());
    receiver = &h.start();
    EXPECT_TRUE(bluez.waitFor([&] {
        // The status text is the same as for Bluetooth switched off, so the manager's state is
        // checked too; it alone tells the two apart.
        return receiver->bluetooth.peripheralManager->state() == PeripheralManagerState::unsupported &&
               status() == kBluetoothOff;
    }));
    EXPECT_FALSE(receiver->published().isWatchReady);
}

}  // namespace
}  // namespace zovovazi::testing
