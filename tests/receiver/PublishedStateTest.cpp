/*
 * Checks how the receiver holds back published changes while a menu bar menu is open, so that the
 * menu is not redrawn under the user. Unforced setters park their value in menu.deferredMenu, the
 * effective getters already show it, and a flush publishes it once the last menu has closed.
 * Forced setters publish at once. Change notices are counted from watchChanges() on, so a test
 * calls it just before the steps whose notices matter.
 */
#include <gtest/gtest.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

class PublishedStateTest : public ::testing::Test {
  protected:
    ReceiverHarness h;
    // Bluetooth has not reported yet after start(), so the published status is "Starting
    // Bluetooth...", which several tests use as the old value.
    MacBluetoothReceiver& receiver = h.start();

    // Closes the menu and runs the queue; without that run the checks would still find the values
    // parked.
    void closeLastMenu(MenuIdentity menu) {
        h.menus.close(menu);
        h.queue.runUntilIdle();  // The flush runs after the closing event.
    }
};

TEST_F(PublishedStateTest, UnforcedValuesParkWhileAMenuIsOpenAndPublishWhenItCloses) {
    h.menus.open(1);
    h.watchChanges();
    receiver.setStatusMessage("Ana's Watch Connected", false);
    receiver.setLastAction("NEXT", false);
    // One call parks four values, which the flush below must publish together with the status and
    // the action.
    receiver.setPresentationMetadata(4, 12, std::string("Deck"), std::string("Notes"), false);

    EXPECT_EQ(h.changeCount(), 0);
    EXPECT_EQ(receiver.published().statusMessage, "Starting Bluetooth...");
    EXPECT_EQ(receiver.effectiveStatusMessage(), "Ana's Watch Connected");
    EXPECT_EQ(receiver.effectiveCurrentSlide(), 4);
    EXPECT_EQ(receiver.effectiveTotalSlides(), 12);
    EXPECT_EQ(receiver.effectiveActiveAppName(), "Deck");
    EXPECT_EQ(receiver.effectiveCurrentSlideNotes(), "Notes");

    closeLastMenu(1);
    EXPECT_EQ(receiver.published().statusMessage, "Ana's Watch Connected");
    EXPECT_EQ(receiver.published().lastAction, "NEXT");
    EXPECT_EQ(receiver.published().currentSlide, 4);
    EXPECT_EQ(receiver.published().totalSlides, 12);
    EXPECT_EQ(receiver.published().activeAppName, "Deck");
    EXPECT_EQ(receiver.published().currentSlideNotes, "Notes");
    // The slot must be empty after the flush, or a later one could publish an outdated text again.
    EXPECT_FALSE(receiver.menu.deferredMenu.statusMessage.has_value());
}

TEST_F(PublishedStateTest, ForcedValuePublishesAtOnceAndDropsWhatWasParked) {
    h.menus.open(1);
    receiver.setLastAction("parked", false);
    // The forced value also clears the parked one; otherwise closing the menu would overwrite it
    // with "parked".
    receiver.setLastAction("Laser Color: Magenta", true);
    EXPECT_EQ(receiver.published().lastAction, "Laser Color: Magenta");
    EXPECT_FALSE(receiver.menu.deferredMenu.lastAction.has_value());
    closeLastMenu(1);
    EXPECT_EQ(receiver.published().lastAction, "Laser Color: Magenta");
}

TEST_F(PublishedStateTest, SettingBackToThePublishedValueParksItSoTheFlushChangesNothing) {
    h.menus.open(1);
    receiver.setStatusMessage("Other", false);
    // This value equals the published one but must still be parked, because "Other" is waiting. If
    // the setter compared with the published text and returned early, the flush would publish
    // "Other".
    receiver.setStatusMessage("Starting Bluetooth...", false);
    ASSERT_TRUE(receiver.menu.deferredMenu.statusMessage.has_value());
    EXPECT_EQ(*receiver.menu.deferredMenu.statusMessage, "Starting Bluetooth...");
    // The same value again compares with the parked value: nothing happens.
    receiver.setStatusMessage("Starting Bluetooth...", false);

    h.watchChanges();
    closeLastMenu(1);
    EXPECT_EQ(h.changeCount(), 0);
    EXPECT_EQ(receiver.published().statusMessage, "Starting Bluetooth...");
}

