/*
 * Checks what happens when a laser colour, trail style, trails or cat setting is changed from the
 * menu or by a controller line. A change passes through four places: the published value, the
 * settings store, the overlay's controllers and the last action text. From the menu it can also
 * start a short demonstration on the overlay. The larger tests walk a table of cases with a new
 * harness for each one, and read the harness log to see which keys were written and in what order.
 * The log is cleared just before the change, so that writes from start-up and preparation do not
 * count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

constexpr const char* kPhoneChannel = "ip:127.0.0.2";

const std::string kColorKey(kLaserColorPresetDefaultsKey);
const std::string kStyleKey(kLaserTrailStyleDefaultsKey);
const std::string kTrailsKey(kLaserTrailsEnabledDefaultsKey);
const std::string kCatKey(kCatwhirlEnabledDefaultsKey);

// The settings keys written since the log was last cleared, in order.
std::vector<std::string> settingsWrites(const EventLog& log) {
    // Repeated writes of one key stay in the list, so a setting stored twice shows up as two
    // entries. An event "defaults.write someKey" yields "someKey"; other events are passed over.
    std::vector<std::string> keys;
    for (const std::string& event : log.events()) {
        if (event.starts_with("defaults.write ")) {
            keys.push_back(event.substr(std::string("defaults.write ").size()));
        }
    }
    return keys;
}

class LaserSettingsTest : public ::testing::Test {
  protected:
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    // Both references come out of the harness, so it has to be declared first.
    MacLaserOverlayWindowController& overlay = receiver.laserOverlay();
};

TEST_F(LaserSettingsTest, EachSetterPublishesStoresAppliesAndReports) {
    using Receiver = MacBluetoothReceiver;
    struct Case {
        const char* name;
        // Runs after start-up but before the log is cleared, so its own writes are not compared.
        std::function<void(ReceiverHarness&)> setUp;
        std::function<void(Receiver&)> change;
        // The exact keys in the order of writing; a missing, extra or swapped write fails the
        // case.
        std::vector<std::string> writes;
        const char* lastAction;
        // Whether the overlay must be showing its preview directly after the change, before the
        // queue has run at all.
        bool demonstration;
        std::function<void(ReceiverHarness&)> check;
    };
    // The colour is held by the overlay state and by the trail separately, so both are checked
    // besides the published value. The store keeps a short name, and the empty fallback makes a
    // missing entry fail.
    const auto colourIsGreen = [](ReceiverHarness& t) {
        EXPECT_EQ(t.receiver().published().selectedLaserColor, LaserColorPreset::emeraldGreen);
        EXPECT_EQ(t.receiver().laserOverlay().state().colorPreset, LaserColorPreset::emeraldGreen);
        EXPECT_EQ(t.receiver().laserOverlay().laserTrail().colorPreset, LaserColorPreset::emeraldGreen);
        EXPECT_EQ(t.defaults.string(kLaserColorPresetDefaultsKey).valueOr(""), "GREEN");
    };
    const auto trailsOn = [](ReceiverHarness& t) {
        EXPECT_TRUE(t.receiver().published().isLaserTrailsEnabled);
        EXPECT_TRUE(t.receiver().laserOverlay().laserTrail().isEnabled);
        EXPECT_TRUE(t.defaults.boolean(kLaserTrailsEnabledDefaultsKey).valueOr(false));
    };
    // The trails check is captured by value and runs first, because a style choice is expected to
    // leave the trails on.
    const auto cometTrailsOn = [trailsOn](ReceiverHarness& t) {
        trailsOn(t);
        EXPECT_EQ(t.receiver().published().selectedLaserTrailStyle, LaserTrailStyle::comet);
        EXPECT_EQ(t.receiver().laserOverlay().laserTrail().style, LaserTrailStyle::comet);
        EXPECT_EQ(t.defaults.string(kLaserTrailStyleDefaultsKey).valueOr(""), "COMET");
    };
    const auto catOn = [](ReceiverHarness& t) {
        EXPECT_TRUE(t.receiver().published().isCatwhirlEnabled);
        EXPECT_TRUE(t.receiver().laserOverlay().catwhirl().isEnabled);
        EXPECT_TRUE(t.defaults.boolean(kCatwhirlEnabledDefaultsKey).valueOr(false));
    };
    // Trails and the cat on, a trail and a cat on stage, before the case turns them off.
    const auto everythingOn = [](ReceiverHarness& t) {
        // The second argument is false in both calls, so that no demonstration is already running
        // when the case checks for one.
        t.receiver().setLaserTrailsEnabled(true, false);
        t.receiver().setCatwhirlEnabled(true, false);
        LaserTrailController& trail = t.receiver().laserOverlay().laserTrail();
        // The trail and the cat are put in by hand, so that a later check for an empty stage
        // proves something was removed. The assertions end just this function on failure, not the
        // test around it.
        trail.lastPoint = Point{100, 100};
        trail.samples.push_back(LaserTrailSample{100, 100, 0});
        ASSERT_TRUE(trail.hasVisibleTrail());
        CatwhirlCatController& cat = t.receiver().laserOverlay().catwhirl();
        cat.activeCat = cat.createVisitingCat(true);
        ASSERT_TRUE(cat.hasVisibleEntities());
    };
    const auto nothing = [](ReceiverHarness&) {};
    // Turns a packet text into a change. The lambda keeps the bare pointer, which is fine for the
    // string literals used here as they live as long as the program.
    const auto line = [](const char* text) {
        return [text](Receiver& r) { r.handleIncomingWatchPacket(text, kPhoneChannel); };
    };
    // Most settings appear twice, once from the menu with a demonstration and once from a
    // controller line without one. Turning something off shows no demonstration even when the menu
    // asks for it.
    const std::vector<Case> cases = {
        {"menu colour",
         nothing,
         [](Receiver& r) { r.setLaserColor(LaserColorPreset::emeraldGreen, true); },
         {kColorKey},
         "Laser Color: Emerald Green",
         true,
         colourIsGreen},
        {"controller colour",
         nothing,
         line("LASER:COLOR:GREEN"),
         {kColorKey},
         "Laser Color: Emerald Green",
         false,
         colourIsGreen},
        {"menu trails on",
         nothing,
         [](Receiver& r) { r.setLaserTrailsEnabled(true, true); },
         {kTrailsKey},
         "Laser Trails: On (\u26A1 Laser Etch)",
         true,
         trailsOn},
        {"controller trails on",
         nothing,
         line("LASER:TRAILS:ON"),
         {kTrailsKey},
         "Laser Trails: On (\u26A1 Laser Etch)",
         false,
         trailsOn},
        {"menu trails off",
         everythingOn,
         [](Receiver& r) { r.setLaserTrailsEnabled(false, true); },
         {kTrailsKey},
         "Laser Trails: Off",
         false,
         [](ReceiverHarness& t) {
             EXPECT_FALSE(t.receiver().published().isLaserTrailsEnabled);
             EXPECT_FALSE(t.receiver().laserOverlay().laserTrail().isEnabled);
             EXPECT_FALSE(t.receiver().laserOverlay().laserTrail().hasVisibleTrail());
             // The fallback is true here, so a value that was not stored fails the check instead
             // of passing for "off".
             EXPECT_FALSE(t.defaults.boolean(kLaserTrailsEnabledDefaultsKey).valueOr(true));
         }},
        {"menu style while trails are off",
         nothing,
         [](Receiver& r) { r.setLaserTrailStyle(LaserTrailStyle::comet, true); },
         {kStyleKey, kTrailsKey},
         "Trail Style: \u2604\uFE0F Comet Ribbon",
         true,
         [cometTrailsOn](ReceiverHarness& t) {
             cometTrailsOn(t);
             // The demonstration runs with the trails already on: its first point is on the trail.
             EXPECT_TRUE(t.receiver().laserOverlay().laserTrail().hasVisibleTrail());
         }},
        {"controller style while trails are off",
         nothing,
         line("LASER:TRAIL_STYLE:COMET"),
         {kStyleKey, kTrailsKey},
         "Trail Style: \u2604\uFE0F Comet Ribbon",
         false,
         cometTrailsOn},
        {"controller style while trails are on",
         everythingOn,
         line("LASER:TRAIL_STYLE:COMET"),
         {kStyleKey},
         "Trail Style: \u2604\uFE0F Comet Ribbon",
         false,
         [cometTrailsOn](ReceiverHarness& t) {
             // The trails were on already, so the style key is the single write. The point laid
             // down beforehand must be gone, since a change of style clears the trail.
             cometTrailsOn(t);
             EXPECT_FALSE(t.receiver().laserOverlay().laserTrail().hasVisibleTrail());
         }},
        {"menu cat on",
         nothing,
         [](Receiver& r) { r.setCatwhirlEnabled(true, true); },
         {kCatKey},
         "Catwhirl Mode: On",
         true,
         catOn},
        {"controller cat on",
         nothing,
         line("LASER:CATWHIRL:1"),
         {kCatKey},
         "Catwhirl Mode: On",
         false,
         catOn},
        {"menu cat off",
         everythingOn,
         [](Receiver& r) { r.setCatwhirlEnabled(false, true); },
         {kCatKey},
         "Catwhirl Mode: Off",
         false,
         [](ReceiverHarness& t) {
             EXPECT_FALSE(t.receiver().published().isCatwhirlEnabled);
             EXPECT_FALSE(t.receiver().laserOverlay().catwhirl().isEnabled);
             // Switching the mode off also takes the visiting cat off the stage at once, without
             // waiting for the queue.
             EXPECT_FALSE(t.receiver().laserOverlay().catwhirl().hasVisibleEntities());
             EXPECT_FALSE(t.defaults.boolean(kCatwhirlEnabledDefaultsKey).valueOr(true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps stored settings and a running demonstration from
        // leaking into the next one.
        ReceiverHarness fresh;
        MacBluetoothReceiver& target = fresh.start();
        c.setUp(fresh);
        fresh.log.clear();
        c.change(target);
        EXPECT_EQ(settingsWrites(fresh.log), c.writes);
        EXPECT_EQ(target.published().lastAction, c.lastAction);
        EXPECT_EQ(target.laserOverlay().isShowingColorPreview, c.demonstration);
        c.check(fresh);
    }
}

TEST_F(LaserSettingsTest, DemonstrationsRunTheirLengthWithTheNewSettingInForce) {
    struct Case {
        const char* name;
        std::function<void(MacBluetoothReceiver&)> change;
        // The full length of the demonstration in seconds, counted from the change.
        double seconds;
    };
    const std::vector<Case> cases = {
        {"trails", [](MacBluetoothReceiver& r) { r.setLaserTrailsEnabled(true, true); }, 1.9},
        {"trail style", [](MacBluetoothReceiver& r) { r.setLaserTrailStyle(LaserTrailStyle::burn, true); },
         1.9},
        {"cat", [](MacBluetoothReceiver& r) { r.setCatwhirlEnabled(true, true); }, 2.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness fresh;
        MacBluetoothReceiver& target = fresh.start();
        c.change(target);
        EXPECT_TRUE(target.laserOverlay().state().isActive);
        // The end is pinned to a window of 0.1 seconds: for 1.9 the preview must still show at
        // 1.85 and be over at 1.95, and for 2.4 the two moments are 2.35 and 2.45.
        fresh.queue.advance(c.seconds - 0.05);
        EXPECT_TRUE(target.laserOverlay().isShowingColorPreview);
        fresh.queue.advance(0.1);
        EXPECT_FALSE(target.laserOverlay().isShowingColorPreview);
        // The demonstration made the overlay active, so its end has to make it inactive again and
        // not just drop the preview flag.
        EXPECT_FALSE(target.laserOverlay().state().isActive);
    }
}

TEST_F(LaserSettingsTest, ChoosingTheSameStyleAgainClearsTheTrailAndWritesAgain) {
    // The first choice also turns the trails on. That leaves the style key as the single write of
    // the second choice.
    receiver.setLaserTrailStyle(LaserTrailStyle::burn, false);
    overlay.laserTrail().samples.push_back(LaserTrailSample{200, 300, 0});
    h.log.clear();
    // Choosing the current style is not skipped as "no change": the trail is cleared, the key is
    // stored and the action is reported again.
    receiver.setLaserTrailStyle(LaserTrailStyle::burn, false);
    EXPECT_FALSE(overlay.laserTrail().hasVisibleTrail());
    EXPECT_EQ(settingsWrites(h.log), std::vector<std::string>{kStyleKey});
    EXPECT_EQ(receiver.published().lastAction, "Trail Style: \U0001F525 Thermal Burn");
}

TEST_F(LaserSettingsTest, ADisabledReceiverStoresAndReportsWithoutADemonstration) {
    receiver.setReceiverEnabled(false);
    // The order matters for the count of writes below. Trails are turned on before the style is
    // chosen, so the style writes one key; the other way round it would write the trails key as
    // well.
    const std::vector<std::function<void()>> changes = {
        [&] { receiver.setLaserColor(LaserColorPreset::magenta, true); },
        [&] { receiver.setLaserTrailsEnabled(true, true); },
        [&] { receiver.setLaserTrailStyle(LaserTrailStyle::plasma, true); },
        [&] { receiver.setCatwhirlEnabled(true, true); },
    };
    // Matched with the changes by index, so both lists have to be kept in the same order.
    const std::vector<const char*> reports = {"Laser Color: Magenta", "Laser Trails: On (\u26A1 Laser Etch)",
                                              "Trail Style: \U0001F329 Electric Plasma", "Catwhirl Mode: On"};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(reports[i]);
        h.log.clear();
        changes[i]();
        EXPECT_EQ(settingsWrites(h.log).size(), 1u);
        EXPECT_EQ(receiver.published().lastAction, reports[i]);
        // All four changes ask for a demonstration, but while the receiver is disabled the overlay
        // must stay dark.
        EXPECT_FALSE(overlay.isShowingColorPreview);
        EXPECT_FALSE(overlay.state().isActive);
    }
    EXPECT_EQ(h.defaults.string(kLaserColorPresetDefaultsKey).valueOr(""), "MAGENTA");
    EXPECT_EQ(h.defaults.string(kLaserTrailStyleDefaultsKey).valueOr(""), "PLASMA");
}

TEST_F(LaserSettingsTest, WithAMenuOpenTheReportShowsAtOnce) {
    h.menus.open(1);
    // Makes sure that the receiver really takes the menu as open, as the checks below would pass
    // without one too.
    ASSERT_TRUE(receiver.isBrowsingMenuBarMenu());
    receiver.setLaserColor(LaserColorPreset::signalOrange, true);
    EXPECT_EQ(receiver.published().lastAction, "Laser Color: Signal Orange");
    EXPECT_EQ(receiver.published().selectedLaserColor, LaserColorPreset::signalOrange);
}

// Stands outside the fixture because the names must be in the store before start(), and the
// fixture starts its receiver while it is being built.
TEST(LaserSettingsStartUpTest, UnknownStoredNamesLoadTheDefaultsAndAreNotRewritten) {
    ReceiverHarness h;
    h.defaults.setString(kLaserColorPresetDefaultsKey, "BLUE");
    h.defaults.setString(kLaserTrailStyleDefaultsKey, "SPARKLE");
    // Drops the two writes made by the test itself, so that those left in the log come from
    // start-up.
    h.log.clear();
    MacBluetoothReceiver& receiver = h.start();
    EXPECT_EQ(receiver.published().selectedLaserColor, LaserColorPreset::classicRed);
    EXPECT_EQ(receiver.published().selectedLaserTrailStyle, LaserTrailStyle::etch);
    EXPECT_EQ(receiver.laserOverlay().state().colorPreset, LaserColorPreset::classicRed);
    EXPECT_EQ(receiver.laserOverlay().laserTrail().style, LaserTrailStyle::etch);
    // Start-up may write other keys; just the colour and the style must be left alone.
    for (const std::string& key : settingsWrites(h.log)) {
        EXPECT_NE(key, kColorKey);
        EXPECT_NE(key, kStyleKey);
    }
    // The fallback applies in memory, and the unknown names stay in the store as they were.
    EXPECT_EQ(h.defaults.string(kLaserColorPresetDefaultsKey).valueOr(""), "BLUE");
    EXPECT_EQ(h.defaults.string(kLaserTrailStyleDefaultsKey).valueOr(""), "SPARKLE");
}

}  // namespace
}  // namespace zovovazi::testing
