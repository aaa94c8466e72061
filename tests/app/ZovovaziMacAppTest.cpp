/*
 * Checks the symbol and menu rows of the tray app against a receiver that runs on the test
 * harness. Two plain tests cover the helpers that pick the symbol and prepare row texts; the
 * others build a whole app anew for each test. A state change goes in through the receiver or by
 * triggering a row, the harness queue runs until idle, and the rows are then read by their ids.
 * Menu updates arrive through that queue, so rows read before it has run may be out of date.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/TraySymbol.h"
#include "app/ZovovaziMacApp.h"
#include "app/qt/TrayMenu.h"
#include "platform/qt/QtMenuTracking.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

TEST(TraySymbolTest, FollowsEnabledAndReady) {
    struct Case {
        bool enabled;
        bool ready;
        const char* symbol;
    };
    // Readiness counts only while the receiver is enabled: both disabled cases give the slashed
    // symbol, whatever ready says.
    for (const Case& c :
         {Case{false, false, "applewatch.slash"}, Case{false, true, "applewatch.slash"},
          Case{true, true, "applewatch.radiowaves.left.and.right"}, Case{true, false, "applewatch"}}) {
        EXPECT_EQ(traySymbolName(c.enabled, c.ready), c.symbol);
    }
}

TEST(MenuActionTextTest, ShowsTheTextAsItIs) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Qt takes a single "&" in an action's text as the mark of a mnemonic and a tab as the start
    // of the shortcut column, so the first is doubled and the second becomes a space. Each line
    // break character turns into its own space, which is why "\r\n" leaves two.
    for (const Case& c : {Case{"Ada & Bob", "Ada && Bob"}, Case{"&&", "&&&&"}, Case{"Tab\tName", "Tab Name"},
                          Case{"Two\nLines\r\n", "Two Lines  "}, Case{"Sep\u2028Par\u2029", "Sep Par "},
                          Case{"Plain", "Plain"}}) {
        EXPECT_EQ(menuActionText(c.text), QString::fromUtf8(c.shown)) << c.text;
    }
}

class ZovovaziMacAppTest : public ::testing::Test {
  protected:
    // An executable in a bundle on a removable volume, so that the move row shows as well.
    static constexpr const char* kExecutable = "/media/u/STICK/ZovovaziMac.app/Contents/MacOS/zovovazi-receiver";

    // Members are built in the order they are declared, and the fixture relies on it: the harness
    // must exist before the lambda below changes it, and the lambda must have run before the app
    // is built from the harness's services.
    ReceiverHarness h;
    // Before the app starts: no Accessibility, and a computer name with an ampersand.
    bool configured = [this] {
        h.permissions.accessibilityTrusted = false;
        h.hostNetwork.name = "Studio & Lab";
        h.runningBundle = RunningBundleLocation{"/media/u/STICK/ZovovaziMac.app", true};
        // The value itself is not read; it gives the lambda a member to initialise, and so a place
        // between the harness and the app.
        return true;
    }();
    // Stands before the app because the app and its services both refer to it; members are
    // destroyed in reverse order, so it also outlives them.
    QtMenuTracking menuTracking;
    ZovovaziMacApp app{h.services(&menuTracking), menuTracking,
                       AppProcess{kExecutable}};

    // Gives null for an id that has no row, as a removed device shows below.
    QAction* row(const std::string& id) { return app.trayMenu().action(id); }
    // Dereferences the row unchecked, so a test that is unsure of an id must assert that the row
    // exists first.
    QString text(const std::string& id) { return row(id)->text(); }
    // The visible rows of a menu, by their texts (separators as "-").
    static QStringList visibleTexts(const QMenu& menu) {
        QStringList texts;
        for (const QAction* action : menu.actions()) {
            if (action->isVisible()) {
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            }
        }
        return texts;
    }
};

TEST_F(ZovovaziMacAppTest, IconAndStatusLineFollowTheReceiver) {
    // Nothing has run on the queue yet: the receiver starts enabled but not ready, hence the plain
    // symbol.
    EXPECT_EQ(app.symbolName(), "applewatch");
    EXPECT_EQ(text("status"), "Starting Bluetooth...");
    EXPECT_FALSE(row("status")->isEnabled());
    EXPECT_EQ(app.menu().actions().back(), row("quit"));
    EXPECT_EQ(text("quit"), "Quit Zovovazi Receiver");
    // Qt maps CTRL to the Command key on macOS, so this is the usual Quit shortcut there.
    EXPECT_EQ(row("quit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    app.receiver().setReceiverEnabled(false);
    h.queue.runUntilIdle();
    EXPECT_EQ(app.symbolName(), "applewatch.slash");
    EXPECT_EQ(text("status"), "Paused \u2014 Not Listening");
    EXPECT_EQ(text("receiverEnabled"), "\u23F8 Receiver Disabled (Paused)");
    EXPECT_FALSE(row("receiverEnabled")->isChecked());
}

TEST_F(ZovovaziMacAppTest, FixedTitlesAndStateTextsShowTheirAmpersands) {
    // The tab checks that device names pass through the same text preparation as fixed titles: it
    // comes out as a space in the device row below.
    app.receiver().approvalStore().setDecisionDirect("dev-1", "Ada & Bob\tWatch",
                                                     MacApprovalUserChoice::always);
    h.queue.runUntilIdle();
    struct Case {
        const char* id;
        const char* shown;
    };
    // Each "&&" is the stored text, which Qt draws as one ampersand. The count of 1 in the devices
    // row is the one decision stored above.
    for (const Case& c : {
             Case{"title", "Zovovazi Watch && iPhone Receiver (v1.0.1)"},
             Case{"computer", "Computer: Studio && Lab"},
             Case{"moveToApplications", "\U0001F4E6 Move ZovovaziMac to Applications && Relaunch..."},
             Case{"privacy", "Privacy && Permissions Settings"},
             Case{"keystrokeMode.1", "PDF && Docs (PageDown / PageUp)"},
             Case{"laserColor", "Laser && Pen Color"},
             Case{"devices", "Trusted && Blocked Devices (1)"},
             Case{"device.dev-1", "\u2713 Always Trusted: Ada && Bob Watch \u2014 Click to Remove"},
             Case{"devices.clearAll", "Clear All Saved && Blocked Devices"},
         }) {
        // Must be an assertion that ends the test: text() on a missing row would dereference null.
        ASSERT_NE(row(c.id), nullptr) << c.id;
        EXPECT_EQ(text(c.id), QString::fromUtf8(c.shown)) << c.id;
    }
    // The title of the submenu is checked apart from the text of the row that opens it.
    EXPECT_EQ(app.trayMenu().subMenu("privacy")->title(), "Privacy && Permissions Settings");
}

TEST_F(ZovovaziMacAppTest, RowsAreMadeOnceAndOnlyDeviceRowsComeAndGo) {
    MacBluetoothReceiver& receiver = app.receiver();
    QMenu& root = app.menu();
    const QStringList before = visibleTexts(root);
    // Visible from the start because the fixture took the Accessibility permission away.
    ASSERT_TRUE(before.contains(QString::fromUtf8("\u26A0\uFE0F Grant Keystroke Permission...")));
    // These pointers are compared again later; equal pointers prove that the rows were updated in
    // place and not rebuilt.
    QAction* grant = row("grantAccessibility");
    QAction* status = row("status");

    // The permission row hides and comes back in its place, as the same action.
    receiver.setAccessibilityPermission(true, true);
    h.queue.runUntilIdle();
    EXPECT_FALSE(grant->isVisible());
    EXPECT_EQ(visibleTexts(root).size(), before.size() - 1);
    receiver.setAccessibilityPermission(false, true);
    h.queue.runUntilIdle();
    EXPECT_EQ(row("grantAccessibility"), grant);
    EXPECT_EQ(visibleTexts(root), before);

    // Devices come and go; the rows around them stay.
    QMenu& devices = *app.trayMenu().subMenu("devices");
    EXPECT_EQ(visibleTexts(devices), QStringList{"No saved or blocked devices yet"});
    // Stored with Bea first but expected with Ada first, so the rows do not follow the order of
    // storing. Ids and names sort alike here, so the test does not tell which of them decides.
    receiver.approvalStore().setDecisionDirect("b-phone", "Bea", MacApprovalUserChoice::always);
    receiver.approvalStore().setDecisionDirect("a-watch", "Ada", MacApprovalUserChoice::always);
    h.queue.runUntilIdle();
    const QString ada = QString::fromUtf8("\u2713 Always Trusted: Ada \u2014 Click to Remove");
    const QString bea = QString::fromUtf8("\u2713 Always Trusted: Bea \u2014 Click to Remove");
    EXPECT_EQ(visibleTexts(devices), (QStringList{ada, bea, "-", "Clear All Saved && Blocked Devices"}));
    // Taken while the row is visible, to show at the end that clearing the list hides this action
    // and does not delete it.
    QAction* clearAll = row("devices.clearAll");

    receiver.revokeDeviceRule("a-watch", "Ada");
    h.queue.runUntilIdle();
    EXPECT_EQ(row("device.a-watch"), nullptr);
    EXPECT_EQ(visibleTexts(devices), (QStringList{bea, "-", "Clear All Saved && Blocked Devices"}));
    EXPECT_EQ(devices.actions().size(), 4);  // the empty-list text, hidden, and the three rows
    receiver.revokeAllDeviceRules();
    h.queue.runUntilIdle();
    EXPECT_EQ(visibleTexts(devices), QStringList{"No saved or blocked devices yet"});
    EXPECT_EQ(row("devices.clearAll"), clearAll);
    EXPECT_EQ(row("status"), status);
    EXPECT_EQ(text("devices"), "Trusted && Blocked Devices (0)");
}

TEST_F(ZovovaziMacAppTest, ChosenRowsShowThePublishedValueAgain) {
    // A login item that waits for the user's approval stays off: Qt's own mark goes back.
    h.loginItem.statusAfterRegister = LoginItemStatus::requiresApproval;
    QAction* login = row("launchAtLogin");
    login->trigger();
    // Triggering a checkable action flips its mark at once, before the app has answered; the queue
    // run below brings the published value back.
    EXPECT_TRUE(login->isChecked());
    h.queue.runUntilIdle();
    EXPECT_FALSE(login->isChecked());
    EXPECT_EQ(h.loginItem.current, LoginItemStatus::requiresApproval);

    // A colour row stores the colour: its mark stays, the other goes, and the picker shows its swatch.
    row("laserColor.GREEN")->trigger();
    h.queue.runUntilIdle();
    EXPECT_EQ(app.receiver().published().selectedLaserColor, LaserColorPreset::emeraldGreen);
    EXPECT_TRUE(row("laserColor.GREEN")->isChecked());
    EXPECT_FALSE(row("laserColor.RED")->isChecked());
    // Copies of a QIcon share their cache key, so equal keys mean the very image held by the
    // imagery, not one that merely looks the same.
    EXPECT_EQ(row("laserColor")->icon().cacheKey(),
              app.trayMenu().imagery().icon(LaserColorPreset::emeraldGreen).cacheKey());

    row("keystrokeMode.2")->trigger();
    h.queue.runUntilIdle();
    EXPECT_EQ(app.receiver().published().selectedMode, MacPresentationMode::spacebarMode);
    EXPECT_TRUE(row("keystrokeMode.2")->isChecked());
    EXPECT_FALSE(row("keystrokeMode.0")->isChecked());

    // A name learned moments ago still waits for its write: Quit writes it before the process ends.
    app.receiver().approvalStore().bindChannel("ip:10.0.0.9", "phone-9", "Ana's Phone");
    // Cleared after the name is bound and with no queue run before Quit, so the write counted
    // below can come only from quitting.
    h.log.clear();
    row("quit")->trigger();
    EXPECT_EQ(h.terminateCount, 1);
    EXPECT_EQ(std::ranges::count(h.log.events(), "defaults.write zovovazi.knownDeviceNames"), 1);
}

TEST_F(ZovovaziMacAppTest, RowIconsAreTheCachedImages) {
    MenuImagery& imagery = app.trayMenu().imagery();
    // With nothing chosen yet, the picker rows show the images of the starting values, classic red
    // and etch.
    EXPECT_EQ(row("laserColor")->icon().cacheKey(), imagery.icon(LaserColorPreset::classicRed).cacheKey());
    EXPECT_EQ(row("trailStyle")->icon().cacheKey(), imagery.icon(LaserTrailStyle::etch).cacheKey());
    EXPECT_EQ(row("laserTrails")->icon().cacheKey(), imagery.icon(MenuEmojiIcon::sparkles).cacheKey());
    EXPECT_EQ(row("catwhirl")->icon().cacheKey(), imagery.icon(MenuEmojiIcon::cat).cacheKey());
    EXPECT_EQ(row("laserColor.CYAN")->icon().cacheKey(),
              imagery.icon(LaserColorPreset::electricCyan).cacheKey());
    EXPECT_TRUE(row("launchAtLogin")->icon().isNull());
}

}  // namespace
}  // namespace zovovazi::testing
