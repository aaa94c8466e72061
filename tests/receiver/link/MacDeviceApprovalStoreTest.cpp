/*
 * Drives the device approval store on a fake clock, main queue, defaults and prompt presenter, and
 * checks what it decides, stores, lists and asks. bindChannel ties a channel to an announced
 * device id and moves over what was kept under the id derived from the channel.
 * evaluateAndPromptIfNeeded then answers from the rules or opens a prompt, and the answer to that
 * prompt sets a rule just as applyUserChoice does. Stored maps must be seeded before open(),
 * because the store loads them when it is built. Time passes only when a test moves the clock or
 * the queue.
 */
#include "receiver/link/MacDeviceApprovalStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "tests/receiver/link/ApprovalStoreMaps.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeSystemServices.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi::testing {
namespace {

using Store = MacDeviceApprovalStore;
using Choice = MacApprovalUserChoice;
using Decision = MacDeviceAuthDecision;

constexpr const char* kWatchKey = "ble:5E0A3B6C-1F2D-4E5F-8A9B-0C1D2E3F4A5B";
// The id the store uses for this channel until a device announces its own: the key with its first
// colon turned into a hyphen.
constexpr const char* kWatchDerivedId = "ble-5E0A3B6C-1F2D-4E5F-8A9B-0C1D2E3F4A5B";

// A store on fakes; construct one per table case.
struct StoreBench {
    // Declared first because defaults and prompts keep writing their events to it. One shared log
    // makes the order between them visible.
    EventLog log;
    FakeClock clock;
    ManualMainQueue queue{clock};
    RecordingUserDefaults defaults{&log};
    FakeApprovalPromptPresenter prompts{&log};
    // Declared after the clock, queue, defaults and prompts, so it is destroyed before them. That
    // order matters because the store still writes waiting changes to defaults as it goes.
    std::unique_ptr<Store> store;
    int listChanges = 0;
    // The id, name and choice of each reported decision, in order.
    std::vector<std::tuple<std::string, std::string, Choice>> decisions;

    double now() const { return clock.now(); }

    // Builds the store from whatever defaults holds by then. The callbacks are attached after
    // construction, so work done during loading is not counted. The lambdas capture this, so the
    // bench must stay where it is while the store lives.
    Store& open() {
        store = std::make_unique<Store>(defaults, clock, queue, prompts);
        store->onManagedDevicesChanged = [this] { ++listChanges; };
        store->onDecisionMade = [this](const std::string& id, const std::string& name, Choice choice) {
            decisions.emplace_back(id, name, choice);
        };
        return *store;
    }

    // Reads the list as the store last built it, so the minutes and names can lag behind the
    // rules.
    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        for (const MacManagedDeviceItem& item : store->managedDevices()) {
            result.push_back(item.statusLabel);
        }
        return result;
    }
};

class StoreTest : public ::testing::Test, public StoreBench {};

