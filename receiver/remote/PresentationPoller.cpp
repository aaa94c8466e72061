/*
 * Finds the presentation in front, reads its slide, total and notes, publishes them and reports
 * changes to the controllers. The timer and other methods of the receiver enter through
 * pollPresentationState, which first checks that polling is allowed, then records the values
 * published so far, refreshes permissions, picks a target, probes it, publishes and finally
 * compares with the recorded values. The poll state carries the last target, the last probe and
 * the last context from one call to the next. A forced poll passes over the waiting times and
 * broadcasts even without a change.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "control/SlideCounters.h"
#include "control/SlideScripts.h"
#include "platform/Unicode.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// Against the 2.4 seconds between heavy probes, an unchanged target is probed on about every
// fourth tick.
constexpr double kPollIntervalSeconds = 0.6;
// Laser packets this recent mean the presenter is pointing: the poll leaves the main thread to them.
constexpr double kLaserQuietSeconds = 0.65;
// An unchanged target is probed again only after this long.
constexpr double kHeavyPollIntervalSeconds = 2.4;
// The permissions and the local address are read again after this long.
constexpr double kRefreshIntervalSeconds = 5.0;
// Counted from the last packet that passed the dispatcher's enabled and lock tests.
constexpr double kControllerActivitySeconds = 26.0;
// The BLE slide image is pushed only while no phone has pulled a preview over HTTP for this long.
constexpr double kBLEImageRefreshSeconds = 3.0;
constexpr double kBLEImageLaserQuietSeconds = 0.6;

// The test presentation's context: its bundle and the deck of each mode.
constexpr std::string_view kTestDeckContextBundle = "net.zovovazi.mac.qadeck";
// The two names give the modes different context keys, so a switch between slides and PDF counts
// as a new presentation.
constexpr std::string_view kTestDeckSlidesName = "qa_slides";
constexpr std::string_view kTestDeckPdfName = "qa_pdf";

// System surfaces in front of the presentation for a moment; the target stays the application before them.
constexpr std::array<std::string_view, 3> kExcludedSystemIdentifiers{
    "com.apple.controlcenter", "com.apple.notificationcenterui", "com.apple.Spotlight"};

}  // namespace

// Ticks poll unforced and so stay cheap while the laser is in use or the target is unchanged. The
// weak pointer keeps the timer from prolonging the receiver's life.
void MacBluetoothReceiver::startPresentationStatePolling() {
    poll.pollTimer =
        services_.mainQueue.scheduleRepeating(kPollIntervalSeconds, 0, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // Ticks while a menu is open become one poll when it closes.
            if (self->isBrowsingMenuBarMenu()) {
                self->menu.needsPostMenuPoll = true;
                return;
            }
            self->pollPresentationState(false);
        });
}

// An ordinary application in front becomes the target and its process is remembered. Otherwise the
// remembered process is looked up: with Keynote as process 412 and Spotlight opened over it, the
// frontmost application is excluded, the list is searched for 412, and Keynote stays the target.
std::optional<RunningApplication> MacBluetoothReceiver::selectPresentationTarget() {
    std::optional<RunningApplication> front = services_.workspace.frontmostApplication();
    if (front && front->bundleIdentifier && !isOwnApplication(*front->bundleIdentifier) &&
        std::ranges::find(kExcludedSystemIdentifiers, *front->bundleIdentifier) ==
            kExcludedSystemIdentifiers.end()) {
        poll.lastTargetAppPID = front->processIdentifier;
        return front;
    }
    // Zero means that no target has been remembered yet.
    if (poll.lastTargetAppPID == 0) {
        return std::nullopt;
    }
    for (RunningApplication& app : services_.workspace.runningApplications()) {
        if (app.processIdentifier == poll.lastTargetAppPID) {
            return app.isTerminated ? std::nullopt : std::optional<RunningApplication>(std::move(app));
        }
    }
    return std::nullopt;
}

// The result depends on the path taken. A refused poll gives false, and a poll cut short by laser
// use or a recent probe gives the detected flag of an earlier one. Only a complete poll tells
// whether a slide was read, so a caller that needs to know this must force it, as
// handleGlobalKeyDown does.
bool MacBluetoothReceiver::pollPresentationState(bool forceBroadcast) {
    if (!admitPresentationPoll()) {
        return false;
    }
    const double now = services_.clock.uptime();
    // While the laser is in use the heavy probes wait.
    if (!forceBroadcast && (now - commands.lastLaserPacketTime < kLaserQuietSeconds ||
                            laserOverlay_->hasActiveOverlayAnimation())) {
        // This leaves before the permissions are refreshed and the channels pruned, so both wait
        // until the laser rests or a forced poll comes.
        return poll.isSlidePresentationDetected;
    }

    // Must be taken before the refresh and the publishing below. Both overwrite these values, and
    // the report at the end would then find no change.
    const PresentationPollBaseline before{
        .slide = effectiveCurrentSlide(),
        .total = effectiveTotalSlides(),
        .appName = effectiveActiveAppName(),
        .notes = effectiveCurrentSlideNotes(),
        .automationDeniedAppName = effectiveAutomationDeniedAppName(),
        .hasScreenRecordingPermission = effectiveHasScreenRecordingPermission(),
    };
    const bool screenRec = refreshPermissionsAndLocalAddress(forceBroadcast, now, before);

    pruneStaleChannels();
    // A controller counts by a physical device, the simulator's channel or recent activity. With
    // the last accepted packet at 100, the third test holds up to and including 126.
    const bool activeController = hasActivePhysicalDevice() ||
                                  channels.activityByChannel.contains(std::string(kSimulatorChannelKey)) ||
                                  now - channels.lastMobileActivityTime <= kControllerActivitySeconds;

    // No target: nothing read, and the context of no presentation.
    PresentationPollReading reading;
    // The detected flag and the application name carry over from before, so losing the target does
    // not by itself end a slide presentation.
    reading.slide.isSlidePresentation = poll.isSlidePresentationDetected;
    reading.slide.appName = before.appName;
    reading.contextKey = "|";
    const std::optional<RunningApplication> target = selectPresentationTarget();
    if (isTestDeckVisible()) {
        // The visible test presentation is the one in front, whatever else is.
        reading = readTestDeck();
    } else if (target) {
        if (wasProbedRecently(*target, now, forceBroadcast)) {
            // The skipped probe publishes and broadcasts nothing, but the screen stream must still
            // be kept going for an active controller.
            if (screenRec && activeController) {
                ensureContinuousScreenStream(laserOverlay_->currentTargetDisplayID(), false);
            }
            return poll.isSlidePresentationDetected;
        }
        reading = probePresentationTarget(*target);
    }
    // Publishing comes first because it also corrects the reading when nothing was found. The
    // report must compare those corrected values, or it would see changes that were never
    // published.
    publishPresentationReading(reading, before.slide);
    reportPresentationChanges(before, reading.slide, screenRec, screenRec && activeController, forceBroadcast, now);
    return reading.slide.found;
}

// A refusal also hides the overlay, so a pointer left on screen disappears with the next poll
// after the receiver is disabled or the machine locked.
bool MacBluetoothReceiver::admitPresentationPoll() {
    if (!published_.isReceiverEnabled) {
        laserOverlay_->hideLaser(false);
        return false;
    }
    if (isMacLockedOrInactive()) {
        laserOverlay_->forceHideAllForLockScreen();
        return false;
    }
    // Resuming after an unlock lifts the suppression only if the receiver is enabled. For one
    // enabled later, it is lifted here.
    laserOverlay_->isSuppressedForLockOrSleep = false;
    return true;
}

// Returns the screen recording permission just read or, within the five seconds, the one from the
// baseline. The two refresh times are separate because the address can be due sooner.
bool MacBluetoothReceiver::refreshPermissionsAndLocalAddress(bool force, double now,
                                                             const PresentationPollBaseline& before) {
    bool screenRec = before.hasScreenRecordingPermission;
    if (force || now - poll.lastScreenRecCheckTime >= kRefreshIntervalSeconds) {
        poll.lastScreenRecCheckTime = now;
        setAccessibilityPermission(services_.permissions.isAccessibilityTrusted(false), false);
        screenRec = services_.permissions.hasScreenCaptureAccess();
        setScreenRecordingPermission(screenRec, false);
    }
    // The loopback address stands for no usable network address, so it is looked up again on each
    // call until a real one appears.
    if (force || now - poll.lastIPCheckTime >= kRefreshIntervalSeconds || identity.localIPAddress == "127.0.0.1") {
        poll.lastIPCheckTime = now;
        refreshLocalIPAddress();
    }
    return screenRec;
}

// Not a mere question: a false result also records the target as probed now, so the caller must go
// on to probe it. The signature holds the detected flag from before that probe. If process 412 is
// first seen as "412|false" and turns out to be a slide presentation, the next call sees
// "412|true" and probes again, and only then does the 2.4 second wait apply. Forced calls record
// the time too and so put off the next unforced probe.
bool MacBluetoothReceiver::wasProbedRecently(const RunningApplication& target, double now, bool force) {
    const std::string signature =
        std::to_string(target.processIdentifier) + "|" + (poll.isSlidePresentationDetected ? "true" : "false");
    if (!force && signature == poll.lastHeavyAppPollSignature &&
        now - poll.lastHeavyAppPollTime < kHeavyPollIntervalSeconds) {
        return true;
    }
    poll.lastHeavyAppPollSignature = signature;
    poll.lastHeavyAppPollTime = now;
    return false;
}

// The window must exist, since it is dereferenced without a test; the caller asks
// isTestDeckVisible() first.
PresentationPollReading MacBluetoothReceiver::readTestDeck() const {
    const MacTestPresentationWindow& deck = *testDeckWindow;
    const bool pdf = deck.isPdfMode();
    SlideProbeReading slide{
        .found = true,
        .slide = pdf ? deck.pdfPageNumber() : deck.slideNumber(),
        .total =
            pdf ? MacTestPresentationWindow::totalPdfPagesCount : MacTestPresentationWindow::totalSlidesCount,
        .notes = deck.currentSpeakerNotes(),
        .scriptDeckName = std::string(pdf ? kTestDeckPdfName : kTestDeckSlidesName),
        .isSlidePresentation = !pdf,
        .appName = pdf ? "PDF Viewer" : "Presentation",
    };
    // Built before the next line moves the slide away, because it uses the deck name in it.
    std::string contextKey = std::string(kTestDeckContextBundle) + "|" + *slide.scriptDeckName;
    return PresentationPollReading{.slide = std::move(slide), .contextKey = std::move(contextKey)};
}

// The bundle identifier is lowercased, so differences in case change neither the probing nor the
// context key.
PresentationPollReading MacBluetoothReceiver::probePresentationTarget(const RunningApplication& target) {
    const std::string bundle =
        target.bundleIdentifier ? unicode::lowercased(*target.bundleIdentifier) : std::string();
    const PresentationWindowInfo info = inspectFrontmostPresentationWindow(target);
    const std::int32_t pid = target.processIdentifier;
    // The probes are passed as functions, so the cascade decides which of them run. They capture
    // this and are meant for use during this call.
    SlideProbeReading slide = runSlideProbeCascade(
        bundle, info, info.slideAppOverride.value_or(target.localizedName.value_or("Presentation")),
        info.isSlidePresentation,
        SlideProbes{
            .powerPointScript = [this] { return queryPowerPointSlideState(); },
            .keynoteScript = [this] { return queryKeynoteSlideState(); },
            .elementCounter = [this, pid] { return queryAccessibilitySlideState(pid); },
        });
    // The deck name from a script is preferred, with the window's identity in its place when there
    // is none. A different key tells publishPresentationReading that another presentation is in
    // front.
    std::string contextKey = bundle + "|" + slide.scriptDeckName.value_or(info.normalizedWindowIdentity);
    return PresentationPollReading{.slide = std::move(slide), .contextKey = std::move(contextKey)};
}

// Changes the reading in place when nothing was found. The contexts must be compared before the
// new key is stored, or no change would ever show.
void MacBluetoothReceiver::publishPresentationReading(PresentationPollReading& reading, std::int64_t previousSlide) {
    const bool contextChanged = reading.contextKey != poll.lastPresentationContextKey;
    poll.lastPresentationContextKey = reading.contextKey;
    SlideProbeReading& slide = reading.slide;
    if (!slide.found) {
        // Nothing read: a new presentation starts at 1, the same slide presentation keeps its place.
        slide.total = 0;
        slide.notes.clear();
        // With slide 7 before and nothing read, the same slide presentation stays at 7, while a
        // new context or a window that is no slide presentation gives 1. A previous 0 is raised to
        // 1.
        slide.slide = contextChanged ? 1 : (slide.isSlidePresentation ? std::max<std::int64_t>(previousSlide, 1) : 1);
    }
    // The next probe signature and the key handler's estimate both rely on this flag.
    poll.isSlidePresentationDetected = slide.isSlidePresentation;
    setPresentationMetadata(slide.slide, slide.total, slide.appName, slide.notes, false);
}

// Compares the published reading with the baseline. The slide state is broadcast on a change or by
// force, whether or not capture is wanted; the stream and the Bluetooth image also need the
// permission and an active controller.
void MacBluetoothReceiver::reportPresentationChanges(const PresentationPollBaseline& before,
                                                     const SlideProbeReading& reading, bool screenRec,
                                                     bool captureWanted, bool forceBroadcast, double now) {
    const std::uint32_t displayID = laserOverlay_->currentTargetDisplayID();
    // A captured display of 0 means that there is none to compare with, so the first capture does
    // not count as a change of display.
    const bool changed = reading.slide != before.slide || reading.total != before.total ||
                         reading.appName != before.appName || reading.notes != before.notes ||
                         (capture.lastCapturedDisplayID != 0 && displayID != capture.lastCapturedDisplayID) ||
                         screenRec != before.hasScreenRecordingPermission ||
                         effectiveAutomationDeniedAppName() != before.automationDeniedAppName;
    if (captureWanted) {
        ensureContinuousScreenStream(displayID, false);
    }
    if (changed || forceBroadcast) {
        broadcastSlideStateToWatch();
        // A phone that recently fetched its preview over HTTP needs no image over Bluetooth.
        // Without a change, the branch below also requires an empty packet queue and three seconds
        // since the last push: after one at 50.0, the next comes at 53.0 at the earliest.
        if (captureWanted &&
            services_.clock.uptime() - capture.lastHTTPPreviewServedTime > kHTTPPreviewHoldSeconds) {
            capture.hasPendingBLERetransmit = true;
            queueBLEImageTransfer();
        }
    } else if (captureWanted && now - capture.lastHTTPPreviewServedTime > kHTTPPreviewHoldSeconds &&
               capture.outgoingBLEImagePackets.empty() &&
               now - capture.lastBLEImagePushTime >= kBLEImageRefreshSeconds &&
               now - commands.lastLaserPacketTime >= kBLEImageLaserQuietSeconds) {
        // The periodic refresh of the slide image on Bluetooth.
        queueBLEImageTransfer();
    }
}

}  // namespace zovovazi
