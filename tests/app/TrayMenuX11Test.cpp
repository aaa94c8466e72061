#include <QAction>
#include <QMenu>
#include <QTest>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "app/ZovovaziMacApp.h"
#include "app/qt/TrayMenu.h"
#include "platform/qt/QtMenuTracking.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/XTestKeys.h"

namespace zovovazi::testing {
namespace {

constexpr int kWaitMilliseconds = 5000;

// The real app on the fakes, its menu on an X display of the test's own, driven by keys through the server.
class TrayMenuOnX11Test : public ::testing::Test {
  protected:
    ReceiverHarness h;
    bool configured = [this] {
        h.defaults.setString(kLaserColorPresetDefaultsKey, "CYAN");
        // Registering at login waits for the user's approval: the toggle stays off.
        h.loginItem.statusAfterRegister = LoginItemStatus::requiresApproval;
        return true;
    }();
    QtMenuTracking tracking;
    ZovovaziMacApp app{h.services(&tracking), tracking,
                       AppProcess{"/usr/bin/zovovazi-receiver"}};
    MacBluetoothReceiver& receiver = app.receiver();
    TrayMenu& tray = app.trayMenu();
    QMenu& root = app.menu();

    QAction* row(const std::string& id) { return tray.action(id); }

    // Waits for Qt to have handled what the X server delivered, running the receiver's queue meanwhile.
    template <typename Predicate>
    bool waitFor(Predicate predicate) {
        return QTest::qWaitFor(
            [&] {
                h.queue.runUntilIdle();
                return predicate();
            },
            kWaitMilliseconds);
    }

    bool openMenu() {
        root.popup(QPoint(40, 40));
        return QTest::qWaitForWindowExposed(&root, kWaitMilliseconds);
    }
};

TEST_F(TrayMenuOnX11Test, AnOpenMenuHoldsItsRowsAndAnswersTheKeyboard) {
    ASSERT_TRUE(openMenu());
    EXPECT_TRUE(receiver.isBrowsingMenuBarMenu());

    // An unforced status waits for the menu to close; a forced last action shows at once, in the same row.
    QAction* lastAction = row("lastAction");
    receiver.setStatusMessage("Phone connected", false);
    receiver.setLastAction("Slide 2", true);
    h.queue.runUntilIdle();
    EXPECT_EQ(row("status")->text(), "Starting Bluetooth...");
    EXPECT_EQ(row("lastAction"), lastAction);
    EXPECT_EQ(lastAction->text(), "Last Action: Slide 2");

    // Laser Options: its six rows, the saved colour checked, every icon set.
    QMenu* options = tray.subMenu("laserOptions");
    ASSERT_NE(options, nullptr);
    root.setActiveAction(row("laserOptions"));
    if (!options->isVisible()) {
        ASSERT_TRUE(typeKeyOnDisplay(XK_Right));
    }
    ASSERT_TRUE(waitFor([&] { return options->isVisible(); }));
    EXPECT_EQ(options->actions().size(), 6);
    for (const QAction* action : options->actions()) {
        EXPECT_TRUE(action->isVisible()) << action->text().toStdString();
        EXPECT_EQ(action->icon().isNull(), action->isSeparator()) << action->text().toStdString();
    }
    for (const LaserColorPreset preset : LaserColorPreset::allCases()) {
        QAction* colour = row("laserColor." + std::string(preset.rawValue()));
        EXPECT_EQ(colour->isChecked(), preset == LaserColorPreset::electricCyan) << preset.rawValue();
        EXPECT_FALSE(colour->icon().isNull());
    }

    // Ctrl+Q with the sub-menu open quits once; the Escape after it is the fence.
    ASSERT_TRUE(typeKeyOnDisplay(XK_q, true));
    ASSERT_TRUE(waitFor([&] { return h.terminateCount > 0; }));
    ASSERT_TRUE(typeKeyOnDisplay(XK_Escape));
    ASSERT_TRUE(waitFor([&] { return !options->isVisible(); }));
    EXPECT_EQ(h.terminateCount, 1);
    EXPECT_TRUE(root.isVisible());
    EXPECT_EQ(row("status")->text(), "Starting Bluetooth...");

    // Escape closes the menu, and the parked status comes out with the flush.
    ASSERT_TRUE(typeKeyOnDisplay(XK_Escape));
    ASSERT_TRUE(waitFor([&] { return !root.isVisible(); }));
    ASSERT_TRUE(waitFor([&] { return row("status")->text() == "Phone connected"; }));
    EXPECT_FALSE(receiver.isBrowsingMenuBarMenu());
}

TEST_F(TrayMenuOnX11Test, ChosenTogglesShowThePublishedValue) {
    // The login item waits for approval: Qt's own mark goes back.
    QAction* login = row("launchAtLogin");
    ASSERT_TRUE(openMenu());
    root.setActiveAction(login);
    ASSERT_TRUE(typeKeyOnDisplay(XK_Return));
    ASSERT_TRUE(waitFor([&] { return !root.isVisible(); }));
    h.queue.runUntilIdle();
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(receiver.published().launchAtLogin);

    // The first row the keyboard reaches is the enable toggle: it disables the receiver, and the mark
    // follows.
    QAction* enable = row("receiverEnabled");
    ASSERT_TRUE(enable->isChecked());
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(typeKeyOnDisplay(XK_Down));
    ASSERT_TRUE(waitFor([&] { return root.activeAction() == enable; }));
    ASSERT_TRUE(typeKeyOnDisplay(XK_Return));
    ASSERT_TRUE(waitFor([&] { return !root.isVisible(); }));
    h.queue.runUntilIdle();
    EXPECT_FALSE(receiver.published().isReceiverEnabled);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(enable->text(), QString::fromUtf8("\u23F8 Receiver Disabled (Paused)"));
    EXPECT_EQ(h.terminateCount, 0);
}

}  // namespace
}  // namespace zovovazi::testing
