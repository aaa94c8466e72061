/*
 * Drives the Bluetooth side of the receiver through a fake peripheral manager and a queue whose
 * time is advanced by hand, and checks what centrals hear, whether they are admitted and which
 * status is shown. A typical test adds a central, gives its device id a rule with trust or block,
 * then subscribes, reads or writes and compares the lines that arrived. takeLines hands over what
 * came in since the last call, so its place in a test decides which step is judged. A subscription
 * from a channel with no known device is answered only after 1.8 s, and several tests step the
 * time around that moment.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/BleRig.h"

namespace zovovazi::testing {
namespace {

// gtest builds a new fixture object for each TEST_F, so each of those tests starts with its own
// rig. Table tests whose cases would disturb one another declare a BleRig inside the loop instead.
class BleLinkTest : public ::testing::Test, protected BleRig {};

// "QV#", the host id and a colon come first, and the name gets what is left of the 28 bytes. The
// six-byte id "a1b2c3" leaves 18, so the letters A to R fit. The cut falls between characters as a
// reader sees them, not between code points: a flag or a joined family goes in whole or not at
// all. When the name is empty or its first character does not fit, "Mac" takes its place.
TEST(BleLocalNameTest, TakesWholeCharactersOfTheNameWithinTwentyEightBytes) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes, one character
    const std::string flag = "\U0001F1EB\U0001F1F7";                          // 8 bytes, one character
    struct Case {
        std::string hostId;
        std::string name;
        std::string expected;
    };
    // Several cases sit in pairs on both sides of the limit. 16 letters and the two-byte é make 18
    // bytes and fit, while 17 letters and the é make 19 and lose it. 10 letters and the flag make
    // 18, 11 make 19. The last id is six characters but seven bytes long, so its name gets 17
    // bytes instead of 18.
    const std::vector<Case> cases = {
        {"a1b2c3", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "QV#a1b2c3:ABCDEFGHIJKLMNOPQR"},
        {"a1b2c3", "Short", "QV#a1b2c3:Short"},
        {"a1b2c3", std::string(16, 'x') + "\u00E9", "QV#a1b2c3:" + std::string(16, 'x') + "\u00E9"},
        {"a1b2c3", std::string(17, 'x') + "\u00E9", "QV#a1b2c3:" + std::string(17, 'x')},
        {"a1b2c3", std::string(10, 'x') + flag + "y", "QV#a1b2c3:" + std::string(10, 'x') + flag},
        {"a1b2c3", std::string(11, 'x') + flag, "QV#a1b2c3:" + std::string(11, 'x')},
        {"a1b2c3", family + "z", "QV#a1b2c3:" + family},
        {"a1b2c3", "z" + family, "QV#a1b2c3:z"},
        {"a1b2c3", family + "\u200D\U0001F466", "QV#a1b2c3:Mac"},  // the longer family does not fit at all
        {"a1b2c3", "", "QV#a1b2c3:Mac"},
        {"Ab3-Z\u00E9", std::string(20, 'n'), "QV#Ab3-Z\u00E9:" + std::string(17, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = makeBleAdvertisedLocalName(c.hostId, c.name);
        EXPECT_EQ(name, c.expected);
        // Checked apart from the expected text, so that a mistake in the table cannot let an
        // overlong name pass. size() counts bytes, which is the unit of the limit.
        EXPECT_LE(name.size(), 28u);
    }
}

TEST_F(BleLinkTest, AdvertisesTheServiceUnderTheLocalName) {
    // Advertising has already begun once by the time the test body runs. ASSERT ends the test on a
    // wrong count, because indexing an empty list below would be undefined behaviour.
    ASSERT_EQ(ble.advertisements.size(), 1u);
    EXPECT_EQ(ble.advertisements[0].localName, "QV#" + receiver.hostId() + ":" + receiver.hostDisplayName());
    EXPECT_EQ(ble.advertisements[0].serviceUuids, std::vector<Uuid>{serviceUUID()});
}

// A central whose channel is already bound to a device id needs no HELLO: the rule for that id
// decides as soon as it subscribes. Without a rule, an image subscription leads to no reply, no
// admission and no approval prompt.
TEST_F(BleLinkTest, KnownDeviceIsAdmittedOnSubscribingAndAnUnlistedImageSubscriberIsIgnored) {
    struct Case {
        const char* name;
        Uuid characteristic;
        bool listed;
        bool admitted;
    };
    for (const Case& c : {Case{"command, listed", commandCharUUID(), true, true},
                          Case{"image, listed", imageCharUUID(), true, true},
                          Case{"image, bound but unlisted", imageCharUUID(), false, false}}) {
        SCOPED_TRACE(c.name);
        auto central = ble.addCentral();
        // The binding has to exist before the subscription, since it is what tells the receiver
        // which device is behind the channel. The case name doubles as the device id, which keeps
        // the rules of the cases apart.
        receiver.bindChannelAndMigrateState(channelKey(*central), c.name, "Ana's Watch");
        if (c.listed) {
            trust(c.name, "Ana's Watch");
        }
        // A marker text: the unlisted case must still find it at the end, which shows that
        // ignoring a subscriber leaves the status alone.
        receiver.setStatusMessage("Idle", true);
        subscribe(central, c.characteristic);
        h.queue.advance(2);

        // A subscription to the command characteristic polls at once; one to the image characteristic pushes
        // a slide image instead.
        const Lines admission = c.characteristic == commandCharUUID() ? greeting() : handshake();
        EXPECT_EQ(central->takeLines(), c.admitted ? admission : Lines{});
        EXPECT_EQ(isAdmitted(*central), c.admitted);
        EXPECT_EQ(receiver.channels.activityByChannel.contains(channelKey(*central)), c.admitted);
        EXPECT_EQ(status(), c.admitted ? "Ana's Watch Connected" : "Idle");
        EXPECT_TRUE(h.prompts.prompts.empty());
        unsubscribe(central, c.characteristic);
    }

    // A listed device that is blocked hears so and stays out.
    auto blocked = ble.addCentral();
    receiver.bindChannelAndMigrateState(channelKey(*blocked), "watch-blocked", "Bo's Watch");
    block("watch-blocked");
    // The refusal is read without advancing the time, so a bound channel is not put through the
    // delay that an unbound one gets.
    subscribe(blocked);
    EXPECT_EQ(blocked->takeLines(), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(isAdmitted(*blocked));
}

// An unbound channel gets 1.8 s to announce itself with a HELLO. After that the receiver judges it
// under an id derived from the channel, unless it was bound or has left by then. Each case changes
// something half a second into the wait and checks both the silence before the deadline and the
// answer after it.
TEST(BleSubscriptionTest, UnboundSubscriptionIsAnsweredAfterTheDelayUnlessSettledMeanwhile) {
    using Step = std::function<void(BleRig&, const std::shared_ptr<FakeCentral>&)>;
    struct Case {
        const char* name;
        Step before;    // before subscribing
        Step meantime;  // 0.5 s after subscribing
        // True when the write in the meantime has itself drawn the greeting, so lines are there
        // before the delay is over. The late answer must then add nothing.
        bool handshakeEarly;
        // Lines from 1.79 s to 3 s; "handshake" stands for the three handshake lines, "greeting" for them and
        // the lines of the poll that follows.
        Lines late;
        bool admitted;
        bool prompted;
        std::string status;
    };
    const Step nothing = [](BleRig&, const std::shared_ptr<FakeCentral>&) {};
    // The derived id depends on the identifier of the central, which exists only once the case
    // runs. The rule is therefore made by a function and not written into the table.
    const Step trustDerived = [](BleRig& t, const auto& c) { t.trust(BleRig::derivedId(*c), "Watch"); };
    // The delayed answer sets no status; a handshake write names the device.
    const std::vector<Case> cases = {
        {"trusted under its channel-derived id",
         trustDerived,
         nothing,
         false,
         {"greeting"},
         true,
         false,
         "Idle"},
        {"no rule", nothing, nothing, false, {"AUTH:PENDING"}, false, true, "Idle"},
        {"blocked",
         [](BleRig& t, const auto& c) { t.block(BleRig::derivedId(*c)); },
         nothing,
         false,
         {"AUTH:DENIED"},
         false,
         false,
         "Idle"},
        {"handshake written meanwhile",
         [](BleRig& t, const auto&) { t.trust("watch-1", "Ana's Watch"); },
         [](BleRig& t, const auto& c) { t.write(c, "HELLO:watch-1:Ana's Watch"); },
         true,
         {},
         true,
         false,
         "Ana's Watch Connected"},
        {"unsubscribed meanwhile",
         trustDerived,
         [](BleRig& t, const auto& c) { t.unsubscribe(c); },
         false,
         {},
         false,
         false,
         "Ready for Watch & iPhone"},
        // Like a write, the late answer admits while the receiver is disabled; the dispatcher drops commands.
        {"receiver disabled meanwhile",
         trustDerived,
         [](BleRig& t, const auto&) { t.receiver.setReceiverEnabled(false); },
         false,
         {"handshake"},
         true,
         false,
         "Paused — Not Listening"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BleRig t;
        auto central = t.ble.addCentral();
        c.before(t, central);
        t.receiver.setStatusMessage("Idle", true);
        t.subscribe(central);
        t.h.queue.advance(0.5);
        c.meantime(t, central);
        // 0.5 s and 1.29 s make 1.79 s, just short of the answer. The 1.21 s that follow complete
        // 3 s, so a reply that comes too early and one that does not come at all both fail.
        t.h.queue.advance(1.29);
        EXPECT_EQ(central->takeLines(), c.handshakeEarly ? t.greeting() : Lines{});
        t.h.queue.advance(1.21);
        // The tags are resolved here because greeting and handshake are asked of the rig of the
        // case, which does not exist yet when the table is built.
        const Lines late = c.late == Lines{"handshake"}  ? t.handshake()
                           : c.late == Lines{"greeting"} ? t.greeting()
                                                         : c.late;
        EXPECT_EQ(central->takeLines(), late);
        EXPECT_EQ(t.isAdmitted(*central), c.admitted);
        // Of these cases, only the device without a rule raises a prompt. A trusted or blocked
        // device has its decision already and must not ask the user again.
        EXPECT_EQ(t.h.prompts.prompts.size(), c.prompted ? 1u : 0u);
        EXPECT_EQ(t.status(), c.status);
    }
}

TEST_F(BleLinkTest, SubscriptionWhileDisabledLeavesNoTraceAndOneWhileEnabledRestartsAdvertising) {
    auto central = ble.addCentral();
    trust(derivedId(*central), "Watch");
    receiver.setReceiverEnabled(false);
    const std::size_t advertisements = ble.advertisements.size();
    subscribe(central);
    h.queue.advance(3);
    EXPECT_TRUE(central->takeLines().empty());
    // The central must not even be remembered. Otherwise enabling the receiver later could treat
    // it as a subscriber that was never answered.
    EXPECT_TRUE(receiver.bluetooth.centralObjectsByID.empty());
    EXPECT_EQ(ble.advertisements.size(), advertisements);

    // Enabled again: the central must subscribe again. The platform stopped advertising meanwhile.
    receiver.setReceiverEnabled(true);
    ble.stopAdvertising();
    unsubscribe(central);
    subscribe(central);
    EXPECT_TRUE(ble.isAdvertising());
    // One start comes from enabling the receiver, the other from the new subscription, which finds
    // that advertising has stopped. A central that subscribes is therefore also the occasion on
    // which advertising is repaired.
    EXPECT_EQ(ble.advertisements.size(), advertisements + 2);
    h.queue.advance(1.8);
    EXPECT_EQ(central->takeLines(), greeting());
}

// A read returns the state line from the requested offset and also counts as contact: a trusted
// device is admitted by it. The admission reply takes the place of the state line for devices that
// are not allowed.
TEST_F(BleLinkTest, ReadRepliesWithTheStateLineFromTheOffset) {
    auto central = ble.addCentral();
    trust(derivedId(*central), "Watch");
    receiver.setPresentationMetadata(3, 12, std::string("Keynote"), std::nullopt, true);
    const std::string state = receiver.stateLine();
    ASSERT_EQ(state.substr(0, 16), "STATE:3:12:Keyno");

    struct Case {
        std::size_t offset;
        AttResult result;
        std::optional<std::string> value;
    };
    // "STATE:3:12:" is 11 bytes long, so offset 11 begins at the title. An offset equal to the
    // length is still valid and yields an empty value, which tells a reader that it has
    // everything. One byte further is an error and carries no value.
    const std::vector<Case> cases = {
        {0, AttResult::success, state},
        {11, AttResult::success, state.substr(11)},
        {state.size(), AttResult::success, ""},
        {state.size() + 1, AttResult::invalidOffset, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto request = read(central, c.offset);
        const auto answer = answerTo(*request);
        EXPECT_EQ(answer.result, c.result);
        // The optional is kept while comparing, because a successful empty value and a missing
        // value are different answers.
        EXPECT_EQ(answer.value ? std::optional(textOf(*answer.value)) : std::nullopt, c.value);
    }
    // An allowed read admits the central without any handshake line.
    EXPECT_TRUE(isAdmitted(*central));
    EXPECT_TRUE(receiver.channels.activityByChannel.contains(channelKey(*central)));
    EXPECT_TRUE(central->takeLines().empty());

    // Pending and blocked devices read their admission reply; a disabled receiver permits no read.
    auto stranger = ble.addCentral();
    EXPECT_EQ(textOf(*answerTo(*read(stranger, 0)).value), "AUTH:PENDING");
    EXPECT_FALSE(isAdmitted(*stranger));
    auto blocked = ble.addCentral();
    block(derivedId(*blocked));
    EXPECT_EQ(textOf(*answerTo(*read(blocked, 0)).value), "AUTH:DENIED");
    // The central was admitted above, so the refusal that follows comes from the receiver being
    // disabled and not from a missing admission.
    receiver.setReceiverEnabled(false);
    const auto refused = answerTo(*read(central, 0));
    EXPECT_EQ(refused.result, AttResult::readNotPermitted);
    EXPECT_FALSE(refused.value);
}

// A long value is fetched in several reads at rising offsets. The receiver keeps the line of the
// read at 0 for each central and serves the later parts from it, so the parts fit together even
// when the slide changes in between.
TEST_F(BleLinkTest, ContinuedReadFinishesTheValueOfItsFirstReadEvenAfterTheStateChanged) {
    auto central = ble.addCentral(23);
    auto other = ble.addCentral(23);
    trust(derivedId(*central), "Watch");
    trust(derivedId(*other), "Other");
    receiver.setPresentationMetadata(9, 12, std::string("Keynote"), std::nullopt, true);
    const std::string first = textOf(*read(central, 0)->value);
    ASSERT_EQ(first, receiver.stateLine());

    // The slide number grows from one digit to two, so the text behind it moves by one byte. A
    // second part cut from the new line would repeat a byte that the first part already ended
    // with.
    receiver.setPresentationMetadata(10, 12, std::string("Keynote"), std::nullopt, true);
    EXPECT_EQ(textOf(*read(central, 22)->value), first.substr(22));
    // Another central's read at an offset, with no read at 0 before, reads the current line.
    EXPECT_EQ(textOf(*read(other, 22)->value), receiver.stateLine().substr(22));
    // A new read from 0 starts the next value.
    EXPECT_EQ(textOf(*read(central, 0)->value), receiver.stateLine());
    EXPECT_EQ(answerTo(*read(central, receiver.stateLine().size() + 1)).result, AttResult::invalidOffset);
}

// The platform expects an answer to write requests whatever their content, so bytes that are not
// UTF-8 and a request without a value are acknowledged like any other. An empty batch has no
// request that could be answered.
TEST_F(BleLinkTest, EveryWriteRequestIsAnsweredWithSuccessAndAnEmptyBatchWithNothing) {
    auto central = ble.addCentral();
    trust(derivedId(*central), "Watch");
    ble.write(commandCharUUID(), {});
    run();
    EXPECT_TRUE(ble.responses.empty());

    // All three parts have offset 0, so they are separate lines and not pieces of one long write.
    // The blanks around SYNC are trimmed before the line is compared.
    const auto requests = ble.write(
        commandCharUUID(),
        {{central, Bytes{0xFF, 0xFE}, 0}, {central, std::nullopt, 0}, {central, bytesOf(" SYNC\n"), 0}});
    run();
    ASSERT_EQ(ble.responses.size(), 3u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // The responses must come in the order of the requests and refer to the same request
        // objects, hence the comparison by address.
        EXPECT_EQ(ble.responses[i].request, requests[i].get());
        EXPECT_EQ(ble.responses[i].result, AttResult::success);
    }
    // Only the text was handled: one handshake, then the lines of the admission's poll and of the one that
    // SYNC forces.
    Lines lines = greeting();
    const Lines state = stateLines();
    lines.insert(lines.end(), state.begin(), state.end());
    EXPECT_EQ(central->takeLines(), lines);
    EXPECT_TRUE(isAdmitted(*central));
}

// Follows one channel through its states: pending, trusted, admitted, closed and blocked. Each
// written line is checked against the rules anew, so a changed rule takes effect with the next
// write and needs no new connection.
TEST_F(BleLinkTest, WritesAreAdmittedLineByLine) {
    auto central = ble.addCentral();
    subscribe(central);
    write(central, "HELLO:watch-1:Ana's Watch");
    EXPECT_EQ(central->takeLines(), (Lines{"AUTH:PENDING"}));
    ASSERT_EQ(h.prompts.visiblePrompts().size(), 1u);
    EXPECT_EQ(h.prompts.prompts[0]->deviceId, "watch-1");
    EXPECT_EQ(h.prompts.prompts[0]->deviceName, "Ana's Watch");

    // The rule is set directly and the prompt is left unanswered. The next write must find the
    // rule by itself; nothing is sent to the central until then.
    trust("watch-1", "Ana's Watch");
    receiver.setStatusMessage("Idle", true);
    write(central, "NEXT");
    EXPECT_EQ(central->takeLines(), greeting());
    EXPECT_EQ(status(), "Ana's Watch Connected");
    EXPECT_TRUE(isAdmitted(*central));
    // Admitted: a command gets nothing back, a handshake always gets the handshake.
    write(central, "NEXT");
    EXPECT_TRUE(central->takeLines().empty());
    write(central, "HELLO:watch-1");
    EXPECT_EQ(central->takeLines(), greeting());
    // The delayed answer of the subscription finds the channel bound: no second handshake. Only the polls
    // after the slide keys and of the timer send lines.
    h.queue.advance(2);
    for (const std::string& line : central->takeLines()) {
        EXPECT_TRUE(line.starts_with("STATE:") || line.starts_with("NOTES:")) << line;
    }

    // Closing ends the admission but keeps the binding to "watch-1". That is why the block below,
    // which names only this id, hits the next NEXT of the same channel.
    write(central, "APP:CLOSED \n");
    EXPECT_TRUE(central->takeLines().empty());
    EXPECT_FALSE(isAdmitted(*central));

    block("watch-1");
    write(central, "NEXT");
    EXPECT_EQ(central->takeLines(), (Lines{"AUTH:DENIED"}));
    EXPECT_FALSE(isAdmitted(*central));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains(channelKey(*central)));
}

// Admission belongs to the announced device, not to the connection. If the channel kept it after
// announcing another id, an undecided device would go on receiving slide state under the rule of
// the first one.
TEST_F(BleLinkTest, ACentralThatAnnouncesAnUndecidedIdLosesItsAdmissionAndHearsNoSlideState) {
    auto central = knownCentral("watch-1", "Ana's Watch");
    subscribe(central);
    ASSERT_TRUE(isAdmitted(*central));
    central->takeLines();

    write(central, "HELLO:watch-2:Someone Else");
    EXPECT_EQ(central->takeLines(), (Lines{"AUTH:PENDING"}));
    EXPECT_FALSE(isAdmitted(*central));
    EXPECT_FALSE(receiver.channels.activityByChannel.contains(channelKey(*central)));
    // The broadcast goes to admitted centrals, so silence here proves the removal by its effect
    // and not just by the tables.
    receiver.broadcastSlideStateToWatch();
    EXPECT_TRUE(central->takeLines().empty());

    // Allowed later, it is admitted again and greeted.
    h.prompts.visiblePrompts().at(0)->choose(MacApprovalUserChoice::yesOneHour);
    run();
    EXPECT_TRUE(isAdmitted(*central));
    // AUTH:OK is the third handshake line. at() throws when fewer lines arrived, which fails the
    // test instead of reading past the end.
    EXPECT_EQ(central->takeLines().at(2), "AUTH:OK");
}

// The host query lies outside admission: it is answered without a rule being consulted, admits
// nobody and raises no prompt. Other writes follow the opposite pattern, as they still admit and
// greet while the receiver is disabled.
TEST_F(BleLinkTest, HostQueryIsAnsweredOnlyWhileEnabledAndUnlockedButWritesAdmitWhileDisabled) {
    auto central = ble.addCentral();
    trust(derivedId(*central), "Watch");
    write(central, "ZOVOVAZI:WHOIS");
    EXPECT_EQ(central->takeLines(), (Lines{receiver.hostBeaconPayload()}));
    EXPECT_FALSE(isAdmitted(*central));
    EXPECT_TRUE(h.prompts.prompts.empty());
    receiver.lock.isScreenLockedOrSleeping = true;
    // The query is also recognised with text after it. While the screen is locked it gets no
    // reply, and it does not fall through to the handling of ordinary commands either.
    write(central, "ZOVOVAZI:WHOIS:x");
    EXPECT_TRUE(central->takeLines().empty());
    receiver.lock.isScreenLockedOrSleeping = false;

    receiver.setReceiverEnabled(false);
    write(central, "ZOVOVAZI:WHOIS");
    EXPECT_TRUE(central->takeLines().empty());
    write(central, "NEXT");
    // The handshake comes without the poll lines that an enabled receiver sends after it, hence
    // handshake and not greeting.
    EXPECT_EQ(central->takeLines(), handshake());
    EXPECT_TRUE(isAdmitted(*central));
    EXPECT_EQ(status(), "Watch Connected");
}

// A central may split a long value over several requests in one batch. Parts are joined when they
// come from the same central and each begins where the one before ended. Decoding has to wait for
// the join, because a cut may fall inside a character.
TEST_F(BleLinkTest, LongWriteIsJoinedIntoOneLineBeforeItIsDecoded) {
    const std::string line = "HELLO:watch-1:Zo\u00EB";
    // The line has 18 bytes, so the first part is 17 bytes long and ends with the lead byte of the
    // ë. Neither part is valid UTF-8 alone, which makes a missing join visible as a missing
    // binding.
    const std::size_t cut = line.size() - 1;  // inside the two bytes of the last character
    struct Case {
        const char* name;
        std::size_t secondOffset;
        bool joined;
    };
    for (const Case& c : {Case{"consecutive offsets", cut, true}, Case{"both at offset 0", 0, false},
                          Case{"a gap between the parts", cut + 1, false}}) {
        SCOPED_TRACE(c.name);
        BleRig t;
        auto central = t.ble.addCentral();
        t.trust("watch-1", "Zo\u00EB");
        t.ble.write(commandCharUUID(), {{central, bytesOf(line.substr(0, cut)), 0},
                                        {central, bytesOf(line.substr(cut)), c.secondOffset}});
        t.run();
        EXPECT_EQ(t.ble.responses.size(), 2u);
        // Each part alone is not text and is dropped.
        EXPECT_EQ(t.receiver.approvalStore().channelToDeviceId().contains(channelKey(*central)), c.joined);
        EXPECT_EQ(central->takeLines(), c.joined ? t.greeting() : Lines{});
    }

    // Parts of two centrals are never joined.
    auto first = ble.addCentral();
    auto second = ble.addCentral();
    // "HELLO:watch-2:Zo" is 16 bytes long, so the second part would continue it exactly if the
    // central were not compared. The stored name would then end in an e.
    ble.write(commandCharUUID(), {{first, bytesOf("HELLO:watch-2:Zo"), 0}, {second, bytesOf("e"), 16}});
    run();
    EXPECT_EQ(receiver.approvalStore().knownNames().at("watch-2"), "Zo");
    EXPECT_FALSE(receiver.approvalStore().channelToDeviceId().contains(channelKey(*second)));
}

// When the last central leaves, the receiver goes back to its waiting status, puts the capture on
// standby and resets the activity time. A recently seen UDP or HTTP client keeps all three as they
// are.
TEST_F(BleLinkTest, LastCentralLeavingIdlesTheReceiverUnlessANetworkClientIsLive) {
    using Setup = std::function<void(MacBluetoothReceiver&, double now)>;
    struct Case {
        const char* name;
        Setup setup;
        bool idles;
    };
    const std::vector<Case> cases = {
        {"no other client", [](MacBluetoothReceiver&, double) {}, true},
        {"a live UDP phone",
         [](MacBluetoothReceiver& r, double now) {
             r.udp.activeUDPClientEndpoints["10.0.0.2"] = sockaddr_in{};
             r.udp.lastUDPClientSeenTime = now;
         },
         false},
        {"a live HTTP client",
         [](MacBluetoothReceiver& r, double now) { r.http.activeHTTPClientSeenByIP["10.0.0.3"] = now; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BleRig t;
        auto watch = t.knownCentral("watch-1", "Ana's Watch");
        auto phone = t.knownCentral("phone-1", "Ana's Phone");
        t.subscribe(watch);
        // The watch takes both characteristics and the phone just the image one. This allows for a
        // central that leaves one of its two and for a phone that stays when the watch is gone.
        t.subscribe(watch, imageCharUUID());
        t.subscribe(phone, imageCharUUID());
        // Runs after the subscriptions, with the uptime of this rig, so that the network client
        // counts as just seen when the centrals leave.
        c.setup(t.receiver, t.h.clock.uptime());
        t.receiver.setScreenCaptureStatus("Streaming", true);

        // Leaving one characteristic is enough to forget the central, although it is still subscribed to the
        // other; its next write admits it again with the handshake.
        t.unsubscribe(watch, imageCharUUID());
        EXPECT_FALSE(t.isAdmitted(*watch));
        EXPECT_FALSE(t.receiver.bluetooth.centralObjectsByID.contains(watch->identifier()));
        EXPECT_FALSE(t.receiver.channels.activityByChannel.contains(channelKey(*watch)));
        watch->takeLines();
        t.write(watch, "NEXT");
        EXPECT_EQ(watch->takeLines(), t.greeting());
        EXPECT_TRUE(t.isAdmitted(*watch));

        // The phone still holds the receiver when the watch leaves; the last one to leave idles it.
        t.unsubscribe(watch);
        // The text is recorded here because the case that does not idle must keep exactly this
        // status after the phone has left.
        const std::string connected = t.status();
        EXPECT_EQ(t.receiver.published().screenCaptureStatusText, "Streaming");
        t.unsubscribe(phone, imageCharUUID());
        EXPECT_EQ(t.status(), c.idles ? "Ready for Watch & iPhone" : connected);
        EXPECT_EQ(t.receiver.published().screenCaptureStatusText,
                  c.idles ? "Standby (Starts on Phone Connect)" : "Streaming");
        EXPECT_EQ(t.receiver.channels.lastMobileActivityTime == kDistantPast, c.idles);
    }
}

// Switching Bluetooth off discards the published service, so switching it on has to build new
// characteristics and register them again. Sends in between go nowhere.
TEST_F(BleLinkTest, PowerCycleAddsAFreshServiceAndAdvertisesAgain) {
    // Holding the old characteristic keeps its memory in use. Without that, the new one could get
    // the same address and the comparison below would fail by chance.
    const std::shared_ptr<GattCharacteristic> before = receiver.bluetooth.commandCharacteristic;
    auto watch = knownCentral("watch-1", "Ana's Watch");
    subscribe(watch);
    watch->takeLines();

    ble.changeState(PeripheralManagerState::poweredOff);
    run();
    EXPECT_EQ(status(), "Turn on Mac Bluetooth");
    EXPECT_TRUE(ble.services.empty());
    const std::size_t updates = ble.updates.size();
    // The watch was admitted before the power went off, so the unchanged count is due to the radio
    // state and not to a missing admission.
    receiver.sendUTF8ToCentral("PROTO:1:50", watch);
    EXPECT_EQ(ble.updates.size(), updates);

    ble.changeState(PeripheralManagerState::poweredOn);
    run();
    ASSERT_EQ(ble.services.size(), 1u);
    EXPECT_NE(receiver.bluetooth.commandCharacteristic, before);
    EXPECT_EQ(ble.characteristic(commandCharUUID()), receiver.bluetooth.commandCharacteristic);
    EXPECT_EQ(ble.characteristic(imageCharUUID()), receiver.bluetooth.imageCharacteristic);
    EXPECT_TRUE(ble.isAdvertising());
    // One start at launch and one after the power returned. A third would mean that the same event
    // had started advertising twice.
    EXPECT_EQ(ble.advertisements.size(), 2u);
    EXPECT_EQ(status(), "Ready for Watch & iPhone");

    // Switched off and on while disabled: the service is back, nothing is advertised.
    receiver.setReceiverEnabled(false);
    // The service is restored whether or not the receiver is enabled, but advertising waits for it
    // to be enabled. The status must also stay on the pause text instead of changing to the ready
    // text.
    ble.changeState(PeripheralManagerState::poweredOff);
    run();
    ble.changeState(PeripheralManagerState::poweredOn);
    run();
    EXPECT_EQ(ble.services.size(), 1u);
    EXPECT_FALSE(ble.isAdvertising());
    EXPECT_EQ(status(), "Paused \u2014 Not Listening");
}

}  // namespace
}  // namespace zovovazi::testing