TEST(StoreLoadTest, EachStoredMapFallsBackToEmptyOnItsOwn) {
    // The expiries are made before any bench exists, so a fresh clock supplies the starting time.
    const double t = FakeClock().now();
    const nlohmann::json valid = {
        {kAlways, {{"watch-1", "Ana's Watch"}}}, {kApproved, {{"phone-2", t + 600}}},
        {kBlocked, {{"phone-3", t + 900}}},      {kNames, {{"phone-2", "Bo's Phone"}}},
        {kChannels, {{kWatchKey, "watch-1"}}},
    };
    struct Case {
        std::string key;
        nlohmann::json stored;
        // False leaves the key out of defaults, which is a different case from a stored null.
        bool present = true;
    };
    // One bad entry discards the whole map: with "watch-1" valid and "watch-2" set to 7, neither
    // is loaded. The other four maps must come through unharmed, so damage to one costs only that
    // one.
    const std::vector<Case> cases = {
        {kAlways, nullptr, false},
        {kAlways, "Ana's Watch"},
        {kAlways, {{"watch-1", "Ana's Watch"}, {"watch-2", 7}}},
        {kApproved, nlohmann::json::array({1.0})},
        {kApproved, {{"phone-2", t + 600}, {"phone-4", "soon"}}},
        {kBlocked, 12.5},
        {kBlocked, {{"phone-3", true}}},
        {kNames, true},
        {kNames, {{"phone-2", nullptr}}},
        {kChannels, "watch-1"},
        {kChannels, {{kWatchKey, {{"nested", "watch-1"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + (c.present ? c.stored.dump() : "missing"));
        StoreBench b;
        // Seeds the four valid maps and puts the bad value, or nothing, in place of the fifth.
        for (const auto& [key, value] : valid.items()) {
            if (key != c.key) {
                b.defaults.setJson(key, value);
            } else if (c.present) {
                b.defaults.setJson(key, c.stored);
            }
        }
        const nlohmann::json storedBefore = b.defaults.json();
        b.open();

        nlohmann::json expected = valid;
        expected[c.key] = nlohmann::json::object();
        EXPECT_EQ(mapsOf(*b.store), expected);
        // The bad value stays until the next change is stored.
        EXPECT_EQ(b.defaults.json(), storedBefore);
    }
}

TEST_F(StoreTest, EveryChangeWritesTheFiveMapsInOrderInOneWrite) {
    open();
    // Drops what loading and opening logged, so only the writes of the next call are compared.
    log.clear();
    store->applyUserChoice("phone-1", "Ana's Phone", Choice::yesOneHour);
    const std::vector<std::string> persistWrites = {
        "defaults.write zovovazi.alwaysTrustedDevices", "defaults.write zovovazi.tempApprovedDevices",
        "defaults.write zovovazi.tempBlockedDevices", "defaults.write zovovazi.knownDeviceNames",
        "defaults.write zovovazi.channelToDeviceId"};
    EXPECT_EQ(log.events(), persistWrites);

    // A rule is stored before the call returns; names and bindings alone within a second, in one write with
    // what else changes meanwhile.
    struct Step {
        const char* what;
        std::function<void()> change;
        // Writes made before the call returns, then those made by the delayed task in the second
        // that follows. A rule must count under the first, since a process killed after the call
        // would lose a delayed one.
        int writesAtOnce;
        int writesWithinASecond;
    };
    // The steps run on one store and build on each other, so their order matters: "same name
    // again" writes nothing only because the step before it recorded that name.
    const std::vector<Step> steps = {
        {"new name at evaluation", [&] { store->evaluateAndPromptIfNeeded("phone-1", "Ana's iPhone"); }, 0,
         1},
        {"same name again", [&] { store->evaluateAndPromptIfNeeded("phone-1", "Ana's iPhone"); }, 0, 0},
        {"binding", [&] { store->bindChannel("ip:10.0.0.7", "phone-1", "Ana's iPhone"); }, 0, 1},
        {"binding and new name together",
         [&] {
             store->bindChannel("ip:10.0.0.8", "phone-1", "Ana's iPhone");
             store->evaluateAndPromptIfNeeded("phone-9", "Cy's Phone");
         },
         0, 1},
        {"same binding again", [&] { store->bindChannel("ip:10.0.0.7", "phone-1", "Ana's iPhone"); }, 0, 0},
        {"direct decision", [&] { store->setDecisionDirect("phone-1", "Ana's iPhone", Choice::noOneHour); },
         1, 0},
        {"a new name, then a decision that writes it along",
         [&] {
             // The new name starts a delayed write, but the decision stores all five maps at once
             // and takes the name along. Nothing is left for the timer, hence 1 and then 0.
             store->evaluateAndPromptIfNeeded("phone-8", "Di's Phone");
             store->setDecisionDirect("phone-1", "Ana's iPhone", Choice::always);
         },
         1, 0},
        {"revocation", [&] { store->revokeRules("phone-1"); }, 1, 0},
        {"revocation of all", [&] { store->revokeAllRules(); }, 1, 0},
        {"evaluation without prompt", [&] { store->evaluateWithoutPrompt("phone-1"); }, 0, 0},
    };
    // Keeps only the write events, since prompts log to the same place, and empties the log so the
    // next call sees only newer ones.
    const auto writesLogged = [&] {
        std::vector<std::string> writes;
        std::ranges::copy_if(log.events(), std::back_inserter(writes),
                             [](const std::string& event) { return event.starts_with("defaults.write"); });
        log.clear();
        return writes;
    };
    // Repeats the five keys in order, once per expected write. With a count of 0 the list is
    // empty, so an unexpected write fails as well.
    const auto persists = [&](int count) {
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            expected.insert(expected.end(), persistWrites.begin(), persistWrites.end());
        }
        return expected;
    };
    for (const Step& step : steps) {
        log.clear();
        const int before = defaults.writes;
        step.change();
        EXPECT_EQ(writesLogged(), persists(step.writesAtOnce)) << step.what;
        // The log shows five entries per write while this counter goes up by one, so the two
        // checks together prove that the maps go out in a single write.
        EXPECT_EQ(defaults.writes, before + step.writesAtOnce) << step.what;
        // Lets the delayed task run. Moving on before the next step also keeps one step's waiting
        // write from being counted in another.
        queue.advance(1.0);
        EXPECT_EQ(writesLogged(), persists(step.writesWithinASecond)) << step.what;
        EXPECT_EQ(defaults.writes, before + step.writesAtOnce + step.writesWithinASecond) << step.what;
    }
}

TEST_F(StoreTest, ANameThatWaitsIsWrittenWhenTheStoreGoes) {
    open();
    store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone");
    EXPECT_FALSE(defaults.json().contains(kNames));
    // Destroying the store stores the name early, without waiting for the queue.
    store.reset();
    EXPECT_EQ(defaults.json().at(kNames), nlohmann::json({{"phone-1", "Ana's Phone"}}));
    EXPECT_EQ(defaults.writes, 1);
    // The delayed task must be gone as well, or it would later run on a store that no longer
    // exists.
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(StoreTest, AnExpiryEqualToNowIsExpired) {
    open();
    store->applyUserChoice("phone-1", "Ana's Phone", Choice::yesOneHour);
    store->applyUserChoice("phone-2", "Bo's Phone", Choice::noOneHour);
    // Half a second before the end of the hour both rules still hold. The next half second brings
    // now exactly to the expiry.
    clock.advance(3599.5);
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-1"), Decision::allowed);
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-2"), Decision::denied);

    clock.advance(0.5);
    const int writes = defaults.writes;
    // Asking about phone-1 prunes both timed maps, so the block of phone-2 goes too. The name
    // passed is already known, so the one write counted below is due to the pruning.
    EXPECT_EQ(store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone"), Decision::pending);
    EXPECT_TRUE(store->tempApprovedUntil().empty());
    EXPECT_TRUE(store->tempBlockedUntil().empty());
    EXPECT_TRUE(store->managedDevices().empty());
    EXPECT_EQ(defaults.writes, writes + 1);  // The pruning is stored, in one write.
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-2"), Decision::pending);
    // The evaluation of phone-2 in between was the one without a prompt, so only phone-1 has one.
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0]->deviceId, "phone-1");
}

TEST(StoreListTest, TimedRulesShowTheMinutesLeftRoundedUp) {
    struct Case {
        double secondsLeft;
        std::string minutes;
    };
    // The minutes are the seconds divided by 60 and rounded up: 3599 gives 60, 61 gives 2 and 0.5
    // gives 1, so a valid rule does not show 0. For 1e300 the result is held at the largest 64-bit
    // integer, as converting a larger value would be undefined.
    for (const Case& c : {Case{3600, "60"}, Case{3599, "60"}, Case{61, "2"}, Case{60, "1"}, Case{0.5, "1"},
                          Case{1e300, "9223372036854775807"}}) {
        SCOPED_TRACE(c.secondsLeft);
        StoreBench b;
        // Expiries are seeded because a choice made through the store sets exactly one hour and
        // could not give these values.
        b.defaults.setJson(kApproved, {{"phone-1", b.now() + c.secondsLeft}});
        b.defaults.setJson(kBlocked, {{"phone-2", b.now() + c.secondsLeft}});
        b.defaults.setJson(kNames, {{"phone-1", "Ana's Phone"}});
        b.open();
        EXPECT_EQ(b.labels(), (std::vector<std::string>{"⏱ Allowed (" + c.minutes + "m left): Ana's Phone",
                                                        "🚫 Blocked (" + c.minutes + "m left): phone-2"}));
        EXPECT_EQ(b.store->managedDevices()[1].name, "phone-2");  // No known name: listed under its id.
    }
}

TEST_F(StoreTest, ListOrdersTrustedByNameThenTimedRulesById) {
    const std::string decomposedEmile = "E\xCC\x81mile";  // E + COMBINING ACUTE ACCENT
    // Trusted devices are ordered by the stored name in plain character order, not alphabetically
    // for a reader: capitals come before small letters, so Banana and Zed precede apple, and the
    // accented capital comes last. The decomposed name is shown in its composed form.
    defaults.setJson(kAlways,
                     {{"id-1", "apple"}, {"id-2", "Banana"}, {"id-3", decomposedEmile}, {"id-4", "Zed"}});
    // Timed rules are ordered by id in the same way, and the capital P puts Phone-a first.
    defaults.setJson(kApproved, {{"phone-b", now() + 600}, {"Phone-a", now() + 600}});
    defaults.setJson(kBlocked, {{"tablet", now() + 600}});
    open();
    EXPECT_EQ(labels(), (std::vector<std::string>{
                            "✓ Always Trusted: Banana", "✓ Always Trusted: Zed", "✓ Always Trusted: apple",
                            "✓ Always Trusted: \xC3\x89mile", "⏱ Allowed (10m left): Phone-a",
                            "⏱ Allowed (10m left): phone-b", "🚫 Blocked (10m left): tablet"}));
    EXPECT_EQ(listChanges, 0);  // The first list tells nobody.
}

TEST_F(StoreTest, CanonicallyEquivalentTextsAreTheSameDeviceAndName) {
    const std::string composed = "caf\xC3\xA9-phone";     // é as one scalar
    const std::string decomposed = "cafe\xCC\x81-phone";  // e + combining acute
    open();
    // Binds under one spelling and decides under the other. Comparing bytes would leave two
    // devices, and the rule would miss the one that is bound to the channel.
    store->bindChannel("ip:10.0.0.7", decomposed, "Ren\xC3\xA9");
    store->applyUserChoice(composed, "Rene\xCC\x81", Choice::always);
    EXPECT_EQ(store->alwaysTrusted().size(), 1u);
    EXPECT_EQ(store->knownNames().size(), 1u);
    EXPECT_EQ(store->channels(composed), std::vector<std::string>{"ip:10.0.0.7"});
    EXPECT_EQ(store->evaluateWithoutPrompt(decomposed), Decision::allowed);

    const int writes = defaults.writes;
    // The same texts come back with their spellings swapped, which must not be taken for a new
    // name or a new binding.
    EXPECT_EQ(store->evaluateAndPromptIfNeeded(decomposed, "Ren\xC3\xA9"), Decision::allowed);
    store->bindChannel("ip:10.0.0.7", composed, "Rene\xCC\x81");
    EXPECT_EQ(defaults.writes, writes);  // Nothing changed.
}

TEST_F(StoreTest, ListRebuildIsThrottledToAMinuteUnlessForcedOrPruned) {
    open();
    store->applyUserChoice("phone-1", "Ana's Phone", Choice::yesOneHour);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(labels(), std::vector<std::string>{"⏱ Allowed (60m left): Ana's Phone"});

    // A new name and fewer minutes show only at the next rebuild.
    clock.advance(59);
    store->evaluateAndPromptIfNeeded("phone-1", "Ana's iPhone");
    EXPECT_EQ(labels(), std::vector<std::string>{"⏱ Allowed (60m left): Ana's Phone"});
    // A full minute has now passed since the last rebuild, and any evaluation may start the next
    // one, even one without a prompt. 3600 - 60 leaves 3540 seconds, which are 59 minutes.
    clock.advance(1);
    store->evaluateWithoutPrompt("phone-1");
    EXPECT_EQ(labels(), std::vector<std::string>{"⏱ Allowed (59m left): Ana's iPhone"});
    EXPECT_EQ(listChanges, 2);

    // A rebuild that gives the same list tells nobody.
    store->pruneExpiredAndRefresh(true);
    EXPECT_EQ(listChanges, 2);

    // A last rebuild later than now counts as recent.
    clock.setDate(now() - 600);
    store->evaluateWithoutPrompt("phone-1");
    EXPECT_EQ(listChanges, 2);
}

TEST_F(StoreTest, UndecidedDeviceGetsOnePromptWhileItIsVisible) {
    open();
    EXPECT_EQ(store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone"), Decision::pending);
    // The repeated call finds the prompt still visible and only reports pending, so a phone that
    // keeps asking does not pile up prompts.
    EXPECT_EQ(store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone"), Decision::pending);
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0]->deviceName, "Ana's Phone");

    // A prompt that went off screen by other means is replaced, not closed.
    prompts.prompts[0]->visible = false;
    EXPECT_EQ(store->evaluateAndPromptIfNeeded("phone-1", ""), Decision::pending);
    ASSERT_EQ(prompts.prompts.size(), 2u);
    EXPECT_FALSE(prompts.prompts[0]->closed);
    EXPECT_EQ(prompts.prompts[1]->deviceName, "Ana's Phone");  // The known name.

    // A device with no given name and no known one gets the placeholder, and on this path the
    // placeholder is recorded as its name. Compare the migration test, where it is not.
    EXPECT_EQ(store->evaluateAndPromptIfNeeded("phone-2", ""), Decision::pending);
    EXPECT_EQ(prompts.prompts.back()->deviceName, "Mobile Device");
    EXPECT_EQ(store->knownNames().at("phone-2"), "Mobile Device");
    // The replacement for phone-1 and the prompt for phone-2; the hidden first one does not count.
    EXPECT_EQ(prompts.visiblePrompts().size(), 2u);
}

TEST(StoreChoiceTest, ChoicesSetTheRulesCloseThePromptAndTellTheReceiver) {
    struct Case {
        Choice choice;
        bool always;
        bool approved;
        bool blocked;
        Decision decision;
    };
    // The three flags are the rules expected for phone-1, which starts with all of them. A timed
    // yes clears the block but leaves lasting trust alone, always clears both timed rules, and a
    // timed no clears trust and approval.
    for (const Case& c : {Case{Choice::yesOneHour, true, true, false, Decision::allowed},
                          Case{Choice::always, true, false, false, Decision::allowed},
                          Case{Choice::noOneHour, false, false, true, Decision::denied}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        StoreBench b;
        b.defaults.setJson(kAlways, {{"phone-1", "Old Name"}});
        b.defaults.setJson(kApproved, {{"phone-1", b.now() + 60}});
        b.defaults.setJson(kBlocked, {{"phone-1", b.now() + 60}});
        Store& store = b.open();
        // phone-2 is decided through its prompt and phone-1 by a direct call further down, so both
        // ways to a rule are covered.
        store.evaluateAndPromptIfNeeded("phone-2", "Bo's Phone");
        ASSERT_EQ(b.prompts.prompts.size(), 1u);

        b.prompts.prompts[0]->choose(c.choice);
        EXPECT_TRUE(b.prompts.prompts[0]->closed);
        EXPECT_EQ(
            b.decisions,
            (std::vector<std::tuple<std::string, std::string, Choice>>{{"phone-2", "Bo's Phone", c.choice}}));
        // The answer already counts, so asking again gives the decision and opens no second
        // prompt.
        EXPECT_EQ(store.evaluateAndPromptIfNeeded("phone-2", ""), c.decision);
        EXPECT_EQ(b.prompts.prompts.size(), 1u);

        store.applyUserChoice("phone-1", "New Name", c.choice);
        EXPECT_EQ(store.knownNames().at("phone-1"), "New Name");
        EXPECT_EQ(store.alwaysTrusted().contains("phone-1"), c.always);
        EXPECT_EQ(store.tempApprovedUntil().contains("phone-1"), c.approved);
        EXPECT_EQ(store.tempBlockedUntil().contains("phone-1"), c.blocked);
        if (c.approved) {
            // The new hour starts now and replaces the 60 seconds that were left.
            EXPECT_EQ(store.tempApprovedUntil().at("phone-1"), b.now() + 3600);
            // A timed yes updates the known name but leaves the name stored with the trust rule as
            // it was.
            EXPECT_EQ(store.alwaysTrusted().at("phone-1"), "Old Name");
        }
        if (c.blocked) {
            EXPECT_EQ(store.tempBlockedUntil().at("phone-1"), b.now() + 3600);
        }
        if (c.choice == Choice::always) {
            EXPECT_EQ(store.alwaysTrusted().at("phone-1"), "New Name");
        }
    }
}

TEST_F(StoreTest, AButtonPressedAfterTheStoreIsGoneDoesNothing) {
    open();
    store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone");
    ASSERT_EQ(prompts.prompts.size(), 1u);
    // The fake keeps the prompt after the store has gone, as a panel still on screen might be. Its
    // button must then find no store to call.
    store.reset();
    prompts.prompts[0]->choose(Choice::always);
    EXPECT_TRUE(decisions.empty());
}

TEST_F(StoreTest, DirectDecisionsTrimTheIdAndTellNobody) {
    open();
    store->applyUserChoice("phone-1", "Ana's Phone", Choice::always);
    // Clears the report made by applyUserChoice, so that any entry found below would come from the
    // direct call.
    decisions.clear();
    store->setDecisionDirect("  phone-1\n", "QA Allowed Device", Choice::yesOneHour);
    EXPECT_TRUE(decisions.empty());
    // The trust entry keeps its own stored name while the timed entry shows the known name, which
    // the direct decision has just replaced.
    EXPECT_EQ(labels(), (std::vector<std::string>{"✓ Always Trusted: Ana's Phone",
                                                  "⏱ Allowed (60m left): QA Allowed Device"}));

    const nlohmann::json before = mapsOf(*store);
    const int writes = defaults.writes;
    // An id that is blank after trimming names no device. The decision is dropped without a rule,
    // a name or a write, and the evaluation below stays pending.
    store->setDecisionDirect(" \t", "QA Blocked Device", Choice::noOneHour);
    EXPECT_EQ(store->evaluateWithoutPrompt("   "), Decision::pending);
    EXPECT_EQ(mapsOf(*store), before);
    EXPECT_EQ(defaults.writes, writes);
}

TEST_F(StoreTest, EvaluationWithoutPromptRecordsNothing) {
    open();
    store->applyUserChoice("phone-1", "Ana's Phone", Choice::noOneHour);
    const int writes = defaults.writes;
    // The id is trimmed here too, so the block on phone-1 is found in spite of the blanks.
    EXPECT_EQ(store->evaluateWithoutPrompt(" phone-1 "), Decision::denied);
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-9"), Decision::pending);
    EXPECT_FALSE(store->knownNames().contains("phone-9"));
    EXPECT_TRUE(prompts.prompts.empty());
    EXPECT_EQ(defaults.writes, writes);
}

TEST_F(StoreTest, ResolvedIdentityPrefersTheBindingAndTheKnownName) {
    defaults.setJson(kChannels, {{"ip:10.0.0.7", "phone-1"}, {"ip:10.0.0.8", "phone-2"}});
    defaults.setJson(kNames, {{"phone-1", "Ana's Phone"}});
    defaults.setJson(kAlways, {{"phone-1", "Trusted Ana"}, {"phone-2", "Trusted Bo"}});
    open();
    struct Case {
        const char* key;
        const char* id;
        const char* name;
    };
    // The id comes from the binding, or else from the channel key. The name is the known name,
    // then the name stored with the trust rule, then the text passed in. phone-2 has no known name
    // and so shows "Trusted Bo", and the last two channels have no binding and fall through to the
    // passed text.
    for (const Case& c :
         {Case{"ip:10.0.0.7", "phone-1", "Ana's Phone"}, Case{"ip:10.0.0.8", "phone-2", "Trusted Bo"},
          Case{"ip:10.0.0.9", "ip-10.0.0.9", "Phone (10.0.0.9)"},
          Case{kWatchKey, kWatchDerivedId, "Phone (10.0.0.9)"}}) {
        const ResolvedIdentity identity = store->resolveIdentity(c.key, "Phone (10.0.0.9)");
        EXPECT_EQ(identity.deviceId, c.id) << c.key;
        EXPECT_EQ(identity.deviceName, c.name) << c.key;
    }
    EXPECT_EQ(store->channels("phone-1"), std::vector<std::string>{"ip:10.0.0.7"});
    EXPECT_TRUE(store->channels("ip-10.0.0.9").empty());  // Never bound.
}

// ---- Binding and migration ---------------------------------------------------------------------------

TEST(StoreBindingTest, BindingMovesTheRulesOfTheChannelDerivedId) {
    struct Case {
        const char* what;
        nlohmann::json legacyRules;  // under the channel-derived id: map key -> value
        nlohmann::json targetRules;  // under the announced id
        nlohmann::json expectedTarget;
    };
    const double t = FakeClock().now();
    const nlohmann::json none = nlohmann::json::object();
    // When both ids hold an approval the later expiry wins, so 3000 against 100 gives 3000
    // whichever side it is on. A rule the announced id already has is not overturned by the
    // opposite one: a blocked target gains neither trust nor approval, and an approved target
    // gains no block. Whatever is not moved is dropped along with the derived id.
    const std::vector<Case> cases = {
        {"approval moves with the later expiry",
         {{kApproved, t + 3000}},
         {{kApproved, t + 100}},
         {{kApproved, t + 3000}}},
        {"approval keeps the target's later expiry",
         {{kApproved, t + 100}},
         {{kApproved, t + 3000}},
         {{kApproved, t + 3000}}},
        {"target already blocked drops the derived trust",
         {{kAlways, "Derived Name"}, {kApproved, t + 100}},
         {{kBlocked, t + 900}},
         {{kBlocked, t + 900}}},
        {"trust moves under the announced name",
         {{kAlways, "Derived Name"}},
         none,
         {{kAlways, "Ana's Watch"}}},
        {"block does not go to an approved target",
         {{kBlocked, t + 900}},
         {{kApproved, t + 100}},
         {{kApproved, t + 100}}},
        {"block moves to a target without rules", {{kBlocked, t + 900}}, none, {{kBlocked, t + 900}}},
        {"an unrelated bind grants nothing", none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBench b;
        // Each map is present even when empty, so the store's result can be compared as a whole.
        // The derived id has a name here, which must be gone after the binding.
        nlohmann::json stored = {{kAlways, none},
                                 {kApproved, none},
                                 {kBlocked, none},
                                 {kNames, {{kWatchDerivedId, "Phone / Watch (5E0A)"}}}};
        // A case gives one value per map. These two loops file it under the derived id and the
        // announced id, giving the store both sides of the merge.
        for (const auto& [key, value] : c.legacyRules.items()) {
            stored[key][kWatchDerivedId] = value;
        }
        for (const auto& [key, value] : c.targetRules.items()) {
            stored[key]["watch-1"] = value;
        }
        for (const auto& [key, value] : stored.items()) {
            b.defaults.setJson(key, value);
        }
        Store& store = b.open();

        // The blanks around the id and the name are part of the case: both must be trimmed before
        // they are stored or compared.
        store.bindChannel(kWatchKey, " watch-1\n", " Ana's Watch ");

        // No entry under the derived id is expected in any map, so a leftover rule or name fails
        // the comparison.
        nlohmann::json expected = {{kAlways, none},
                                   {kApproved, none},
                                   {kBlocked, none},
                                   {kNames, {{"watch-1", "Ana's Watch"}}},
                                   {kChannels, {{kWatchKey, "watch-1"}}}};
        for (const auto& [key, value] : c.expectedTarget.items()) {
            expected[key]["watch-1"] = value;
        }
        EXPECT_EQ(mapsOf(store), expected);
        b.queue.advance(1.0);  // A binding alone is stored within a second.
        EXPECT_EQ(b.defaults.json(), expected);
        EXPECT_TRUE(b.prompts.prompts.empty());
    }
}

TEST_F(StoreTest, BindingRenamesTheTrustedDeviceAndEmptyIdsChangeNothing) {
    open();
    store->applyUserChoice("watch-1", "Ana's Watch", Choice::always);
    store->bindChannel(kWatchKey, "watch-1", "Ana's New Watch");
    // The announced name also replaces the one stored with the trust rule, and the list is rebuilt
    // at once without waiting for its minute.
    EXPECT_EQ(store->alwaysTrusted().at("watch-1"), "Ana's New Watch");
    EXPECT_EQ(labels(), std::vector<std::string>{"✓ Always Trusted: Ana's New Watch"});

    // An empty name keeps the names.
    store->bindChannel("ip:10.0.0.7", "watch-1", " ");
    EXPECT_EQ(store->knownNames().at("watch-1"), "Ana's New Watch");
    EXPECT_EQ(store->channels("watch-1"), (std::vector<std::string>{kWatchKey, "ip:10.0.0.7"}));

    const nlohmann::json before = mapsOf(*store);
    // A blank id stops the call before anything is stored, so this channel stays unbound and
    // "Nobody" is recorded nowhere.
    store->bindChannel("ip:10.0.0.9", " \n", "Nobody");
    EXPECT_EQ(mapsOf(*store), before);
}

TEST(StoreBindingTest, AnOpenPromptFollowsTheDeviceToTheAnnouncedId) {
    const double t = FakeClock().now();
    struct Case {
        const char* what;
        nlohmann::json targetRules;
        std::size_t newPrompts;
    };
    // A rule on the announced id already answers the question, so only the undecided target needs
    // a prompt of its own.
    for (const Case& c : {Case{"undecided target", nlohmann::json::object(), 1},
                          Case{"trusted target", {{kAlways, "Ana's Watch"}}, 0},
                          Case{"blocked target", {{kBlocked, t + 600}}, 0}}) {
        SCOPED_TRACE(c.what);
        StoreBench b;
        for (const auto& [key, value] : c.targetRules.items()) {
            b.defaults.setJson(key, {{"watch-1", value}});
        }
        Store& store = b.open();
        ASSERT_EQ(store.evaluateAndPromptIfNeeded(kWatchDerivedId, "Phone / Watch (5E0A)"),
                  Decision::pending);
        ASSERT_EQ(b.prompts.prompts.size(), 1u);

        // The prompt was opened under the derived id, which this binding retires. It is closed
        // and, where needed, a new one is presented; a prompt under an announced id is changed in
        // place instead.
        store.bindChannel(kWatchKey, "watch-1", "Ana's Watch");
        EXPECT_TRUE(b.prompts.prompts[0]->closed);
        EXPECT_FALSE(store.knownNames().contains(kWatchDerivedId));
        ASSERT_EQ(b.prompts.prompts.size(), 1 + c.newPrompts);
        if (c.newPrompts == 1) {
            const auto& prompt = *b.prompts.prompts[1];
            EXPECT_EQ(prompt.deviceId, "watch-1");
            EXPECT_EQ(prompt.deviceName, "Ana's Watch");
            // The answer must be recorded for the announced id, not for the derived one the
            // question began with.
            prompt.choose(Choice::yesOneHour);
            EXPECT_EQ(b.decisions, (std::vector<std::tuple<std::string, std::string, Choice>>{
                                       {"watch-1", "Ana's Watch", Choice::yesOneHour}}));
        }
    }
}

TEST_F(StoreTest, MigrationWithoutANameShowsThePlaceholderAndKeepsTheKnownName) {
    defaults.setJson(kNames, {{"watch-1", "Ana's Watch"}});
    open();
    store->evaluateAndPromptIfNeeded(kWatchDerivedId, "Phone / Watch (5E0A)");
    const int writes = defaults.writes;

    // The binding moves the prompt to watch-1, and the passed name decides what it shows. As that
    // is empty, the placeholder appears even though a name is known, and the known name must
    // survive it.
    store->bindChannel(kWatchKey, "watch-1", "");
    ASSERT_EQ(prompts.prompts.size(), 2u);
    EXPECT_EQ(prompts.prompts[1]->deviceId, "watch-1");
    EXPECT_EQ(prompts.prompts[1]->deviceName, "Mobile Device");
    EXPECT_EQ(store->knownNames().at("watch-1"), "Ana's Watch");
    queue.advance(1.0);
    EXPECT_EQ(defaults.json().at(kNames).at("watch-1"), "Ana's Watch");
    EXPECT_EQ(defaults.writes, writes + 1);  // The binding alone was stored.
    // Answering the placeholder prompt records the known name, not the placeholder.
    prompts.prompts[1]->choose(Choice::always);
    EXPECT_EQ(store->knownNames().at("watch-1"), "Ana's Watch");
    EXPECT_EQ(store->alwaysTrusted().at("watch-1"), "Ana's Watch");

    // Without a known name the placeholder is not recorded either.
    store->evaluateAndPromptIfNeeded("ble-00000000-0000-0000-0000-000000000001", "");
    store->bindChannel("ble:00000000-0000-0000-0000-000000000001", "watch-2", "");
    EXPECT_EQ(prompts.prompts.back()->deviceName, "Mobile Device");
    EXPECT_FALSE(store->knownNames().contains("watch-2"));
}

TEST_F(StoreTest, ANameChangeRefreshesTheOpenPromptInPlace) {
    open();
    store->evaluateAndPromptIfNeeded("watch-1", "Ana's Watch");
    // The prompt already belongs to watch-1, so the new name only replaces its content and the
    // user keeps the same panel.
    store->bindChannel(kWatchKey, "watch-1", "Ana's Ultra");
    ASSERT_EQ(prompts.prompts.size(), 1u);
    const auto& prompt = *prompts.prompts[0];
    EXPECT_FALSE(prompt.closed);
    EXPECT_EQ(prompt.deviceName, "Ana's Ultra");
    EXPECT_EQ(prompt.contentReplacements, 1);

    // Without a name the content stays.
    store->bindChannel(kWatchKey, "watch-1", "");
    EXPECT_EQ(prompt.contentReplacements, 1);

    // The choice is recorded with the refreshed name, not the one the prompt was opened with.
    prompt.choose(Choice::always);
    EXPECT_EQ(store->alwaysTrusted().at("watch-1"), "Ana's Ultra");
    EXPECT_TRUE(prompt.closed);
}

}  // namespace
}  // namespace zovovazi::testing

namespace zovovazi::testing {
namespace {

std::string numbered(const char* prefix, std::size_t number) {
    return prefix + std::to_string(number);
}

TEST(StoreBoundsTest, AtMostEightPromptsAreOpenAndAWaitingDeviceGetsItsPromptWhenItAsksAgain) {
    StoreBench b;
    Store& store = b.open();
    // Asks for one device more than may have a prompt. The last is pending like the others, so its
    // caller sees no difference.
    for (std::size_t i = 1; i <= Store::kMaxOpenPrompts + 1; ++i) {
        EXPECT_EQ(store.evaluateAndPromptIfNeeded(numbered("phone-", i), numbered("Phone ", i)),
                  Decision::pending);
    }
    ASSERT_EQ(b.prompts.prompts.size(), Store::kMaxOpenPrompts);  // The ninth got neither prompt nor beep.
    EXPECT_EQ(store.evaluateAndPromptIfNeeded("phone-9", "Phone 9"), Decision::pending);
    EXPECT_EQ(b.prompts.prompts.size(), Store::kMaxOpenPrompts);

    // Answering one prompt frees a place, but the store keeps no queue of waiting devices: phone-9
    // gets its prompt only when it asks again on the next line.
    b.prompts.prompts[0]->choose(Choice::noOneHour);
    EXPECT_EQ(store.evaluateAndPromptIfNeeded("phone-9", "Phone 9"), Decision::pending);
    ASSERT_EQ(b.prompts.prompts.size(), Store::kMaxOpenPrompts + 1);
    EXPECT_EQ(b.prompts.prompts.back()->deviceId, "phone-9");
    EXPECT_EQ(b.prompts.visiblePrompts().size(), Store::kMaxOpenPrompts);
    // phone-2 to phone-9 now fill the eight places, so a further device has to wait in its turn.
    EXPECT_EQ(store.evaluateAndPromptIfNeeded("phone-10", "Phone 10"), Decision::pending);
    EXPECT_EQ(b.prompts.prompts.size(), Store::kMaxOpenPrompts + 1);
}

TEST(StoreBoundsTest, APromptGoesWhenNoChannelSpeaksForItsDeviceAnyMore) {
    // With closes the prompt goes and nothing replaces it; with asksAboutPhone2 the same panel
    // turns to the other device.
    enum class Outcome { stays, closes, asksAboutPhone2 };
    struct Case {
        const char* what;
        // Runs after phone-1 has its prompt, so a prompt opened here comes second and prompts[0]
        // is still the one under test.
        std::function<void(Store&)> before;
        std::vector<std::pair<std::string, std::string>> bindings;  // channel key, device id, in order
        Outcome outcome;
    };
    const auto nothing = [](Store&) {};
    const std::vector<Case> cases = {
        {"its channel announces an undecided device",
         nothing,
         {{"ip:10.0.0.2", "phone-2"}},
         Outcome::asksAboutPhone2},
        {"its channel announces a trusted device",
         [](Store& store) { store.setDecisionDirect("phone-2", "Bo", Choice::always); },
         {{"ip:10.0.0.2", "phone-2"}},
         Outcome::closes},
        {"its channel announces a device with a prompt of its own",
         [](Store& store) { store.evaluateAndPromptIfNeeded("phone-2", "Bo"); },
         {{"ip:10.0.0.2", "phone-2"}},
         Outcome::closes},
        {"another channel still speaks for it",
         nothing,
         {{"ip:10.0.0.3", "phone-1"}, {"ip:10.0.0.2", "phone-2"}},
         Outcome::stays},
        {"its channel announces it again", nothing, {{"ip:10.0.0.2", "phone-1"}}, Outcome::stays},
        {"another channel announces another device", nothing, {{"ip:10.0.0.3", "phone-2"}}, Outcome::stays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBench b;
        Store& store = b.open();
        store.bindChannel("ip:10.0.0.2", "phone-1", "Ana's Phone");
        store.evaluateAndPromptIfNeeded("phone-1", "Ana's Phone");
        c.before(store);
        ASSERT_FALSE(b.prompts.prompts.empty());
        const auto prompt = b.prompts.prompts[0];
        // Counted after before(), so a prompt opened there is not mistaken for one the bindings
        // caused.
        const std::size_t presented = b.prompts.prompts.size();
        for (const auto& [key, id] : c.bindings) {
            store.bindChannel(key, id, "");
        }
        EXPECT_EQ(prompt->closed, c.outcome == Outcome::closes);
        EXPECT_EQ(b.prompts.prompts.size(), presented);  // No new panel, no beep.
        if (c.outcome == Outcome::asksAboutPhone2) {
            EXPECT_EQ(prompt->deviceName, "Mobile Device");
            // phone-2 counts as already asked about, so its own request opens no second panel.
            EXPECT_EQ(store.evaluateAndPromptIfNeeded("phone-2", ""), Decision::pending);
            EXPECT_EQ(b.prompts.prompts.size(), presented);
            prompt->choose(Choice::yesOneHour);
            // The approval must go to the device the panel showed when the button was pressed.
            // phone-1, which the panel first asked about, stays undecided.
            EXPECT_EQ(store.evaluateWithoutPrompt("phone-2"), Decision::allowed);
            EXPECT_EQ(store.evaluateWithoutPrompt("phone-1"), Decision::pending);
            EXPECT_TRUE(prompt->closed);
        } else if (c.outcome == Outcome::stays) {
            // The content was not touched either, and the answer still goes to phone-1.
            EXPECT_EQ(prompt->contentReplacements, 0);
            prompt->choose(Choice::always);
            EXPECT_EQ(store.evaluateWithoutPrompt("phone-1"), Decision::allowed);
        }
    }
}

TEST(StoreBoundsTest, NamesOfUndecidedDevicesAreKeptFor256TheLeastRecentlySeenGoingFirst) {
    struct Case {
        const char* what;
        std::function<void(Store&)> afterFilling;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"the least recently seen goes", [](Store&) {}, {"phone-0"}, {"phone-1", "phone-256"}},
        {"a device seen again stays",
         [](Store& store) { store.evaluateAndPromptIfNeeded("phone-0", ""); },
         {"phone-1"},
         {"phone-0", "phone-2"}},
        {"a device named in a handshake counts as seen",
         [](Store& store) { store.bindChannel("ip:10.0.0.9", "phone-0", "Ana's Phone"); },
         {"phone-1"},
         {"phone-0"}},
        {"a device with a rule keeps its name and holds no place",
         [](Store& store) {
             store.applyUserChoice("phone-0", "Phone 0", Choice::always);
             store.applyUserChoice("phone-1", "Phone 1", Choice::noOneHour);
             for (const char* id : {"phone-257", "phone-258", "phone-259"}) {
                 store.evaluateAndPromptIfNeeded(id, "Phone");
             }
         },
         {"phone-2", "phone-3"},
         {"phone-0", "phone-1", "phone-4", "phone-259"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreBench b;
        Store& store = b.open();
        // Fills the limit exactly, with phone-0 seen longest ago. Only the first eight devices get
        // a prompt, but the names of all are recorded.
        for (std::size_t i = 0; i < Store::kMaxUndecidedNames; ++i) {
            store.evaluateAndPromptIfNeeded(numbered("phone-", i), numbered("Phone ", i));
        }
        c.afterFilling(store);
        // One device over the limit, so one name has to go. Which one depends on what afterFilling
        // did to the order.
        store.evaluateAndPromptIfNeeded("phone-256", "Phone 256");
        for (const std::string& id : c.gone) {
            EXPECT_FALSE(store.knownNames().contains(id)) << id;
        }
        for (const std::string& id : c.kept) {
            EXPECT_TRUE(store.knownNames().contains(id)) << id;
        }
        std::size_t undecided = 0;
        for (const auto& [id, name] : store.knownNames()) {
            // Counts names without a rule. The cases set only trust and blocks, so approvals need
            // no look here.
            undecided += store.alwaysTrusted().contains(id) || store.tempBlockedUntil().contains(id) ? 0 : 1;
        }
        EXPECT_EQ(undecided, Store::kMaxUndecidedNames);
        b.queue.advance(1.0);
        // The dropped names must leave the stored map too, or they would come back at the next
        // load.
        EXPECT_EQ(b.defaults.json().at(kNames).size(), store.knownNames().size());
    }
}

TEST(StoreBoundsTest, BindingsAreKeptFor256ChannelsTheLeastRecentlyBoundGoingFirst) {
    StoreBench b;
    Store& store = b.open();
    const auto key = [](std::size_t i) {
        return "ip:10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    };
    for (std::size_t i = 0; i < Store::kMaxChannelBindings; ++i) {
        store.bindChannel(key(i), numbered("phone-", i), "");
    }
    store.bindChannel(key(0), "phone-0", "");  // Bound again: the most recent now.
    // One channel too many. key(1) is now the oldest, since binding key(0) again moved it to the
    // end although nothing in it changed.
    store.bindChannel(key(Store::kMaxChannelBindings), "phone-x", "");
    EXPECT_EQ(store.channelToDeviceId().size(), Store::kMaxChannelBindings);
    EXPECT_TRUE(store.channelToDeviceId().contains(key(0)));
    EXPECT_FALSE(store.channelToDeviceId().contains(key(1)));
    // With its binding gone, the channel is treated as one that never announced a device.
    EXPECT_EQ(store.resolveIdentity(key(1), "").deviceId, channelDerivedDeviceId(key(1)));
}

TEST(StoreBoundsTest, AStoredExcessOfNamesAndBindingsIsTrimmedAtLoad) {
    StoreBench b;
    nlohmann::json names = nlohmann::json::object();
    nlohmann::json bindings = nlohmann::json::object();
    // Stores 300 names and 300 bindings, 44 more of each than are kept. Which of them survive is
    // left open; only the counts are checked.
    for (std::size_t i = 0; i < 300; ++i) {
        names[numbered("phone-", 1000 + i)] = "Phone";
        bindings[numbered("ip:10.1.0.", i)] = numbered("phone-", 1000 + i);
    }
    names["trusted-1"] = "Ana's Watch";
    b.defaults.setJson(kNames, names);
    b.defaults.setJson(kChannels, bindings);
    b.defaults.setJson(kAlways, {{"trusted-1", "Ana's Watch"}});
    Store& store = b.open();
    // The trusted device keeps its name outside the limit, so 256 undecided names and one more
    // remain.
    EXPECT_EQ(store.knownNames().size(), Store::kMaxUndecidedNames + 1);
    EXPECT_TRUE(store.knownNames().contains("trusted-1"));
    EXPECT_EQ(store.channelToDeviceId().size(), Store::kMaxChannelBindings);
    // Trimming counts as a change and is written within a second without any call to the store,
    // unlike an unreadable map, which is left as stored until something else changes.
    b.queue.advance(1.0);
    EXPECT_EQ(b.defaults.json().at(kNames).size(), Store::kMaxUndecidedNames + 1);
    EXPECT_EQ(b.defaults.json().at(kChannels).size(), Store::kMaxChannelBindings);
}

}  // namespace
}  // namespace zovovazi::testing
