/*
 * Holds back changes to the values a menu shows while the user has one open. Most setters pass a
 * pair of member pointers, one to the parked slot and one to the published value, and the getters
 * use the same pairs. Menu events from the tracking service keep a set of open menus; when it
 * empties, a posted flush publishes what is parked, sends an owed device-list notification and
 * runs an owed poll. The state belongs to the main thread.
 */
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// A menu left open longer than this without an end-of-tracking event counts as closed.
constexpr double kStaleMenuTrackingSeconds = 45.0;

}  // namespace

// The service's own answer wins when it says yes; otherwise the recorded menus count until 45
// seconds after the latest opening. With that opening at uptime 100, a call at 144 returns true,
// while one at 145 empties the set and returns false. So this query can change state.
bool MacBluetoothReceiver::isBrowsingMenuBarMenu() {
    if (services_.menuTracking.isTrackingMenu()) {
        return true;
    }
    // The set is tested before the time because an opening without an identity restarts the time
    // but records no menu.
    if (menu.activeTrackingMenus.empty()) {
        return false;
    }
    if (services_.clock.uptime() - menu.menuTrackingStartedAt < kStaleMenuTrackingSeconds) {
        return true;
    }
    // The window is shared by all entries, so a leftover one would count again as soon as another
    // menu opened, and would keep the set from emptying when that menu closed.
    menu.activeTrackingMenus.clear();
    return false;
}

// Published at once, even while a menu is open; setting the current mode again sends no
// notification.
void MacBluetoothReceiver::setSelectedMode(MacPresentationMode mode) {
    if (published_.selectedMode != mode) {
        publish(&PublishedValues::selectedMode, mode);
    }
}

void MacBluetoothReceiver::setScreenSharingEnabled(bool enabled) {
    if (published_.isScreenSharingEnabled != enabled) {
        publish(&PublishedValues::isScreenSharingEnabled, enabled);
    }
}

// Both pointers must name the same field, here and in the matching getter and flush line. Several
// fields are strings, so a mixed-up pair would still compile.
void MacBluetoothReceiver::setStatusMessage(const std::string& text, bool force) {
    applyDeferred(&DeferredMenuSnapshot::statusMessage, &PublishedValues::statusMessage, text, force);
}

void MacBluetoothReceiver::setLastAction(const std::string& text, bool force) {
    applyDeferred(&DeferredMenuSnapshot::lastAction, &PublishedValues::lastAction, text, force);
}

void MacBluetoothReceiver::setWatchReady(bool ready, bool force) {
    applyDeferred(&DeferredMenuSnapshot::isWatchReady, &PublishedValues::isWatchReady, ready, force);
}

void MacBluetoothReceiver::setAccessibilityPermission(bool granted, bool force) {
    applyDeferred(&DeferredMenuSnapshot::hasAccessibilityPermission,
                  &PublishedValues::hasAccessibilityPermission, granted, force);
}

void MacBluetoothReceiver::setScreenRecordingPermission(bool granted, bool force) {
    applyDeferred(&DeferredMenuSnapshot::hasScreenRecordingPermission,
                  &PublishedValues::hasScreenRecordingPermission, granted, force);
}

void MacBluetoothReceiver::setScreenCaptureStatus(const std::string& text, bool force) {
    applyDeferred(&DeferredMenuSnapshot::screenCaptureStatusText, &PublishedValues::screenCaptureStatusText,
                  text, force);
}

void MacBluetoothReceiver::setAutomationDeniedApp(const std::string& appName, bool force) {
    applyDeferred(&DeferredMenuSnapshot::automationDeniedAppName, &PublishedValues::automationDeniedAppName,
                  appName, force);
}

// An absent argument leaves its field untouched, both parked and published. A present but empty
// string is a value like any other, so empty notes replace the old ones.
void MacBluetoothReceiver::setPresentationMetadata(std::optional<std::int64_t> slide,
                                                   std::optional<std::int64_t> total,
                                                   std::optional<std::string> appName,
                                                   std::optional<std::string> notes, bool force) {
    if (slide) {
        applyDeferred(&DeferredMenuSnapshot::currentSlide, &PublishedValues::currentSlide, *slide, force);
    }
    if (total) {
        applyDeferred(&DeferredMenuSnapshot::totalSlides, &PublishedValues::totalSlides, *total, force);
    }
    if (appName) {
        applyDeferred(&DeferredMenuSnapshot::activeAppName, &PublishedValues::activeAppName,
                      std::move(*appName), force);
    }
    if (notes) {
        applyDeferred(&DeferredMenuSnapshot::currentSlideNotes, &PublishedValues::currentSlideNotes,
                      std::move(*notes), force);
    }
}

// Returns a reference, so a caller that needs the text beyond a later setter or flush must copy
// it.
const std::string& MacBluetoothReceiver::effectiveStatusMessage() const {
    return effective(&DeferredMenuSnapshot::statusMessage, &PublishedValues::statusMessage);
}

const std::string& MacBluetoothReceiver::effectiveLastAction() const {
    return effective(&DeferredMenuSnapshot::lastAction, &PublishedValues::lastAction);
}

bool MacBluetoothReceiver::effectiveIsWatchReady() const {
    return effective(&DeferredMenuSnapshot::isWatchReady, &PublishedValues::isWatchReady);
}

bool MacBluetoothReceiver::effectiveHasAccessibilityPermission() const {
    return effective(&DeferredMenuSnapshot::hasAccessibilityPermission,
                     &PublishedValues::hasAccessibilityPermission);
}

bool MacBluetoothReceiver::effectiveHasScreenRecordingPermission() const {
    return effective(&DeferredMenuSnapshot::hasScreenRecordingPermission,
                     &PublishedValues::hasScreenRecordingPermission);
}

