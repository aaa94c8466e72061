/*
 * Feeds QA text lines to the receiver and checks both what they change and what they leave alone.
 * The table test takes a snapshot with stateOf, sends one line, applies the row's edits to the
 * snapshot and compares it with a second one, so an unexpected side effect on a recorded field
 * fails too. The other two tests add UDP peers on the local machine: one reads the state line sent
 * back to a phone, the other mixes lines from the machine and from a connected phone. There, each
 * batch sent is followed by fence() before its effects are checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "receiver/link/LinkProtocol.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSimulator = "sim:loopback";
// The channel key under which packets from the UDP peer used as the phone are filed, so direct
// calls and real datagrams can stand for the same phone.
constexpr const char* kPhoneChannel = "ip:127.0.0.2";
// In seconds, the unit of the harness clock; a QA block or allow is expected to end this long
// after now.
constexpr double kOneHour = 3600;

// Everything a QA line can change.
struct QaState {
    // Holds the mode's raw value, which is a display text such as "PDF & Docs (PageDown /
    // PageUp)", not the short name used in the diagnostic report.
    std::string mode;
    bool sharing = false;
    bool captureAllowed = false;
    StringMap alwaysTrusted;
    // Absolute end times on the clock's now(), keyed by device id; a decision made at 1000 would
    // be held as 4600.
    DoubleMap approvedUntil;
    DoubleMap blockedUntil;
    StringMap knownNames;
    StringMap channelToDeviceId;
    // Keyed by bare address, without the "ip:" prefix, and holding a time from uptime() rather
    // than now().
    std::map<std::string, double> httpClients;
    // Only the keys of the activity map are kept, so a change inside an entry is not noticed.
    std::set<std::string> liveChannels;
    std::string lastAction;
    std::string statusMessage;
    // Compared only as zero or not zero, so the tests do not fix how many writes a change takes.
    std::size_t defaultsWrites = 0;
};

// Copies everything into values, so a snapshot does not follow later changes of the receiver. The
// table test depends on that when it edits one snapshot and compares it with the next.
QaState stateOf(ReceiverHarness& h) {
    MacBluetoothReceiver& receiver = h.receiver();
    const MacDeviceApprovalStore& store = receiver.approvalStore();
    QaState state;
    state.mode = std::string(receiver.published().selectedMode.rawValue());
    state.sharing = receiver.published().isScreenSharingEnabled;
    state.captureAllowed = h.telemetry.allowCapture();
    state.alwaysTrusted = store.alwaysTrusted();
    state.approvedUntil = store.tempApprovedUntil();
    state.blockedUntil = store.tempBlockedUntil();
    state.knownNames = store.knownNames();
    state.channelToDeviceId = store.channelToDeviceId();
    state.httpClients = receiver.http.activeHTTPClientSeenByIP;
    for (const auto& [key, entry] : receiver.channels.activityByChannel) {
        state.liveChannels.insert(key);
    }
    state.lastAction = receiver.published().lastAction;
    state.statusMessage = receiver.published().statusMessage;
    // Counts the write events since the log was last cleared. A caller that wants the writes of a
    // single line has to clear the log first.
    state.defaultsWrites = static_cast<std::size_t>(std::ranges::count_if(
        h.log.events(), [](const std::string& event) { return event.starts_with("defaults.write"); }));
    return state;
}

void expectState(const QaState& actual, const QaState& expected) {
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.sharing, expected.sharing);
    EXPECT_EQ(actual.captureAllowed, expected.captureAllowed);
    EXPECT_EQ(actual.alwaysTrusted, expected.alwaysTrusted);
    EXPECT_EQ(actual.approvedUntil, expected.approvedUntil);
    EXPECT_EQ(actual.blockedUntil, expected.blockedUntil);
    EXPECT_EQ(actual.knownNames, expected.knownNames);
    EXPECT_EQ(actual.channelToDeviceId, expected.channelToDeviceId);
    EXPECT_EQ(actual.httpClients, expected.httpClients);
    EXPECT_EQ(actual.liveChannels, expected.liveChannels);
    EXPECT_EQ(actual.lastAction, expected.lastAction);
    EXPECT_EQ(actual.statusMessage, expected.statusMessage);
    EXPECT_EQ(actual.defaultsWrites > 0, expected.defaultsWrites > 0);
}

// Each row names a line, an optional preparation and the edits it should make. A row with no edits
// demands that nothing recorded in QaState changes, which is how malformed and unknown lines are
// covered.
TEST(QaControlCommandsTest, EachLineChangesWhatItNamesAndNothingElse) {
    using Arrange = std::function<void(ReceiverHarness&)>;
    using Expect = std::function<void(QaState&, double now, double uptime)>;
    struct Case {
        const char* line;
        // Trust decisions and simulated peers act only for the machine's own simulator channel.
        bool simulatorOnly;
        Arrange arrange;
        // Gets both clocks because the maps use different ones: approvals and blocks end relative
        // to now, simulated peers are stamped with uptime.
        Expect expect;
    };
    // Puts a switch into the opposite position first, so that the line under test has something to
    // change: sharing is sent 0 before "On", capture is sent 1 before "yes".
    const auto fromSimulator = [](const char* line) {
        return [line](ReceiverHarness& h) { h.receiver().handleIncomingWatchPacket(line, kSimulator); };
    };
    // Any nonzero count would do. The rows capture this by reference, so it has to outlive the
    // loop that runs them.
    const auto written = [](QaState& s) { s.defaultsWrites = 1; };
    // Letter case and padding vary on purpose. Command names are accepted in lower case and values
    // are trimmed of spaces and tabs, but ids and roles keep their case. For the two switches,
    // "yes" counts as off.
    const std::vector<Case> cases = {
        {"LASER:QA_keymode: spacebar ",
         false,
         {},
         [](QaState& s, double, double) { s.mode = "Web Slides (Space / Shift+Space)"; }},
        {"LASER:QA_KEYMODE:\tSpace",
         false,
         {},
         [](QaState& s, double, double) { s.mode = "Web Slides (Space / Shift+Space)"; }},
        {"LASER:QA_KEYMODE:pagedown",
         false,
         {},
         [](QaState& s, double, double) { s.mode = "PDF & Docs (PageDown / PageUp)"; }},
        {"LASER:QA_KEYMODE:PDF",
         false,
         {},
         [](QaState& s, double, double) { s.mode = "PDF & Docs (PageDown / PageUp)"; }},
        {"LASER:QA_KEYMODE:slides", false,
         [](ReceiverHarness& h) { h.receiver().setSelectedMode(MacPresentationMode::pdfAndDocs); },
         [](QaState& s, double, double) { s.mode = "Standard Slides (→ / ← / B)"; }},
        {"LASER:QA_SHARING:yes", false, {}, [](QaState& s, double, double) { s.sharing = false; }},
        {"LASER:QA_SHARING:", false, {}, [](QaState& s, double, double) { s.sharing = false; }},
        {"LASER:QA_sharing: On ", false, fromSimulator("LASER:QA_SHARING:0"),
         [](QaState& s, double, double) { s.sharing = true; }},
        {"LASER:QA_APPROVAL:BLOCK", true, {}, {}},
        {"LASER:QA_APPROVAL:BLOCK: \t", true, {}, {}},
        {"LASER:QA_APPROVAL:MAYBE:phone-1", true, {}, {}},
        {"LASER:QA_approval:block:dev:with:colons",
         true,
         {},
         [&](QaState& s, double now, double) {
             // The id is everything after the decision word, so its own colons stay:
             // "block:dev:with:colons" blocks "dev:with:colons" and not "dev".
             s.blockedUntil["dev:with:colons"] = now + kOneHour;
             s.knownNames["dev:with:colons"] = "QA Blocked Device";
             written(s);
         }},
        {"LASER:QA_APPROVAL: allow : phone-9 ",
         true,
         {},
         [&](QaState& s, double now, double) {
             // Both the decision and the id lose the spaces around them, so " allow : phone-9 " is
             // stored under "phone-9".
             s.approvedUntil["phone-9"] = now + kOneHour;
             s.knownNames["phone-9"] = "QA Allowed Device";
             written(s);
         }},
        {"LASER:QA_APPROVAL:CLEAR:phone-1", true,
         [](ReceiverHarness& h) {
             // Two decisions for one id, a lasting one and one for an hour, so that the clear has
             // to leave both maps empty.
             h.receiver().approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
             h.receiver().approvalStore().setDecisionDirect("phone-1", "Ana",
                                                            MacApprovalUserChoice::yesOneHour);
         },
         [&](QaState& s, double, double) {
             // The rules go; the known name stays.
             s.alwaysTrusted.clear();
             s.approvedUntil.clear();
             written(s);
         }},
        {"LASER:QA_SIM_PEER:7:qa-dev:viewer", true, {}, {}},
        {"LASER:QA_SIM_PEER: 7 : qa-dev : viewer :",
         true,
         {},
         [&](QaState& s, double, double uptime) {
             // The colon after the role is required even with nothing behind it: the row above
             // stops at "viewer" and changes nothing.
             s.httpClients["198.51.100.7"] = uptime;
             s.channelToDeviceId["ip:198.51.100.7"] = "qa-dev";
             s.knownNames["qa-dev"] = "QA Peer (viewer)";
             written(s);
         }},
        {"LASER:QA_sim_peer:x7:Qa-Dev:Viewer:a:b",
         true,
         {},
         [&](QaState& s, double, double uptime) {
             // The first field is joined to the address prefix as text and need not be a number.
             // What follows the role, here "a:b", leaves no trace in the expected state.
             s.httpClients["198.51.100.x7"] = uptime;
             s.channelToDeviceId["ip:198.51.100.x7"] = "Qa-Dev";
             s.knownNames["Qa-Dev"] = "QA Peer (Viewer)";
             written(s);
         }},
        {"LASER:QA_SIM_PEER_CTRL: 7\t",
         true,
         {},
         [](QaState& s, double, double uptime) { s.httpClients["198.51.100.7"] = uptime; }},
        {"LASER:QA_SIM_PEER_CLOSE:7", true,
         [](ReceiverHarness& h) {
             // Two simulated peers of one device, both on live channels.
             h.receiver().handleIncomingWatchPacket("LASER:QA_SIM_PEER:7:qa-dev:viewer:x", kSimulator);
             // Bound to the same device id as the first peer, so that closing peer 7 must also
             // remove peer 8.
             h.receiver().handleIncomingWatchPacket("LASER:QA_SIM_PEER:8:qa-dev:viewer:x", kSimulator);
             // Gives both addresses an entry in the activity map; without it there would be no
             // live channel whose removal could be checked.
             h.receiver().seedChannelIfNeeded("ip:198.51.100.7");
             h.receiver().seedChannelIfNeeded("ip:198.51.100.8");
         },
         [](QaState& s, double, double) {
             // The device's every channel goes, as for a phone that reports closing.
             s.httpClients.clear();
             // The bindings and the known name are not edited here, so they are expected to
             // outlast the close, and no defaults write is expected.
             s.liveChannels.clear();
             s.lastAction = "Mobile App Closed";
             s.statusMessage = "Ready for Watch & iPhone";
         }},
        {"LASER:QA_NOPE:1", false, {}, {}},
        {"LASER:DEBUG_CAPTURE:on", false, {}, [](QaState& s, double, double) { s.captureAllowed = true; }},
        {"LASER:DEBUG_CAPTURE:yes", false, fromSimulator("LASER:DEBUG_CAPTURE:1"),
         [](QaState& s, double, double) { s.captureAllowed = false; }},
    };
    for (const Case& c : cases) {
        // Rows marked simulatorOnly run a second time from the phone's channel, where their edits
        // are skipped and the state must stay as it was.
        const std::vector<const char*> channels = c.simulatorOnly
                                                      ? std::vector<const char*>{kSimulator, kPhoneChannel}
                                                      : std::vector<const char*>{kSimulator};
        for (const char* channel : channels) {
            SCOPED_TRACE(std::string(c.line) + " from " + channel);
            ReceiverHarness h;
            h.start();
            // Many rows have no preparation, and calling an empty std::function throws.
            if (c.arrange) {
                c.arrange(h);
            }
            // A new name or binding alone is written within a second: what the line writes is counted
            // from here on.
            h.receiver().approvalStore().writePendingChanges();
            // Follows the flush above, so that writes caused by the preparation are gone from the
            // log and the snapshot below starts at zero.
            h.log.clear();
            QaState expected = stateOf(h);
            h.receiver().handleIncomingWatchPacket(c.line, channel);
            // Converted to std::string because comparing two const char pointers would compare
            // addresses, not text.
            if (c.expect && channel == std::string(kSimulator)) {
                // End times are compared exactly, so the harness clock has to read the same here
                // as while the line was handled.
                c.expect(expected, h.clock.now(), h.clock.uptime());
            }
            // Flushes again before the second snapshot; otherwise a name or binding still waiting
            // to be saved would not count as a write.
            h.receiver().approvalStore().writePendingChanges();
            expectState(stateOf(h), expected);
        }
    }
}

TEST(QaControlCommandsTest, SharingSwitchSendsTheStateLineAtOnce) {
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    UdpPeer phone("127.0.0.2");
    // Decided before the HELLO, so the phone is already approved when it introduces itself.
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
    phone.send(receiver.udpLocalPort(), "HELLO:phone-1:Ana");
    phone.fence(h.queue, receiver.udpLocalPort());

    receiver.handleIncomingWatchPacket("LASER:QA_SHARING:yes", kSimulator);
    Lines lines = phone.awaitDatagrams(h.queue, 1);
    // An assertion, since reading lines[0] from an empty vector is undefined.
    ASSERT_EQ(lines.size(), 1u);
    // The last field is the sharing flag: 0 after "yes", and 1 after the "TRUE" sent below.
    EXPECT_EQ(lines[0], "STATE:1:0:Presentation:127.0.0.1:0");
    phone.fence(h.queue, receiver.udpLocalPort());

    // Comes from the phone's channel this time, which the table does not try for this command:
    // sharing may be switched by a phone too.
    receiver.handleIncomingWatchPacket("LASER:QA_SHARING:TRUE", kPhoneChannel);
    lines = phone.awaitDatagrams(h.queue, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "STATE:1:0:Presentation:127.0.0.1:1");
}

// A QA script on the machine beside a phone that is connected over the network.
TEST(QaControlCommandsTest, MachinesQaLinesWorkBesideAConnectedPhoneWhoseOwnChangeNothing) {
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    const std::uint16_t port = receiver.udpLocalPort();
    UdpPeer phone("127.0.0.2");
    UdpPeer self("127.0.0.1");
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana", MacApprovalUserChoice::always);
    phone.send(port, "HELLO:phone-1:Ana");
    phone.fence(h.queue, port);
    // Without a connected phone the rest would prove little, because the machine's ordinary lines
    // would have nothing to give way to.
    ASSERT_TRUE(receiver.hasActivePhysicalDevice());

    // Ordinary lines of the machine give way to the phone; its QA lines do not.
    self.send(port, "NEXT");
    self.send(port, "LASER:QA_SIM_PEER:7:qa-dev:viewer:x");
    self.send(port, "LASER:QA_KEYMODE:pdf");
    self.fence(h.queue, port);
    // NEXT would have shown up as an input call, so an empty list means it was dropped.
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.contains("198.51.100.7"));
    EXPECT_EQ(receiver.approvalStore().channelToDeviceId().at("ip:198.51.100.7"), "qa-dev");
    EXPECT_EQ(receiver.published().selectedMode, MacPresentationMode::pdfAndDocs);
    // Handling the machine's QA lines must not list the simulator as an active channel beside the
    // phone.
    EXPECT_FALSE(receiver.channels.activityByChannel.contains(kSimulator));

    // The phone may switch the key mode, but not admit others or drop the simulated peer.
    const StringMap namesBefore = receiver.approvalStore().knownNames();
    phone.send(port, "LASER:QA_APPROVAL:ALLOW:other");
    phone.send(port, "LASER:QA_SIM_PEER_CLOSE:7");
    phone.send(port, "LASER:QA_KEYMODE:space");
    phone.fence(h.queue, port);
    EXPECT_TRUE(receiver.approvalStore().tempApprovedUntil().empty());
    EXPECT_EQ(receiver.approvalStore().knownNames(), namesBefore);
    EXPECT_TRUE(receiver.http.activeHTTPClientSeenByIP.contains("198.51.100.7"));
    // Also shows that the phone's lines arrived: the mode went from pdf to space, so the unchanged
    // approvals and peer are not due to lost datagrams.
    EXPECT_EQ(receiver.published().selectedMode, MacPresentationMode::spacebarMode);

    self.send(port, "LASER:QA_SIM_PEER_CLOSE:7");
    self.fence(h.queue, port);
    EXPECT_FALSE(receiver.http.activeHTTPClientSeenByIP.contains("198.51.100.7"));
    // Differs from the "Mobile App Closed" of the table's close row, where the peers' channels had
    // been seeded as live; here they were not.
    EXPECT_EQ(receiver.published().lastAction, "Mobile Device Disconnected");
    // Closing the peer removes only what belongs to "qa-dev"; the phone has another device id and
    // stays connected.
    EXPECT_TRUE(receiver.channels.activityByChannel.contains(kPhoneChannel));
}

}  // namespace
}  // namespace zovovazi::testing
