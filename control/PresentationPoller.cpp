/*
 * Keeps the receiver's picture of the current presentation up to date. A repeating timer on the
 * main queue starts a poll, which may stop early, refreshes permissions and the local address,
 * picks a target application and reads its slide position from scripts, the window title or
 * accessibility. The outcome is published as metadata and broadcast when it differs from the
 * previous state or the caller forces it, and a slide image for Bluetooth may follow. The previous
 * values must be read before the new ones are set, or no change would be seen.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "control/SlideCounters.h"
#include "control/SlideScripts.h"
#include "platform/Unicode.h"
#include "receiver/LinkProtocol.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

constexpr double kPollIntervalSeconds = 0.6;
// Laser packets this recent mean the presenter is pointing: the poll leaves the main thread to them.
constexpr double kLaserQuietSeconds = 0.65;
// An unchanged target is probed again only after this long.
constexpr double kHeavyPollIntervalSeconds = 2.4;
// The permissions and the local address are read again after this long.
constexpr double kRefreshIntervalSeconds = 5.0;
constexpr double kControllerActivitySeconds = 26.0;
// The BLE slide image is pushed only while no phone has pulled a preview over HTTP for this long.
constexpr double kHTTPPreviewQuietSeconds = 5.5;
constexpr double kBLEImageRefreshSeconds = 3.0;
constexpr double kBLEImageLaserQuietSeconds = 0.6;

// System surfaces in front of the presentation for a moment; the target stays the application before them.
constexpr std::array<std::string_view, 3> kExcludedSystemIdentifiers{
    "com.apple.controlcenter", "com.apple.notificationcenterui", "com.apple.Spotlight"};

// Words in a presentation's name that already say it shows slides.
constexpr std::array<std::string_view, 7> kSlideNameWords{"slides", "powerpoint", "keynote", "canva",
                                                          "pitch",  "impress",    "deckset"};

// Looks for the words anywhere in the lower-cased name, so "My Slides" matches; words added to the
// table must be lower case.
bool nameSaysSlides(std::string_view name) {
    const std::string lowercased = unicode::lowercased(name);
    return std::ranges::any_of(kSlideNameWords, [&lowercased](std::string_view word) {
        return lowercased.find(word) != std::string::npos;
    });
}

}  // namespace

void MacBluetoothReceiver::startPresentationStatePolling() {
    // The timer holds the receiver weakly, so a tick after the receiver is gone does nothing.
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

// Takes the front application if it has a bundle identifier and is neither this application nor an
// excluded system surface, and remembers its process. Otherwise it falls back to the remembered
// process, so opening this application's own windows does not lose the presentation.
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
            // A process that is still listed but has terminated is no target.
            return app.isTerminated ? std::nullopt : std::optional<RunningApplication>(std::move(app));
        }
    }
    return std::nullopt;
}

// The result depends on where the poll ends: false when the receiver is off or the Mac is locked
// or inactive, the last slide detection when the probes are put off, and otherwise whether a probe
// gave a slide position.
bool MacBluetoothReceiver::pollPresentationState(bool forceBroadcast) {
    if (!published_.isReceiverEnabled) {
        laserOverlay_->hideLaser(false);
        return false;
    }
    if (isMacLockedOrInactive()) {
        laserOverlay_->forceHideAllForLockScreen();
        return false;
    }
    // The receiver is on and the Mac is in use at this point, so the overlay may show again.
    laserOverlay_->isSuppressedForLockOrSleep = false;
    const double now = services_.clock.now();

    // While the laser is in use the heavy probes wait.
    if (!forceBroadcast && (now - commands.lastLaserPacketTime < kLaserQuietSeconds ||
                            laserOverlay_->hasActiveOverlayAnimation())) {
        // Nothing was probed, so the last detection stands.
        return poll.isSlidePresentationDetected;
    }

    // Read before the refresh below, so that a permission granted or withdrawn in this poll counts
    // as a change further down.
    const bool screenRecBefore = effectiveHasScreenRecordingPermission();
    bool screenRec = screenRecBefore;
    if (forceBroadcast || now - poll.lastScreenRecCheckTime >= kRefreshIntervalSeconds) {
        poll.lastScreenRecCheckTime = now;
        setAccessibilityPermission(services_.permissions.isAccessibilityTrusted(false), false);
        screenRec = services_.permissions.hasScreenCaptureAccess();
        setScreenRecordingPermission(screenRec, false);
    }
    // While the address is still the loopback one, it is read again in each poll that gets this
    // far instead of every 5 s, so a network that comes up is noticed soon.
    if (forceBroadcast || now - poll.lastIPCheckTime >= kRefreshIntervalSeconds ||
        identity.localIPAddress == "127.0.0.1") {
        poll.lastIPCheckTime = now;
        refreshLocalIPAddress();
    }

    // Pruning comes first, so that the channel lookup below does not count a stale entry as an
    // active controller.
    pruneStaleChannels();
    const bool activeController = hasActivePhysicalDevice() ||
                                  channels.activityByChannel.contains(std::string(kSimulatorChannelKey)) ||
                                  now - channels.lastMobileActivityTime <= kControllerActivitySeconds;

    const std::int64_t prevSlide = effectiveCurrentSlide();
    const std::int64_t prevTotal = effectiveTotalSlides();
    const std::string prevApp = effectiveActiveAppName();
    const std::string prevNotes = effectiveCurrentSlideNotes();
    const std::string prevDenied = effectiveAutomationDeniedAppName();
    const std::optional<RunningApplication> target = selectPresentationTarget();

    bool found = false;
    // Detection and name start from the previous state, so they stay as they are when there is no
    // target.
    bool isSlide = poll.isSlidePresentationDetected;
    std::string name = prevApp;
    std::string bundle;
    std::string windowIdentity;
    // The deck name when a script answered; it then names the deck in the context key.
    std::optional<std::string> scriptDeckName;
    std::int64_t slide = 0;
    std::int64_t total = 0;
    std::string notes;

    if (target) {
        // Joins process and detection, as in "412|true". A new target is therefore probed at once,
        // and so is the same target in the poll after its detection flipped.
        const std::string signature = std::to_string(target->processIdentifier) + "|" +
                                      (poll.isSlidePresentationDetected ? "true" : "false");
        // With a tick each 0.6 s, an unchanged target is probed at roughly every fourth one.
        if (!forceBroadcast && signature == poll.lastHeavyAppPollSignature &&
            now - poll.lastHeavyAppPollTime < kHeavyPollIntervalSeconds) {
            // The stream is still looked after when the probes are skipped, so it need not wait
            // for the next full poll.
            if (screenRec && activeController) {
                ensureContinuousScreenStream(laserOverlay_->currentTargetDisplayID(), false);
            }
            return poll.isSlidePresentationDetected;
        }
        poll.lastHeavyAppPollSignature = signature;
        poll.lastHeavyAppPollTime = now;

        bundle = target->bundleIdentifier ? unicode::lowercased(*target->bundleIdentifier) : std::string();
        const PresentationWindowInfo info = inspectFrontmostPresentationWindow(*target);
        windowIdentity = info.normalizedWindowIdentity;
        isSlide = info.isSlidePresentation;
        // The name found by the window inspection wins over the application's own name.
        name = info.slideAppOverride.value_or(target->localizedName.value_or("Presentation"));

        // Returns whether there was an answer, so that probes can be chained with || and the first
        // answer ends the chain.
        const auto takeScript = [&](const std::optional<SlideProbeResult>& result) {
            if (result) {
                found = true;
                slide = result->current;
                total = result->total;
                notes = result->notes;
                scriptDeckName = result->deckName;
            }
            return result.has_value();
        };
        // A counter carries only a position, so the notes and the deck name stay empty.
        const auto takeCounter = [&](const std::optional<SlideCounter>& counter) {
            if (counter) {
                found = true;
                slide = counter->current;
                total = counter->total;
            }
            return counter.has_value();
        };
        const auto titleCounter = [&info]() -> std::optional<SlideCounter> {
            return info.rawWindowTitle.empty() ? std::nullopt : parseSlideOrPageString(info.rawWindowTitle);
        };

        if (bundle == kPowerPointBundleIdentifier || bundle == kKeynoteBundleIdentifier) {
            const bool isPowerPoint = bundle == kPowerPointBundleIdentifier;
            // The script goes first because it alone also brings notes and a deck name; the title
            // and then accessibility are tried only if it gives nothing. If all three fail, the
            // name and detection from the window inspection stay.
            if (takeScript(isPowerPoint ? queryPowerPointSlideState() : queryKeynoteSlideState()) ||
                takeCounter(titleCounter()) ||
                takeCounter(queryAccessibilitySlideState(target->processIdentifier))) {
                name = isPowerPoint ? "PowerPoint" : "Keynote";
                isSlide = true;
            }
        } else if (const std::optional<SlideCounter> counter = titleCounter()) {
            takeCounter(counter);
            // A title with "Page 2 of 9" gives slide 2 of 9 but does not turn a document into a
            // slide deck; "Slide 2 of 9" does.
            isSlide = isSlide || counter->isSlideDeck;
        } else if (const std::optional<SlideCounter> element =
                       queryAccessibilitySlideState(target->processIdentifier)) {
            takeCounter(element);
            if (element->isSlideDeck) {
                isSlide = true;
                // A name that already speaks of slides is more telling than the general one, so it
                // is kept.
                if (!nameSaysSlides(name)) {
                    name = "Web Slides";
                }
            }
        } else if (!isSlide) {
            // Another application in front while a presentation application runs behind it.
            if (takeScript(queryKeynoteSlideState())) {
                // Only the name and the script's values are taken over; isSlide stays false, since
                // the window in front shows no slides.
                name = "Keynote";
            } else if (takeScript(queryPowerPointSlideState())) {
                name = "PowerPoint";
            }
        }
    }

    // Names the presentation by its application and deck. Without a target both halves are empty
    // and the key is "|".
    const std::string contextKey = bundle + "|" + scriptDeckName.value_or(windowIdentity);
    const bool contextChanged = contextKey != poll.lastPresentationContextKey;
    poll.lastPresentationContextKey = contextKey;

    if (!found) {
        total = 0;
        notes.clear();
        // Without an answer the position survives only in the same slide deck: a previous slide 7
        // stays 7, while a new context or a window without slides starts at 1. The maximum lifts a
        // previous 0 to 1.
        slide = contextChanged ? 1 : (isSlide ? std::max<std::int64_t>(prevSlide, 1) : 1);
    }

    poll.isSlidePresentationDetected = isSlide;
    // Must come after the previous values were read and before the broadcast, which is given no
    // values of its own.
    setPresentationMetadata(slide, total, name, notes, false);

    const std::uint32_t displayID = laserOverlay_->currentTargetDisplayID();
    // A last captured display of 0 is left out of the comparison, so it does not count as a move
    // to another display.
    const bool changed = slide != prevSlide || total != prevTotal || name != prevApp || notes != prevNotes ||
                         (capture.lastCapturedDisplayID != 0 && displayID != capture.lastCapturedDisplayID) ||
                         screenRec != screenRecBefore || effectiveAutomationDeniedAppName() != prevDenied;

    const bool captureWanted = screenRec && activeController;
    if (captureWanted) {
        ensureContinuousScreenStream(displayID, false);
    }
    // The second branch sends an image without any change, so it is stricter: the packets of the
    // last image must be gone, 3 s must have passed since the last push, and the laser must have
    // rested for 0.6 s.
    if (changed || forceBroadcast) {
        broadcastSlideStateToWatch();
        // The clock is read again, as the probes may have taken a while since now was set.
        if (captureWanted &&
            services_.clock.now() - capture.lastHTTPPreviewServedTime > kHTTPPreviewQuietSeconds) {
            capture.hasPendingBLERetransmit = true;
            queueBLEImageTransfer();
        }
    } else if (captureWanted && now - capture.lastHTTPPreviewServedTime > kHTTPPreviewQuietSeconds &&
               capture.outgoingBLEImagePackets.empty() &&
               now - capture.lastBLEImagePushTime >= kBLEImageRefreshSeconds &&
               now - commands.lastLaserPacketTime >= kBLEImageLaserQuietSeconds) {
        // The periodic refresh of the slide image on Bluetooth.
        queueBLEImageTransfer();
    }
    // Tells whether a position was read, not whether slides are showing: a page counter in a
    // document gives true as well.
    return found;
}

}  // namespace zovovazi
