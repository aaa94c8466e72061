/*
 * Checks the receiver's actions that ask for a permission, open a settings pane or change the
 * login item. The harness stands in for the system: it holds the answers to the permission
 * questions, records the opened links and capture streams, and logs the calls. Most tests first
 * give the receiver a state that differs from the system's answer, so that a correct value
 * afterwards must come from the action itself. Answers to screen capture requests arrive through
 * the queue and need it to be run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

constexpr const char* kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kScreenRecordingPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
constexpr const char* kAutomationPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

class PermissionActionsTest : public ::testing::Test {
  protected:
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();

    // The whole list since it was last cleared, so comparing it also catches a pane opened twice
    // or a wrong one beside the right one.
    const std::vector<std::string>& opened() const { return h.desktopLinks.openedURLs; }
};

TEST_F(PermissionActionsTest, AccessibilityAsksWithThePromptThenOpensItsPane) {
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        h.desktopLinks.openedURLs.clear();
        h.permissions.accessibilityTrusted = trusted;
        // Sets the receiver to the opposite of the system's answer. Without this the check below
        // could pass with no question asked.
        receiver.setAccessibilityPermission(!trusted, true);
        h.log.clear();
        receiver.openAccessibilitySettings();
        // Counts the form of the question that shows the prompt, which must be asked exactly once.
        EXPECT_EQ(h.log.count("permissions.accessibility(prompt)"), 1u);
        EXPECT_EQ(receiver.published().hasAccessibilityPermission, trusted);
        EXPECT_EQ(opened(), std::vector<std::string>{kAccessibilityPane});
    }
}

TEST_F(PermissionActionsTest, AccessibilityAnswerWaitsWhileAMenuIsOpen) {
    h.permissions.accessibilityTrusted = false;
    h.menus.open(1);
    receiver.openAccessibilitySettings();
    // The published value keeps the granted state from start-up while the menu is open, and the
    // new answer can be seen through the effective value alone.
    EXPECT_TRUE(receiver.published().hasAccessibilityPermission);
    EXPECT_FALSE(receiver.effectiveHasAccessibilityPermission());
}

TEST_F(PermissionActionsTest, ScreenRecordingWithAccessPublishesAtOnceTakesASlideAndOpensThePane) {
    receiver.setScreenRecordingPermission(false, true);
    // The menu is opened on purpose: unlike the accessibility answer, this one must be published
    // without waiting for it to close.
    h.menus.open(1);
    receiver.openScreenRecordingSettings();
    EXPECT_TRUE(receiver.published().hasScreenRecordingPermission);
    EXPECT_EQ(opened(), std::vector<std::string>{kScreenRecordingPane});
    // The slide for the controllers: a capture stream starts.
    ASSERT_TRUE(h.queue.runUntil([&] { return !h.screenCapture.streams.empty(); }));
    EXPECT_TRUE(h.screenCapture.latest().startRequested);
}

TEST_F(PermissionActionsTest, ScreenRecordingWithoutAccessAsksForTheContentThenChecksAgain) {
    for (const bool grantedMeanwhile : {true, false}) {
        SCOPED_TRACE(grantedMeanwhile);
        ReceiverHarness fresh;
        // Has to be set before start(), so that the receiver starts without access.
        fresh.permissions.screenCaptureAccess = false;
        MacBluetoothReceiver& target = fresh.start();
        // Lets the start-up work finish first, so that the count taken next holds no query still
        // on its way.
        fresh.queue.runUntilIdle();
        const int queries = fresh.screenCapture.contentQueries;
        target.openScreenRecordingSettings();
        EXPECT_FALSE(target.published().hasScreenRecordingPermission);

        // The answer changes between the request and its reply. The receiver can publish true here
        // only by checking again when the reply comes.
        fresh.permissions.screenCaptureAccess = grantedMeanwhile;
        // The content request answers on the main queue; with access a stream follows from a second one.
        fresh.queue.runUntilIdle();
        EXPECT_EQ(fresh.screenCapture.contentQueries, queries + (grantedMeanwhile ? 2 : 1));
        EXPECT_EQ(target.published().hasScreenRecordingPermission, grantedMeanwhile);
        EXPECT_EQ(fresh.screenCapture.streams.size(), grantedMeanwhile ? 1u : 0u);
        // No pane is opened in this case, whether or not access was granted in the meantime.
        EXPECT_TRUE(fresh.desktopLinks.openedURLs.empty());
    }
}

TEST_F(PermissionActionsTest, AutomationOnlyOpensItsPane) {
    h.watchChanges();
    h.log.clear();
    receiver.openAutomationSettings();
    EXPECT_EQ(opened(), std::vector<std::string>{kAutomationPane});
    // Nothing published may change, and the log must hold the opened link and no permission
    // question.
    EXPECT_EQ(h.changeCount(), 0);
    EXPECT_EQ(h.log.events(), std::vector<std::string>{std::string("desktop.open ") + kAutomationPane});
}

TEST_F(PermissionActionsTest, TheLoginToggleFollowsTheItemsStatus) {
    struct Case {
        const char* name;
        LoginItemStatus before;
        bool enable;
        // What the item reports after a registration that succeeds, kept apart from the error so
        // that "registered but waiting for approval" can be played.
        LoginItemStatus statusAfterRegister;
        // An empty value means the call succeeds; a text makes it fail with that reason.
        std::optional<std::string> registerError;
        std::optional<std::string> unregisterError;
        bool published;
        const char* lastAction;
    };
    const std::vector<Case> cases = {
        {"register", LoginItemStatus::notRegistered, true, LoginItemStatus::enabled, {}, {}, true, "None"},
        {"register waits for approval",
         LoginItemStatus::notRegistered,
         true,
         LoginItemStatus::requiresApproval,
         {},
         {},
         false,
         "None"},
        {"register fails",
         LoginItemStatus::notRegistered,
         true,
         LoginItemStatus::enabled,
         "Not a directory",
         {},
         false,
         "Login Item Error: Not a directory"},
        {"unregister", LoginItemStatus::enabled, false, LoginItemStatus::enabled, {}, {}, false, "None"},
        {"unregister fails",
         LoginItemStatus::enabled,
         false,
         LoginItemStatus::enabled,
         {},
         "Permission denied",
         true,
         "Login Item Error: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness fresh;
        // The item is prepared before start(), because the receiver reads its status then, as the
        // assertion below confirms.
        fresh.loginItem.current = c.before;
        fresh.loginItem.statusAfterRegister = c.statusAfterRegister;
        fresh.loginItem.registerError = c.registerError;
        fresh.loginItem.unregisterError = c.unregisterError;
        MacBluetoothReceiver& target = fresh.start();
        ASSERT_EQ(target.published().launchAtLogin, c.before == LoginItemStatus::enabled);
        fresh.log.clear();
        target.setLaunchAtLogin(c.enable);
        // The status is read after the change, also when the change failed. The published value
        // follows this reading and not the wish: a registration that waits for approval gives
        // false, and a failed removal leaves true.
        EXPECT_EQ(fresh.log.events(),
                  (std::vector<std::string>{c.enable ? "loginItem.register" : "loginItem.unregister",
                                            "loginItem.status"}));
        EXPECT_EQ(target.published().launchAtLogin, c.published);
        // Success reports nothing, so the text stays at the initial "None".
        EXPECT_EQ(target.published().lastAction, c.lastAction);
    }
}

}  // namespace
}  // namespace zovovazi::testing
