/*
 * Checks what happens to control lines for Bluetooth LE centrals when the platform refuses them.
 * The receiver tries to send a line through the fake platform, which records each try in
 * ble.updates, and a refused line waits in the receiver's outgoing queue. Setting
 * transmitQueueFull causes the refusals; becomeReady() followed by run() lets the receiver drain
 * the queue. The tests compare three views: what was tried, what still waits and what each central
 * received.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/BleRig.h"

namespace zovovazi::testing {
namespace {

// Two admitted centrals; the platform's record starts empty.
class BleControlQueueTest : public ::testing::Test, protected BleRig {
  protected:
    void SetUp() override {
        subscribe(a);
        subscribe(b);
        // Admission itself sends lines, so both centrals' lines and the platform's record are
        // emptied afterwards and the tests count from zero.
        ASSERT_TRUE(isAdmitted(*a) && isAdmitted(*b));
        a->takeLines();
        b->takeLines();
        ble.updates.clear();
    }

    void send(const std::string& text, const std::string& tag,
              const std::vector<std::shared_ptr<FakeCentral>>& to) {
        receiver.sendOrQueueBLEControlPacket(bytesOf(text), tag, {to.begin(), to.end()});
    }
    // The waiting lines as text, each with the first four characters of its centrals' identifiers.
    Lines queued() const {
        Lines lines;
        for (const QueuedBLEControlPacket& packet : receiver.bluetooth.outgoingBLEControlPackets) {
            std::string line = textOf(packet.data);
            for (const Uuid& id : packet.centralIDs) {
                // The mark is the fixture's letter for the central, or >? for one that is neither.
                // The packet's own order is kept, so a line sent to {b, a} reads "STATE:3 >b >a".
                line += id == a->identifier() ? " >a" : id == b->identifier() ? " >b" : " >?";
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Every platform call so far, as text, with "(refused)" after the refused ones.
    Lines attempts() const {
        Lines lines;
        for (const auto& update : ble.updates) {
            lines.push_back(update.text + (update.accepted ? "" : " (refused)"));
        }
        return lines;
    }

    std::shared_ptr<FakeCentral> a = knownCentral("watch-a", "Ana's Watch");
    std::shared_ptr<FakeCentral> b = knownCentral("watch-b", "Bo's Watch");
};

TEST_F(BleControlQueueTest, AcceptedSendGoesStraightToTheCentralsOnTheCommandCharacteristic) {
    send("STATE:1:0:Presentation:127.0.0.1:1", "STATE", {a, b});
    // One platform call serves both centrals, not one call for each.
    ASSERT_EQ(ble.updates.size(), 1u);
    EXPECT_EQ(ble.updates[0].characteristic, commandCharUUID());
    EXPECT_EQ(ble.updates[0].centrals, (std::vector<Uuid>{a->identifier(), b->identifier()}));
    EXPECT_EQ(a->takeLines(), (Lines{"STATE:1:0:Presentation:127.0.0.1:1"}));
    EXPECT_EQ(b->takeLines(), (Lines{"STATE:1:0:Presentation:127.0.0.1:1"}));
    EXPECT_TRUE(queued().empty());

    // Nothing goes out to nobody.
    send("STATE:2:0:Presentation:127.0.0.1:1", "STATE", {});
    EXPECT_EQ(ble.updates.size(), 1u);
}

TEST_F(BleControlQueueTest, RefusedLinesReplaceTheWaitingOneOfTheirTagAndCentrals) {
    struct Case {
        const char* name;
        std::function<void(MacBluetoothReceiver&, const std::shared_ptr<FakeCentral>& a,
                           const std::shared_ptr<FakeCentral>& b)>
            sends;
        Lines queued;
    };
    const auto bytes = [](const char* text) { return bytesOf(text); };
    const std::vector<Case> cases = {
        {"three state lines for one central",
         [&](MacBluetoothReceiver& r, const auto& a, const auto&) {
             // Tag and central are the same each time, so each line takes the place of the one
             // before and only the newest state waits.
             for (const char* line : {"STATE:1", "STATE:2", "STATE:3"}) {
                 r.sendOrQueueBLEControlPacket(bytes(line), "STATE", {a});
             }
         },
         {"STATE:3 >a"}},
        {"three PROTO lines",
         [&](MacBluetoothReceiver& r, const auto& a, const auto&) {
             // Equal PROTO lines do not replace one another, even for the same central.
             for (int i = 0; i < 3; ++i) {
                 r.sendUTF8ToCentral("PROTO:1:50", a);
             }
         },
         {"PROTO:1:50 >a", "PROTO:1:50 >a", "PROTO:1:50 >a"}},
        {"a state line for a and b, then for a alone",
         [&](MacBluetoothReceiver& r, const auto& a, const auto& b) {
             // A waiting line is replaced only when its list of centrals matches exactly, order
             // included. {a, b}, {a} and {b, a} are three different targets, so all three lines
             // stay.
             r.sendOrQueueBLEControlPacket(bytes("STATE:1"), "STATE", {a, b});
             r.sendOrQueueBLEControlPacket(bytes("STATE:2"), "STATE", {a});
             r.sendOrQueueBLEControlPacket(bytes("STATE:3"), "STATE", {b, a});
         },
         {"STATE:1 >a >b", "STATE:2 >a", "STATE:3 >b >a"}},
        {"handshake lines of two centrals",
         [&](MacBluetoothReceiver& r, const auto& a, const auto& b) {
             // HOST:y removes HOST:x and AUTH:OK removes a's AUTH:PENDING, while the one for b
             // stays. A replacement goes to the end of the queue and does not take over the old
             // place, which is why HOST:y comes after b's line.
             r.sendUTF8ToCentral("HOST:x", a);
             r.sendUTF8ToCentral("AUTH:PENDING", a);
             r.sendUTF8ToCentral("PROTO:1:50", a);
             r.sendUTF8ToCentral("AUTH:PENDING", b);
             r.sendUTF8ToCentral("HOST:y", a);
             r.sendUTF8ToCentral("AUTH:OK", a);
         },
         {"PROTO:1:50 >a", "AUTH:PENDING >b", "HOST:y >a", "AUTH:OK >a"}},
        {"tags of the broadcaster",
         [&](MacBluetoothReceiver& r, const auto& a, const auto&) {
             // NOTES_AUTH and NOTES are separate tags, so the new note removes the old note but
             // not the authorisation line.
             r.sendOrQueueBLEControlPacket(bytes("NOTES:0:AUTH_OK"), "NOTES_AUTH", {a});
             r.sendOrQueueBLEControlPacket(bytes("NOTES:1:old"), "NOTES", {a});
             r.sendOrQueueBLEControlPacket(bytes("STATE:1"), "STATE", {a});
             r.sendOrQueueBLEControlPacket(bytes("NOTES:1:new"), "NOTES", {a});
         },
         {"NOTES:0:AUTH_OK >a", "STATE:1 >a", "NOTES:1:new >a"}},
    };
    ble.transmitQueueFull = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one receiver, so lines left from the previous case would show up in this
        // one.
        receiver.bluetooth.outgoingBLEControlPackets.clear();
        c.sends(receiver, a, b);
        EXPECT_EQ(queued(), c.queued);
    }
}

TEST_F(BleControlQueueTest, AtMost24PacketsWaitAndTheOldestIsDroppedFirst) {
    ble.transmitQueueFull = true;
    for (int i = 1; i <= 25; ++i) {
        receiver.sendUTF8ToCentral("PROTO:" + std::to_string(i), a);
    }
    const Lines lines = queued();
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines.front(), "PROTO:2 >a");
    EXPECT_EQ(lines.back(), "PROTO:25 >a");
}

TEST_F(BleControlQueueTest, WaitingLinesAlwaysGoFirst) {
    ble.transmitQueueFull = true;
    // An empty tag replaces nothing, so lines for the same central queue up one behind the other.
    send("L1", "", {a});
    send("L2", "", {a});
    // The second send tried the waiting line again, never its own.
    EXPECT_EQ(attempts(), (Lines{"L1 (refused)", "L1 (refused)"}));

    // The platform has room again before it said so: the next send drains first.
    ble.transmitQueueFull = false;
    send("L3", "", {a});
    EXPECT_EQ(a->takeLines(), (Lines{"L1", "L2", "L3"}));
    EXPECT_TRUE(queued().empty());

    // The ready event drains in order and stops at the first refusal.
    ble.transmitQueueFull = true;
    send("L4", "", {a});
    send("L5", "", {b});
    ble.becomeReady();
    run();
    EXPECT_EQ(a->takeLines(), (Lines{"L4"}));
    EXPECT_EQ(b->takeLines(), (Lines{"L5"}));
    // becomeReady() had ended the refusals, so they are switched on again to make the next three
    // lines wait.
    ble.transmitQueueFull = true;
    send("L6", "", {a});
    send("L7", "", {a});
    send("L8", "", {a});
    // Queueing the three lines already caused refused tries, which must not be counted with those
    // of the drain.
    ble.updates.clear();
    ble.becomeReady();
    // Room for a single packet: L6 goes out, L7 is refused and stays at the head, and L8 is not
    // tried, so the order holds.
    ble.roomLeft = 1;
    run();
    EXPECT_EQ(attempts(), (Lines{"L6", "L7 (refused)"}));
    EXPECT_EQ(queued(), (Lines{"L7 >a", "L8 >a"}));
}

TEST_F(BleControlQueueTest, CentralsThatLeftAreSkippedAtTheDrain) {
    ble.transmitQueueFull = true;
    send("to a and b", "", {a, b});
    send("to a", "", {a});
    send("to b", "", {b});
    // The packets keep both identifiers, and the drain leaves out the central that has gone. The
    // line for a alone then has nobody left and is dropped without a platform call.
    unsubscribe(a);
    ble.updates.clear();
    ble.becomeReady();
    run();
    ASSERT_EQ(ble.updates.size(), 2u);
    EXPECT_EQ(ble.updates[0].text, "to a and b");
    EXPECT_EQ(ble.updates[0].centrals, std::vector<Uuid>{b->identifier()});
    EXPECT_EQ(ble.updates[1].text, "to b");
    EXPECT_EQ(b->takeLines(), (Lines{"to a and b", "to b"}));
    EXPECT_TRUE(a->takeLines().empty());
    EXPECT_TRUE(queued().empty());
}

TEST_F(BleControlQueueTest, WithBluetoothOffSendsAreDroppedAndTheDrainEmptiesTheQueue) {
    ble.transmitQueueFull = true;
    send("waiting", "", {a});
    ble.changeState(PeripheralManagerState::poweredOff);
    run();
    ble.updates.clear();
    // With Bluetooth off a new line neither reaches the platform nor joins the queue. The line
    // that was already waiting survives the power-off itself and goes only with the drain below.
    send("dropped", "", {a});
    EXPECT_TRUE(ble.updates.empty());
    EXPECT_EQ(queued(), (Lines{"waiting >a"}));
    receiver.drainBLEControlPackets();
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(ble.updates.empty());
}

}  // namespace
}  // namespace zovovazi::testing
