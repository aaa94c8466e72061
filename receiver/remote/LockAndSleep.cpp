#include "receiver/MacBluetoothReceiver.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zovovazi {

namespace {

// The lock test asks the system at most this often.
constexpr double kLockQueryCacheSeconds = 1.5;
// A pause this old that the system no longer confirms lost its resuming event.
constexpr double kStaleLockSeconds = 2.0;

constexpr std::string_view kAppNapActivityReason = "Zovovazi Real-Time Stage Overlay & Remote Control";

// Applications that are frontmost only while the user's desktop is not usable.
constexpr std::array<std::string_view, 3> kLockScreenApplications = {
    "com.apple.loginwindow",
    "com.apple.ScreenSaver.Engine",
    "com.apple.SecurityAgent",
};

// Whether less than limit seconds passed from then to now. A clock set back puts now before then: that
// interval is not a short one.
bool isWithin(double now, double then, double limit) {
    const double elapsed = now - then;
    return elapsed >= 0 && elapsed < limit;
}

// The Boolean under the key, when the dictionary holds one there.
std::optional<bool> booleanValue(const SessionDictionary& dictionary, std::string_view key) {
    const auto entry = dictionary.find(key);
    if (entry == dictionary.end()) {
        return std::nullopt;
    }
    if (const bool* value = std::get_if<bool>(&entry->second)) {
        return *value;
    }
    return std::nullopt;
}

}  // namespace

bool MacBluetoothReceiver::querySystemSessionLockedOrInactive(const SessionSnapshot& session) {
    if (session.displayAsleep) {
        return true;
    }
    if (session.sessionDictionary) {
        if (booleanValue(*session.sessionDictionary, kSessionScreenIsLockedKey) == true) {
            return true;
        }
        if (booleanValue(*session.sessionDictionary, kSessionOnConsoleKey) == false) {
            return true;
        }
    }
    const auto& frontmost = session.frontmostApplicationIdentifier;
    return frontmost && std::find(kLockScreenApplications.begin(), kLockScreenApplications.end(),
                                  *frontmost) != kLockScreenApplications.end();
}

bool MacBluetoothReceiver::isMacLockedOrInactive() {
    const double now = services_.clock.absoluteTime();
    if (isWithin(now, lock.lastLockQueryTime, kLockQueryCacheSeconds)) {
        return lock.isScreenLockedOrSleeping || lock.cachedLockQueryResult;
    }
    lock.lastLockQueryTime = now;
    lock.cachedLockQueryResult = querySystemSessionLockedOrInactive(services_.sessionQuery.currentSession());

    if (lock.isScreenLockedOrSleeping && !lock.cachedLockQueryResult &&
        !isWithin(now, lock.lastLockEventTime, kStaleLockSeconds)) {
        lock.isScreenLockedOrSleeping = false;
        updateAppNapActivity();
        laserOverlay_->isSuppressedForLockOrSleep = false;
        return false;
    }
    return lock.isScreenLockedOrSleeping || lock.cachedLockQueryResult;
}

void MacBluetoothReceiver::startLockScreenAndSleepObservers() {
    services_.sessionEvents.start([weak = weak_from_this()](SessionEvent event) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        switch (event) {
            case SessionEvent::pause:
                self->suspendForLockOrSleep();
                break;
            case SessionEvent::resume:
                self->resumeAfterUnlockOrWake();
                break;
        }
    });
}

void MacBluetoothReceiver::suspendForLockOrSleep() {
    lock.isScreenLockedOrSleeping = true;
    lock.lastLockEventTime = services_.clock.absoluteTime();
    lock.lastLockQueryTime = 0;
    lock.cachedLockQueryResult = true;
    updateAppNapActivity();

    // Links, admissions and the control queue carry on; only what shows or captures the desktop stops.
    capture.outgoingBLEImagePackets.clear();
    capture.hasPendingBLERetransmit = false;
    stopContinuousScreenStream(true);
    laserOverlay_->forceHideAllForLockScreen();
    setLastAction("Paused (Mac Locked / Sleeping)", false);
}

void MacBluetoothReceiver::resumeAfterUnlockOrWake() {
    lock.isScreenLockedOrSleeping = false;
    lock.lastLockQueryTime = 0;
    lock.cachedLockQueryResult = false;
    updateAppNapActivity();

    // A display that woke while the session is still locked: the fresh query keeps the receiver paused.
    if (isMacLockedOrInactive()) {
        return;
    }
    if (published_.isReceiverEnabled) {
        laserOverlay_->isSuppressedForLockOrSleep = false;
        pollPresentationState(false);
    }
}

void MacBluetoothReceiver::updateAppNapActivity() {
    if (published_.isReceiverEnabled && !lock.isScreenLockedOrSleeping) {
        if (!lock.appNapActivity) {
            lock.appNapActivity =
                services_.activityService.beginActivity(kActivityUserInteractive, kAppNapActivityReason);
        }
        return;
    }
    lock.appNapActivity.reset();
}

}  // namespace zovovazi