const std::string& MacBluetoothReceiver::effectiveAutomationDeniedAppName() const {
    return effective(&DeferredMenuSnapshot::automationDeniedAppName,
                     &PublishedValues::automationDeniedAppName);
}

const std::string& MacBluetoothReceiver::effectiveScreenCaptureStatusText() const {
    return effective(&DeferredMenuSnapshot::screenCaptureStatusText,
                     &PublishedValues::screenCaptureStatusText);
}

std::int64_t MacBluetoothReceiver::effectiveCurrentSlide() const {
    return effective(&DeferredMenuSnapshot::currentSlide, &PublishedValues::currentSlide);
}

std::int64_t MacBluetoothReceiver::effectiveTotalSlides() const {
    return effective(&DeferredMenuSnapshot::totalSlides, &PublishedValues::totalSlides);
}

const std::string& MacBluetoothReceiver::effectiveActiveAppName() const {
    return effective(&DeferredMenuSnapshot::activeAppName, &PublishedValues::activeAppName);
}

const std::string& MacBluetoothReceiver::effectiveCurrentSlideNotes() const {
    return effective(&DeferredMenuSnapshot::currentSlideNotes, &PublishedValues::currentSlideNotes);
}

// The receiver must already be owned by a shared_ptr, otherwise the weak pointer is empty and both
// callbacks do nothing. Holding it weakly keeps the observers from prolonging the receiver's life.
void MacBluetoothReceiver::startMenuTrackingObservers() {
    std::weak_ptr<MacBluetoothReceiver> weak = weak_from_this();
    services_.menuTracking.observe(
        [weak](std::optional<MenuIdentity> opened) {
            if (const auto self = weak.lock()) {
                self->menuDidBeginTracking(opened);
            }
        },
        [weak](std::optional<MenuIdentity> closed) {
            if (const auto self = weak.lock()) {
                self->menuDidEndTracking(closed);
            }
        });
}

void MacBluetoothReceiver::menuDidBeginTracking(std::optional<MenuIdentity> opened) {
    if (opened) {
        menu.activeTrackingMenus.insert(*opened);
    }
    // Every sub-menu that opens restarts the stale-tracking window.
    menu.menuTrackingStartedAt = services_.clock.uptime();
}

// A close without an identity cannot be matched to an entry, so it drops them all. With a menu and
// its sub-menu open, closing the sub-menu leaves one entry and posts nothing; closing the menu
// then posts the flush.
void MacBluetoothReceiver::menuDidEndTracking(std::optional<MenuIdentity> closed) {
    if (closed) {
        menu.activeTrackingMenus.erase(*closed);
    } else {
        menu.activeTrackingMenus.clear();
    }
    if (menu.activeTrackingMenus.empty()) {
        // After the current event: the closing menu may still count as tracking while it hides.
        services_.mainQueue.post([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->flushDeferredMenuUpdates();
            }
        });
    }
}

// If a menu is open again by the time this runs, everything stays parked for a later flush.
void MacBluetoothReceiver::flushDeferredMenuUpdates() {
    if (isBrowsingMenuBarMenu()) {
        return;
    }
    // The slots are emptied before anything is published, so a value parked in reaction to a
    // notification lands in the fresh snapshot and is not lost.
    const DeferredMenuSnapshot parked = std::exchange(menu.deferredMenu, DeferredMenuSnapshot{});
    // With slide 3 published, a parked 4 is published, while a parked 3 or an absent value sends
    // nothing.
    const auto publishParked = [this](const auto& value, auto field) {
        if (value && published_.*field != *value) {
            publish(field, *value);
        }
    };
    publishParked(parked.statusMessage, &PublishedValues::statusMessage);
    publishParked(parked.lastAction, &PublishedValues::lastAction);
    publishParked(parked.isWatchReady, &PublishedValues::isWatchReady);
    publishParked(parked.hasAccessibilityPermission, &PublishedValues::hasAccessibilityPermission);
    publishParked(parked.hasScreenRecordingPermission, &PublishedValues::hasScreenRecordingPermission);
    publishParked(parked.automationDeniedAppName, &PublishedValues::automationDeniedAppName);
    publishParked(parked.screenCaptureStatusText, &PublishedValues::screenCaptureStatusText);
    publishParked(parked.currentSlide, &PublishedValues::currentSlide);
    publishParked(parked.totalSlides, &PublishedValues::totalSlides);
    publishParked(parked.activeAppName, &PublishedValues::activeAppName);
    publishParked(parked.currentSlideNotes, &PublishedValues::currentSlideNotes);
    // Sent after the values above, so listeners that react to it find them already updated.
    if (parked.notifyManagedDevices) {
        objectWillChange_.send();
    }
    if (menu.needsPostMenuPoll) {
        // Cleared before the poll, so that a request made during it is not wiped out afterwards.
        menu.needsPostMenuPoll = false;
        pollPresentationState(false);
    }
}

// Several requests during one open menu collapse into a single flag, and so into one notification
// at the flush.
void MacBluetoothReceiver::refreshManagedDevicesMenu() {
    if (isBrowsingMenuBarMenu()) {
        menu.deferredMenu.notifyManagedDevices = true;
        return;
    }
    refreshManagedDevicesMenuNow();
}

// Notifies without testing for an open menu. Clearing the flag first keeps the next flush from
// repeating the notification.
void MacBluetoothReceiver::refreshManagedDevicesMenuNow() {
    menu.deferredMenu.notifyManagedDevices = false;
    objectWillChange_.send();
}

}  // namespace zovovazi
