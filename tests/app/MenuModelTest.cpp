/*
 * Tests the menu in two stages: what rows a snapshot of the receiver's state turns into, and what
 * those rows do when chosen. The model tests change a plain MenuSnapshot, pass it to buildMenu and
 * look rows up by id in the returned tree, so they need no receiver. The later tests start a
 * receiver on the harness, take the snapshot from it with menuSnapshotOf and hand the chosen row's
 * command to performMenuCommand. The effects are then read back from the receiver, the approval
 * store, the recorded desktop links or a termination counter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/MenuCommands.h"
#include "app/MenuModel.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

// Both permissions granted, no denial, not on a disk image, no devices.
MenuSnapshot baseSnapshot() {
    MenuSnapshot snapshot;
    // Both permissions are set because a missing one adds a row of its own. Fields not set here
    // keep the defaults of MenuSnapshot, and several expectations below rest on those, such as the
    // receiver being enabled.
    snapshot.published.hasAccessibilityPermission = true;
    snapshot.published.hasScreenRecordingPermission = true;
    snapshot.marketingVersion = "1.0.1";
    snapshot.hostDisplayName = "Studio-Mac";
    snapshot.websiteHost = "zovovazi.net";
    return snapshot;
}

// Searches depth first, testing a row before its children, so rows inside sub-menus are found by
// id alone. If an id occurred twice, the first in menu order would win. The result points into the
// given vector, which therefore has to outlive it; callers keep the built menu in a local variable
// for that reason. An absent id gives nullptr.
const MenuItem* findItem(const std::vector<MenuItem>& items, const std::string& id) {
    for (const MenuItem& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (const MenuItem* inner = findItem(item.children, id)) {
            return inner;
        }
    }
    return nullptr;
}

// Lists one level only. Children are left out, so the root and each sub-menu are compared
// separately.
std::vector<std::string> idsOf(const std::vector<MenuItem>& items) {
    std::vector<std::string> ids;
    for (const MenuItem& item : items) {
        ids.push_back(item.id);
    }
    return ids;
}

// The root rows in order with the first one after "separator.permissions" spliced in where given.
std::vector<std::string> rootIds(std::vector<std::string> afterEnable,
                                 std::vector<std::string> permissionRows) {
    std::vector<std::string> ids = {"title", "computer", "status", "receiverEnabled"};
    // These rows go between the enable toggle and the permissions separator. With both arguments
    // empty the list has 20 ids: 4 above, the separator and 15 below. The mounted volume case adds
    // its separator and its move row here and so expects 22.
    ids.insert(ids.end(), afterEnable.begin(), afterEnable.end());
    ids.push_back("separator.permissions");
    ids.insert(ids.end(), permissionRows.begin(), permissionRows.end());
    for (const char* id : {"privacy", "activeApp", "screenMirror", "slide", "separator.mode", "keystrokeMode",
                           "laserOptions", "launchAtLogin", "devices", "separator.lastAction", "lastAction",
                           "separator.update", "update", "website", "quit"}) {
        ids.emplace_back(id);
    }
    return ids;
}

// Each case changes one snapshot and names only the rows that the change concerns, so a failure
// points at the state that caused it.
TEST(MenuModelTest, RowsFollowTheStateTheyAreShownFor) {
    // An optional left at nullopt is not compared at all. That differs from MenuCommand{}, used
    // for the installing rows, which demands that the row carry exactly the default command.
    struct Expected {
        std::string id;
        std::string text;
        std::optional<bool> enabled = std::nullopt;
        std::optional<MenuCommand> command = std::nullopt;
    };
    // An empty rootIds skips the comparison of the row order. The helper rootIds never returns an
    // empty list, so a case that calls it always has its order checked.
    struct Case {
        const char* name;
        std::function<void(MenuSnapshot&)> change;
        std::vector<std::string> rootIds;
        std::vector<Expected> rows;
    };
    const std::vector<Case> cases = {
        {"granted",
         [](MenuSnapshot&) {},
         rootIds({}, {}),
         {{"title", "Zovovazi Watch & iPhone Receiver (v1.0.1)", false},
          {"computer", "Computer: Studio-Mac", false},
          {"status", "Starting Bluetooth...", false},
          {"activeApp", "Active App: Presentation", false},
          {"screenMirror", "Screen Mirror: Initializing...", false},
          {"lastAction", "Last Action: None", false},
          {"website", "\U0001F310 zovovazi.net", true, menu_command::OpenURL{"https://zovovazi.net"}},
          {"quit", "Quit Zovovazi Receiver", true, menu_command::Quit{}}}},
        {"no accessibility",
         [](MenuSnapshot& s) { s.published.hasAccessibilityPermission = false; },
         rootIds({}, {"grantAccessibility"}),
         {{"grantAccessibility", "\u26A0\uFE0F Grant Keystroke Permission...", true,
           menu_command::OpenAccessibilitySettings{}}}},
        {"no screen recording",
         [](MenuSnapshot& s) { s.published.hasScreenRecordingPermission = false; },
         rootIds({}, {"grantScreenCapture"}),
         {{"grantScreenCapture", "\U0001F5A5 Grant Screen Capture (for iPhone Slide View)...", true,
           menu_command::OpenScreenRecordingSettings{}}}},
        {"automation denied",
         [](MenuSnapshot& s) { s.published.automationDeniedAppName = "Keynote"; },
         rootIds({}, {"allowAutomation"}),
         {{"allowAutomation", "\u26A0\uFE0F Allow Keynote Notes Access...", true,
           menu_command::OpenAutomationSettings{}}}},
        {"everything missing",
         [](MenuSnapshot& s) {
             // With all three states set at once, the case proves the order of the rows:
             // accessibility, screen capture, then automation. It lists no row texts because the
             // single cases above cover them.
             s.published.hasAccessibilityPermission = false;
             s.published.hasScreenRecordingPermission = false;
             s.published.automationDeniedAppName = "Keynote";
         },
         rootIds({}, {"grantAccessibility", "grantScreenCapture", "allowAutomation"}),
         {}},
        {"mounted volume",
         [](MenuSnapshot& s) { s.runsFromMountedVolume = true; },
         rootIds({"separator.move", "moveToApplications"}, {}),
         {{"moveToApplications", "\U0001F4E6 Move ZovovaziMac to Applications & Relaunch...", true,
           menu_command::InstallToApplicationsAndRelaunch{}}}},
        {"slide without total",
         [](MenuSnapshot& s) { s.published.currentSlide = 3; },
         {},
         {{"slide", "Slide: 3", false}}},
        {"slide 4 of 5",
         [](MenuSnapshot& s) {
             // One below the total is the nearest value that must not be marked as the last slide.
             // This row and the two after it leave enabled and command unchecked or check the text
             // alone.
             s.published.currentSlide = 4;
             s.published.totalSlides = 5;
         },
         {},
         {{"slide", "Slide: 4 of 5"}}},
        {"slide 5 of 5",
         [](MenuSnapshot& s) {
             s.published.currentSlide = 5;
             s.published.totalSlides = 5;
         },
         {},
         {{"slide", "Slide: 5 of 5 (Last Slide)"}}},
        {"slide 6 of 5",
         [](MenuSnapshot& s) {
             // A current slide beyond the total still counts as the last one and is shown as it
             // stands, not cut down to 5.
             s.published.currentSlide = 6;
             s.published.totalSlides = 5;
         },
         {},
         {{"slide", "Slide: 6 of 5 (Last Slide)"}}},
        {"no update",
         [](MenuSnapshot&) {},
         {},
         {{"update", "\U0001F504 Check for Updates...", true, menu_command::CheckForUpdates{}}}},
        {"update available",
         [](MenuSnapshot& s) { s.published.availableUpdateVersion = "2.1"; },
         {},
         {{"update", "\u2B06 Update Available (v2.1)", true, menu_command::InstallPendingUpdate{}}}},
        {"installing without a version",
         [](MenuSnapshot& s) { s.published.isInstallingUpdate = true; },
         {},
         {{"update", "\u23F3 Installing Update (v)...", false, MenuCommand{}}}},
        {"installing a version",
         [](MenuSnapshot& s) {
             // Both fields are set to show which one wins: the row reports the installation and is
             // disabled, where the version alone would have made it an offer to install.
             s.published.isInstallingUpdate = true;
             s.published.availableUpdateVersion = "2.1";
         },
         {},
         {{"update", "\u23F3 Installing Update (v2.1)...", false, MenuCommand{}}}},
        {"receiver enabled",
         [](MenuSnapshot&) {},
         {},
         {{"receiverEnabled", "\U0001F7E2 Receiver Enabled (Listening)", true,
           menu_command::SetReceiverEnabled{false}}}},
        {"receiver disabled",
         [](MenuSnapshot& s) { s.published.isReceiverEnabled = false; },
         {},
         {{"receiverEnabled", "\u23F8 Receiver Disabled (Paused)", true,
           menu_command::SetReceiverEnabled{true}}}},
        {"login off",
         [](MenuSnapshot&) {},
         {},
         {{"launchAtLogin", "Launch Zovovazi at Login", true, menu_command::SetLaunchAtLogin{true}}}},
        {"login on",
         [](MenuSnapshot& s) { s.published.launchAtLogin = true; },
         {},
         {{"launchAtLogin", "Launch Zovovazi at Login", true, menu_command::SetLaunchAtLogin{false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh snapshot for each case keeps one case's change from leaking into the next.
        MenuSnapshot snapshot = baseSnapshot();
        c.change(snapshot);
        const std::vector<MenuItem> items = buildMenu(snapshot);
        if (!c.rootIds.empty()) {
            EXPECT_EQ(idsOf(items), c.rootIds);
        }
        for (const Expected& row : c.rows) {
            SCOPED_TRACE(row.id);
            const MenuItem* item = findItem(items, row.id);
            // Stops the whole test, not just this case, because the lines below read through the
            // pointer.
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text, row.text);
            if (row.enabled) {
                EXPECT_EQ(item->enabled, *row.enabled);
            }
            if (row.command) {
                EXPECT_EQ(item->command, *row.command);
            }
        }
    }
}

// A toggle's command carries the value to set, not a request to flip. A checked launchAtLogin
// therefore holds SetLaunchAtLogin{false}, and an unchecked catwhirl holds
// SetCatwhirlEnabled{true}.
TEST(MenuModelTest, TogglesShowTheirValueAndCarryTheOther) {
    MenuSnapshot snapshot = baseSnapshot();
    // Only two of the four toggles are set here. The enabled receiver and the switched-off
    // catwhirl come from the snapshot's defaults.
    snapshot.published.isLaserTrailsEnabled = true;
    snapshot.published.launchAtLogin = true;
    const std::vector<MenuItem> items = buildMenu(snapshot);
    struct Case {
        const char* id;
        bool checked;
        MenuCommand command;
    };
    for (const Case& c : {Case{"receiverEnabled", true, menu_command::SetReceiverEnabled{false}},
                          Case{"laserTrails", true, menu_command::SetLaserTrailsEnabled{false}},
                          Case{"catwhirl", false, menu_command::SetCatwhirlEnabled{true}},
                          Case{"launchAtLogin", true, menu_command::SetLaunchAtLogin{false}}}) {
        SCOPED_TRACE(c.id);
        const MenuItem* item = findItem(items, c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, MenuItemKind::toggle);
        EXPECT_EQ(item->checked, c.checked);
        EXPECT_EQ(item->command, c.command);
    }
}

TEST(MenuModelTest, PickersListEveryCaseInOrderWithTheSelectedOneChecked) {
    // No selection here is the first row of its picker, so a picker that simply checked its first
    // row would fail.
    MenuSnapshot snapshot = baseSnapshot();
    snapshot.published.selectedMode = MacPresentationMode::pdfAndDocs;
    snapshot.published.selectedLaserColor = LaserColorPreset::electricCyan;
    snapshot.published.selectedLaserTrailStyle = LaserTrailStyle::comet;
    const std::vector<MenuItem> items = buildMenu(snapshot);
    // checked is a zero-based index into texts: Electric Cyan is the fourth colour, so its case
    // has 3.
    struct Case {
        const char* picker;
        std::vector<std::string> texts;
        std::size_t checked;
        MenuCommand checkedCommand;
    };
    const std::vector<Case> cases = {
        {"keystrokeMode",
         {"Standard Slides (\u2192 / \u2190 / B)", "PDF & Docs (PageDown / PageUp)",
          "Web Slides (Space / Shift+Space)"},
         1,
         menu_command::SelectMode{MacPresentationMode::pdfAndDocs}},
        {"laserColor",
         {"Classic Red", "Signal Orange", "Emerald Green", "Electric Cyan", "Gold Yellow", "Magenta"},
         3,
         menu_command::SetLaserColor{LaserColorPreset::electricCyan}},
        {"trailStyle",
         {"Laser Etch", "Thermal Burn", "Sparkle Particles", "Comet Ribbon", "Electric Plasma"},
         3,
         menu_command::SetLaserTrailStyle{LaserTrailStyle::comet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picker);
        const MenuItem* picker = findItem(items, c.picker);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->kind, MenuItemKind::subMenu);
        // The sizes must match before the loop, which indexes the children by position in texts.
        ASSERT_EQ(picker->children.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            const MenuItem& row = picker->children[i];
            EXPECT_EQ(row.kind, MenuItemKind::pickerRow);
            EXPECT_EQ(row.text, c.texts[i]);
            // Compared for every row, so the test fails both when the selected row is unchecked
            // and when a second row is checked.
            EXPECT_EQ(row.checked, i == c.checked) << i;
        }
        EXPECT_EQ(picker->children[c.checked].command, c.checkedCommand);
    }
}

// The two picker rows show the icon of the current selection, while the rows inside them each show
// their own. Gold Yellow is selected here, yet the row for orange keeps the orange swatch.
TEST(MenuModelTest, LaserOptionsCarryTheirIcons) {
    MenuSnapshot snapshot = baseSnapshot();
    snapshot.published.selectedLaserColor = LaserColorPreset::goldYellow;
    snapshot.published.selectedLaserTrailStyle = LaserTrailStyle::plasma;
    const std::vector<MenuItem> items = buildMenu(snapshot);
    const MenuItem* options = findItem(items, "laserOptions");
    ASSERT_NE(options, nullptr);
    // Fixes the order inside the sub-menu, including its two separators, which have ids like any
    // other row.
    EXPECT_EQ(idsOf(options->children),
              (std::vector<std::string>{"laserColor", "laserOptions.separator.trails", "laserTrails",
                                        "trailStyle", "laserOptions.separator.catwhirl", "catwhirl"}));
    EXPECT_EQ(findItem(items, "laserColor")->icon, MenuIcon(LaserColorPreset::goldYellow));
    EXPECT_EQ(findItem(items, "trailStyle")->icon, MenuIcon(LaserTrailStyle::plasma));
    EXPECT_EQ(findItem(items, "laserTrails")->icon, MenuIcon(MenuEmojiIcon::sparkles));
    EXPECT_EQ(findItem(items, "catwhirl")->icon, MenuIcon(MenuEmojiIcon::cat));
    // Colour and trail rows are identified by the raw value of their case, here ORANGE for
    // signalOrange. The keystroke rows differ: they are numbered, as in keystrokeMode.2 further
    // down.
    EXPECT_EQ(findItem(items, "laserColor.ORANGE")->icon, MenuIcon(LaserColorPreset::signalOrange));
    EXPECT_EQ(findItem(items, "trailStyle.BURN")->icon, MenuIcon(LaserTrailStyle::burn));
    // A row outside the laser options stands for those without a picture: its icon has to equal an
    // empty MenuIcon.
    EXPECT_EQ(findItem(items, "launchAtLogin")->icon, MenuIcon());
}

TEST(MenuModelTest, DeviceListRowsAndCount) {
    struct Case {
        std::vector<MacManagedDeviceItem> devices;
        std::string title;
        std::vector<std::string> ids;
        std::vector<std::string> texts;
    };
    // With no devices there is a single placeholder row and nothing to clear. Two devices give
    // four rows: one for each device in the given order, a separator with empty text, and the row
    // that clears them all. The title counts devices, not rows, so it says 2.
    const std::vector<Case> cases = {
        {{}, "Trusted & Blocked Devices (0)", {"devices.empty"}, {"No saved or blocked devices yet"}},
        {{{"watch-1", "Ada's Watch", "\u2713 Always Trusted: Ada's Watch"},
          {"phone-2", "Pixel", "\U0001F6AB Blocked (59m): Pixel"}},
         "Trusted & Blocked Devices (2)",
         {"device.watch-1", "device.phone-2", "devices.separator", "devices.clearAll"},
         {"\u2713 Always Trusted: Ada's Watch \u2014 Click to Remove",
          "\U0001F6AB Blocked (59m): Pixel \u2014 Click to Remove", "", "Clear All Saved & Blocked Devices"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MenuSnapshot snapshot = baseSnapshot();
        snapshot.managedDevices = c.devices;
        const std::vector<MenuItem> items = buildMenu(snapshot);
        const MenuItem* devices = findItem(items, "devices");
        ASSERT_NE(devices, nullptr);
        EXPECT_EQ(devices->text, c.title);
        EXPECT_EQ(idsOf(devices->children), c.ids);
        // Bounded by both sizes because the id comparison above does not stop the test: with a row
        // missing, the loop would otherwise read past the children.
        for (std::size_t i = 0; i < c.texts.size() && i < devices->children.size(); ++i) {
            EXPECT_EQ(devices->children[i].text, c.texts[i]);
        }
    }
    MenuSnapshot snapshot = baseSnapshot();
    // Reuses the case with two devices to check what its rows carry besides their text.
    snapshot.managedDevices = cases[1].devices;
    const std::vector<MenuItem> items = buildMenu(snapshot);
    // The command holds the device's own id, phone-2, without the device. prefix that makes up the
    // row id, together with the plain name.
    EXPECT_EQ(findItem(items, "device.phone-2")->command,
              MenuCommand(menu_command::RevokeDeviceRule{"phone-2", "Pixel"}));
    // Device rows are marked dynamic; the clearing row beside them and the title row at the root
    // are not.
    EXPECT_TRUE(findItem(items, "device.phone-2")->dynamic);
    EXPECT_EQ(findItem(items, "devices.clearAll")->command,
              MenuCommand(menu_command::RevokeAllDeviceRules{}));
    EXPECT_FALSE(findItem(items, "devices.clearAll")->dynamic);
    EXPECT_FALSE(buildMenu(baseSnapshot()).front().dynamic);
}

// Runs through a real receiver instead of a hand-made snapshot, so it also covers how
// menuSnapshotOf derives the mounted volume state from the running bundle.
TEST(MenuModelTest, TheMoveRowShowsExactlyWhileTheBundleRunsFromAMountedVolume) {
    const struct {
        const char* name;
        std::optional<RunningBundleLocation> running;
        bool offered;
    } cases[] = {
        {"no bundle", std::nullopt, false},
        {"bundle in a home folder", RunningBundleLocation{"/home/u/Downloads/ZovovaziMac.app", false}, false},
        {"bundle on a stick", RunningBundleLocation{"/media/u/STICK/ZovovaziMac.app", true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness h;
        // Set before the receiver is started, so that it starts with this bundle in place. Each
        // case has its own harness for the same reason.
        h.runningBundle = c.running;
        MacBluetoothReceiver& receiver = h.startPoweredOn();
        const std::vector<MenuItem> items = buildMenu(menuSnapshotOf(receiver, "1.0.1"));
        // The separator and the row have to come and go together, or the menu would show a stray
        // line.
        EXPECT_EQ(findItem(items, "separator.move") != nullptr, c.offered);
        const MenuItem* move = findItem(items, "moveToApplications");
        ASSERT_EQ(move != nullptr, c.offered);
        // The cases without an offer end here: absence was what they had to show, and there is no
        // command to perform.
        if (move == nullptr) {
            continue;
        }
        // The row calls the move, which reports here that the harness's files refuse the copy.
        performMenuCommand(move->command, MenuCommandTarget{receiver, h.desktopLinks, "", [] {}});
        EXPECT_EQ(receiver.published().lastAction, "Move to /Applications failed: Function not implemented");
        // A failed move has to leave the application running, since no relaunched copy would take
        // its place.
        EXPECT_EQ(h.terminateCount, 0);
    }
}

// The commands of the rows, performed on a receiver.
class MenuCommandTest : public ::testing::Test {
  public:
    // Passed to the target in choose and expected back as the revealed path in the privacy.reveal
    // case.
    static constexpr const char* kExecutable = "/opt/zovovazi/bin/zovovazi-receiver";

    ReceiverHarness h;
    // Declared after h because members are initialised in order and this one is started from the
    // harness.
    MacBluetoothReceiver& receiver = h.startPoweredOn();
    int terminations = 0;

    // Acts as a click would: it builds the menu from the receiver's present state, finds the row,
    // performs its command and then runs the queued work. Building afresh each time matters, since
    // a toggle's command depends on the value at that moment.
    void choose(const std::string& id) {
        const std::vector<MenuItem> items = buildMenu(menuSnapshotOf(receiver, "1.0.1"));
        const MenuItem* item = findItem(items, id);
        // Leaves only this helper, not the calling test, so after a missing row the caller's own
        // checks still run and may report further failures.
        ASSERT_NE(item, nullptr) << id;
        performMenuCommand(item->command, MenuCommandTarget{receiver, h.desktopLinks, kExecutable,
                                                            [this] { ++terminations; }});
        // Drains the work that the command has put on the queue, so the caller sees its results
        // and not a state halfway.
        h.queue.runUntilIdle();
    }

    // Keeps the store's order, which the comparisons below rely on.
    std::vector<std::string> deviceIds() const {
        std::vector<std::string> ids;
        for (const MacManagedDeviceItem& item : receiver.approvalStore().managedDevices()) {
            ids.push_back(item.id);
        }
        return ids;
    }
};

// One receiver serves all the rows, and the loop restores its state before each choice, so the
// cases do not depend on their order.
TEST_F(MenuCommandTest, RowsActOnTheReceiverAndTheDesktop) {
    struct Case {
        const char* row;
        std::function<void(MenuCommandTest&)> check;
    };
    const std::vector<Case> cases = {
        {"receiverEnabled",
         [](MenuCommandTest& t) {
             EXPECT_FALSE(t.receiver.published().isReceiverEnabled);
             EXPECT_EQ(t.receiver.published().lastAction, "Receiver Disabled");
         }},
        {"keystrokeMode.2",
         [](MenuCommandTest& t) {
             // The index in keystrokeMode.2 counts from zero, so it means the third mode. The loop
             // has just selected standardSlides, so this value can only come from the row.
             EXPECT_EQ(t.receiver.published().selectedMode, MacPresentationMode::spacebarMode);
         }},
        {"device.watch-1",
         [](MenuCommandTest& t) {
             // Only the rule of the chosen device may go; the blocked phone has to stay.
             EXPECT_EQ(t.deviceIds(), std::vector<std::string>{"phone-2"});
             EXPECT_EQ(t.receiver.published().lastAction, "Removed rule for Ada's Watch");
         }},
        {"devices.clearAll",
         [](MenuCommandTest& t) {
             EXPECT_TRUE(t.deviceIds().empty());
             EXPECT_EQ(t.receiver.published().lastAction, "Cleared all device rules");
         }},
        {"website",
         [](MenuCommandTest& t) {
             EXPECT_EQ(t.h.desktopLinks.openedURLs,
                       std::vector<std::string>{"https://" + std::string(vendorWebsiteHost())});
         }},
        {"privacy.reveal",
         [](MenuCommandTest& t) {
             EXPECT_EQ(t.h.desktopLinks.revealedPaths, std::vector<std::string>{kExecutable});
         }},
        {"quit", [](MenuCommandTest& t) { EXPECT_EQ(t.terminations, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Clears what the desktop links recorded, since the website and reveal checks compare the
        // whole list and not just its last entry.
        h.desktopLinks.openedURLs.clear();
        h.desktopLinks.revealedPaths.clear();
        terminations = 0;
        // Undoes the receiverEnabled row, which leaves the receiver disabled for whatever comes
        // next.
        receiver.setReceiverEnabled(true);
        receiver.setSelectedMode(MacPresentationMode::standardSlides);
        // Puts back the rules that device.watch-1 and devices.clearAll remove. After the first of
        // these, phone-2 is still stored when watch-1 is added again.
        receiver.approvalStore().setDecisionDirect("watch-1", "Ada's Watch", MacApprovalUserChoice::always);
        receiver.approvalStore().setDecisionDirect("phone-2", "Pixel", MacApprovalUserChoice::noOneHour);
        // Confirms the starting point before the row is chosen, so that a list found shorter
        // afterwards is the work of that row. The same order is required however the previous case
        // left the store.
        ASSERT_EQ(deviceIds(), (std::vector<std::string>{"watch-1", "phone-2"}));
        choose(c.row);
        c.check(*this);
    }
}

}  // namespace
}  // namespace zovovazi::testing