TEST_F(PublishedStateTest, ASubMenuClosingInsideTheOpenMenuDoesNotFlush) {
    h.menus.open(1);
    h.menus.open(2);
    receiver.setLastAction("parked", false);
    // Menu 1 is still being tracked after menu 2 closes, so the queue run that follows must not
    // publish anything.
    h.menus.close(2, /*lastOne=*/false);
    h.queue.runUntilIdle();
    EXPECT_EQ(receiver.published().lastAction, "None");
    closeLastMenu(1);
    EXPECT_EQ(receiver.published().lastAction, "parked");
}

TEST_F(PublishedStateTest, StaleTrackingSetExpiresAfter45SecondsOutsideTrackingMode) {
    h.menus.open(1);
    h.menus.trackingMenu = false;  // The end event was missed.
    h.clock.advance(44.9);
    EXPECT_TRUE(receiver.isBrowsingMenuBarMenu());
    // The age is now 44.9 + 0.1 = 45 seconds, and reaching the limit is enough to expire. The
    // query itself empties the stale set, after which unforced values publish directly again.
    h.clock.advance(0.1);
    EXPECT_FALSE(receiver.isBrowsingMenuBarMenu());
    EXPECT_TRUE(receiver.menu.activeTrackingMenus.empty());
    receiver.setLastAction("direct", false);
    EXPECT_EQ(receiver.published().lastAction, "direct");

    // While the event loop tracks a menu the answer is true however old the set is.
    h.menus.trackingMenu = true;
    h.clock.advance(100);
    EXPECT_TRUE(receiver.isBrowsingMenuBarMenu());
}

TEST_F(PublishedStateTest, PostMenuPollRunsOnceAfterTheFlush) {
    h.menus.open(1);
    receiver.menu.needsPostMenuPoll = true;
    receiver.flushDeferredMenuUpdates();  // Still open: nothing happens.
    EXPECT_TRUE(receiver.menu.needsPostMenuPoll);
    closeLastMenu(1);
    EXPECT_FALSE(receiver.menu.needsPostMenuPoll);
}

TEST_F(PublishedStateTest, DeviceListChangeWhileTheMenuIsOpenRerendersAfterItCloses) {
    h.menus.open(1);
    h.watchChanges();
    // A changed device list has no value to park, so a flag remembers it and the flush turns the
    // flag into one notice.
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana's Phone", MacApprovalUserChoice::always);
    EXPECT_EQ(h.changeCount(), 0);
    EXPECT_TRUE(receiver.menu.deferredMenu.notifyManagedDevices);
    closeLastMenu(1);
    EXPECT_EQ(h.changeCount(), 1);
    EXPECT_FALSE(receiver.menu.deferredMenu.notifyManagedDevices);

    // No menu: at once.
    receiver.approvalStore().setDecisionDirect("phone-2", "Bo's Phone", MacApprovalUserChoice::always);
    EXPECT_EQ(h.changeCount(), 2);
}

TEST_F(PublishedStateTest, EveryPublishedChangeNotifiesBeforeTheValueChanges) {
    std::string seen;
    // The callback reads the published text at the moment of the notice, so it captures the old
    // one if the notice comes first.
    auto subscription =
        receiver.objectWillChange().subscribe([&] { seen = receiver.published().statusMessage; });
    receiver.setStatusMessage("New", false);
    EXPECT_EQ(seen, "Starting Bluetooth...");
    EXPECT_EQ(receiver.published().statusMessage, "New");
}

}  // namespace
}  // namespace zovovazi::testing
