/*
 * Turns what happens on the machine itself, such as an application coming to the front, a change
 * of space, a key or a click, into fresh reads of the presentation. Each registered callback
 * passes its event to a handler, which schedules its work through runWhenStillUsable instead of
 * reading at once. The handlers nest these steps: a step without delay queues a later one, so the
 * reads run after the presentation has had time to redraw. Whether the receiver is enabled and the
 * machine unlocked is tested anew before each step.
 */
#include "control/WatchedSlideKeys.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// How long the presentation gets to show what the local activity changed before it is read again.
constexpr double kAfterActivationSeconds = 0.22;
constexpr double kAfterSpaceChangeSeconds = 0.18;
// With the settle time added, a key leads to reads about 0.12 and 0.34 seconds after it, and a
// click to reads after about 0.14 and 0.36.
constexpr double kAfterKeySeconds = 0.12;
constexpr double kAfterMouseUpSeconds = 0.14;
// The second, unforced read after a key or click.
constexpr double kSettleSeconds = 0.22;

}  // namespace

// The receiver must already be owned by a shared_ptr here. In a constructor weak_from_this() is
// still empty, and the callbacks would then do nothing.
void MacBluetoothReceiver::startForegroundAppAndSpaceObservers() {
    WorkspaceNotifications& notifications = services_.workspaceNotifications;
    notifications.observeApplicationActivation(
        [weak = weak_from_this()](const std::optional<RunningApplication>& application) {
            if (const auto self = weak.lock()) {
                self->handleApplicationActivated(application);
            }
        });
    notifications.observeActiveSpaceChange([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->handleActiveSpaceChanged();
        }
    });
}

// The returned monitors are kept in commands, so a second call replaces the first pair. Both
// callbacks pass on the event time, by which the handlers later recognise input that this
// application received itself.
void MacBluetoothReceiver::startGlobalKeyboardMonitor() {
    GlobalEventMonitor& monitor = services_.globalEventMonitor;
    commands.globalKeyMonitor =
        monitor.addKeyDownMonitor([weak = weak_from_this()](VirtualKeyCode keyCode, InputEventTime time) {
            if (const auto self = weak.lock()) {
                self->handleGlobalKeyDown(keyCode, time);
            }
        });
    commands.globalMouseMonitor = monitor.addMouseUpMonitor([weak = weak_from_this()](InputEventTime time) {
        if (const auto self = weak.lock()) {
            self->handleGlobalMouseUp(time);
        }
    });
}

// A step whose conditions fail when its time comes is dropped, not put off. The reference it
// receives is kept alive by self only during the call, so a step that needs more time must call
// this method again on that reference and not capture it.
void MacBluetoothReceiver::runWhenStillUsable(double delaySeconds,
                                              std::function<void(MacBluetoothReceiver&)> step) {
    commands.activityTasks.add(
        services_.mainQueue.postAfter(delaySeconds, [weak = weak_from_this(), step = std::move(step)] {
            const auto self = weak.lock();
            // The enabled test comes first, which spares a disabled receiver the lock query.
            if (self && self->published_.isReceiverEnabled && !self->isMacLockedOrInactive()) {
                step(*self);
            }
        }));
}

void MacBluetoothReceiver::handleApplicationActivated(const std::optional<RunningApplication>& application) {
    const std::string bundle =
        application && application->bundleIdentifier ? *application->bundleIdentifier : std::string();
    // This application's own menus and windows are no presentation.
    if (isOwnApplication(bundle)) {
        return;
    }
    runWhenStillUsable(0, [](MacBluetoothReceiver& self) {
        self.pollPresentationState(true);
        self.captureLatestSlideSnapshot(true, false);
        // This poll is unforced, so for an ordinary application it probes again only if the target
        // or the detected flag differs from what the forced poll recorded.
        self.runWhenStillUsable(kAfterActivationSeconds,
                                [](MacBluetoothReceiver& later) { later.pollPresentationState(false); });
    });
}

void MacBluetoothReceiver::handleActiveSpaceChanged() {
    runWhenStillUsable(0, [](MacBluetoothReceiver& self) {
        self.runWhenStillUsable(kAfterSpaceChangeSeconds, [](MacBluetoothReceiver& later) {
            later.pollPresentationState(true);
            later.captureLatestSlideSnapshot(true, false);
        });
    });
}

// Keys that move no slide are dropped before anything is queued, so ordinary typing leaves no
// tasks behind.
void MacBluetoothReceiver::handleGlobalKeyDown(VirtualKeyCode keyCode, InputEventTime time) {
    const std::optional<SlideKeyMove> move = watchedSlideKeyMove(keyCode);
    if (!move) {
        return;
    }
    runWhenStillUsable(0, [move = *move, time](MacBluetoothReceiver& self) {
        self.runWhenStillUsable(kAfterKeySeconds, [move, time](MacBluetoothReceiver& later) {
            // A key that went to this application's own window or menu is no slide key; by now the
            // application has handled its own copy and noted its time.
            if (later.services_.ownInputTimes.contains(time)) {
                return;
            }
            // Forced, because recent laser use or a recent probe would otherwise end the poll
            // early and its result would not tell whether a slide number was read.
            const bool found = later.pollPresentationState(true);
            if (!found && later.poll.isSlidePresentationDetected) {
                const std::int64_t current = later.effectiveCurrentSlide();
                const std::int64_t slide = optimisticSlide(move, current, later.effectiveTotalSlides());
                if (slide != current) {
                    // The window is a slide presentation but its number could not be read, so the
                    // key's effect is estimated. The estimate lasts: while the context stays the
                    // same, a later poll that reads nothing keeps the previous slide.
                    later.setPresentationMetadata(slide, std::nullopt, std::nullopt, std::nullopt, false);
                }
                later.captureLatestSlideSnapshot(true, false);
                // The forced poll has already broadcast, but with the slide from before the
                // estimate.
                later.broadcastSlideStateToWatch();
                return;
            }
            later.captureLatestSlideSnapshot(true, false);
            later.runWhenStillUsable(kSettleSeconds,
                                     [](MacBluetoothReceiver& last) { last.pollPresentationState(false); });
        });
    });
}

// A click is weaker evidence than a slide key, so both polls are unforced and no snapshot is
// requested here. Input of this application ends the work before the second read is queued, while
// an open menu skips just the read it coincides with, since it may have closed by the next one.
void MacBluetoothReceiver::handleGlobalMouseUp(InputEventTime time) {
    runWhenStillUsable(0, [time](MacBluetoothReceiver& self) {
        self.runWhenStillUsable(kAfterMouseUpSeconds, [time](MacBluetoothReceiver& later) {
            if (later.services_.ownInputTimes.contains(time)) {
                return;
            }
            // A click in the receiver's open menu is no click on the presentation.
            if (!later.isBrowsingMenuBarMenu()) {
                later.pollPresentationState(false);
            }
            later.runWhenStillUsable(kSettleSeconds, [](MacBluetoothReceiver& last) {
                if (!last.isBrowsingMenuBarMenu()) {
                    last.pollPresentationState(false);
                }
            });
        });
    });
}

}  // namespace zovovazi
