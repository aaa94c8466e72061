/*
 * Takes the text packets of the controllers and carries them out on the receiver. A packet is
 * parsed into a command and must pass the enabled and lock tests, except for the notice that a
 * controller closes, which is handled before them. Accepted packets mark their channel as active
 * and then split: laser commands take a short path that leaves out the permission queries, control
 * commands refresh permissions and channels first. The laser path also records the times by which
 * the presentation poll decides to stay out of its way.
 */
#include <mutex>

#include "control/WatchCommand.h"
#include "platform/Overloaded.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

namespace {

// While the pointer stays shown, laser moves prune the channels at most this often.
constexpr double kLaserHousekeepingInterval = 2.0;

}  // namespace

void MacBluetoothReceiver::handleIncomingWatchPacket(const std::string& text,
                                                     const std::string& sourceChannel) {
    const WatchCommand command = parseWatchCommand(text);
    // A controller that closes is forgotten even while the receiver is paused or the machine is locked.
    if (std::holds_alternative<AppClosedCommand>(command)) {
        handleControllerAppClosed(sourceChannel);
        return;
    }
    // A packet refused here or by the lock test does not count as activity, so it cannot keep a
    // controller marked as active.
    if (!published_.isReceiverEnabled) {
        return;
    }
    if (isMacLockedOrInactive()) {
        laserOverlay_->forceHideAllForLockScreen();
        return;
    }

    // This is uptime, the clock the presentation poll compares with. The capture's laser time
    // below uses absoluteTime() instead, and the two must not be mixed.
    const double now = services_.clock.uptime();
    channels.lastMobileActivityTime = now;
    touchChannelActivity(sourceChannel);

    // Moves can arrive in quick succession. Returning here keeps the permission queries and the
    // pruning below from running for each of them.
    if (const auto* laser = std::get_if<LaserCommand>(&command)) {
        handleLaserCommand(*laser, now, sourceChannel);
        return;
    }
    setAccessibilityPermission(services_.permissions.isAccessibilityTrusted(false), false);
    setScreenRecordingPermission(services_.permissions.hasScreenCaptureAccess(), false);
    pruneStaleChannels();
    // std::get throws if the command holds another alternative. Closing and laser commands have
    // returned above, so a new alternative of WatchCommand needs its own branch before this line.
    handleControlCommand(std::get<ControlCommand>(command));
}

// The channel is removed before the test for remaining controllers, so that the closing one does
// not count itself. If others remain, the stream and the pointer are left to them.
void MacBluetoothReceiver::handleControllerAppClosed(const std::string& sourceChannel) {
    removeChannelAndDevice(sourceChannel);
    if (hasActivePhysicalDevice() || !channels.activityByChannel.empty()) {
        pruneStaleChannels();
        setLastAction("Mobile Device Disconnected", false);
        return;
    }
    // The last controller is gone.
    channels.lastMobileActivityTime = kDistantPast;
    // Resetting the times makes the tests for recent activity fail at once. Otherwise the poll
    // would treat the controller as active for up to 26 seconds more and could hold back Bluetooth
    // images for a preview that nobody fetches now.
    channels.lastClientActiveTime = kDistantPast;
    capture.lastHTTPPreviewServedTime = kDistantPast;
    udp.lastUDPClientSeenTime = kDistantPast;
    pruneStaleChannels();
    stopContinuousScreenStream(true);
    laserOverlay_->hideLaser(false);
    // This point is also reached while the receiver is disabled, hence the two texts.
    setStatusMessage(published_.isReceiverEnabled ? "Ready for Watch & iPhone" : "Paused — Not Listening",
                     false);
    setLastAction("Mobile App Closed", false);
}

// A return inside one of the handlers leaves only that handler. An alternative without a handler
// does not compile, so a new laser command must be added here.
void MacBluetoothReceiver::handleLaserCommand(const LaserCommand& command, double now,
                                              const std::string& sourceChannel) {
    MacLaserOverlayWindowController& overlay = *laserOverlay_;
    std::visit(
        Overloaded{
            [&](const LaserOffCommand&) {
                // Read before hiding, so that an off command for a pointer already hidden does not
                // overwrite the last action.
                const bool wasShown = overlay.state().isActive;
                overlay.hideLaser(false);
                // While an overlay animation still runs, the laser activity time is kept; it is
                // cleared only when nothing moves any more.
                if (!overlay.hasActiveOverlayAnimation()) {
                    std::lock_guard lock(continuousCapture_->laserLock);
                    continuousCapture_->lastLaserActivityCFAbsTime = 0;
                }
                if (wasShown) {
                    setLastAction("Laser Pointer Off", false);
                }
                drainBLEImagePackets();
            },
            [&](const LaserColorCommand& color) {
                if (color.preset) {
                    setLaserColor(*color.preset, false);
                }
            },
            [&](const LaserCatwhirlCommand& catwhirl) { setCatwhirlEnabled(catwhirl.enabled, false); },
            [&](const LaserTrailsCommand& trails) { setLaserTrailsEnabled(trails.enabled, false); },
            [&](const LaserTrailStyleCommand& trailStyle) {
                if (trailStyle.style) {
                    setLaserTrailStyle(*trailStyle.style, false);
                }
            },
            [&](const OverlayCaptureCommand& capture) {
                // The new setting must be in place before the screens are synchronised with it.
                services_.telemetry.setAllowCapture(capture.allowed);
                overlay.syncAllScreens();
            },
            [&](const TelemetryPhaseCommand& phase) {
                services_.telemetry.setCurrentPhase(phase.phase);
                if (testDeckWindow) {
                    testDeckWindow->setQaBanner(phase.banner);
                }
            },
            [&](const TestDeckCommand& deck) { handleTestDeckCommand(deck.command); },
            [&](const QaControlCommand& qa) { handleQaControlPacket(qa.payload, sourceChannel); },
            [&](const LaserMoveCommand& move) {
                // Every laser move counts as laser activity, also one whose coordinates cannot be read.
                const std::uint64_t enqueuedAtNs = services_.telemetry.recordUdpLaserPacket();
                const bool wasShown = overlay.state().isActive;
                commands.lastLaserPacketTime = now;
                {
                    // The block releases laserLock before pruning and drawing, which need not run
                    // under it.
                    std::lock_guard lock(continuousCapture_->laserLock);
                    continuousCapture_->lastLaserActivityCFAbsTime = services_.clock.absoluteTime();
                }
                // If the pointer appears at 10.0, the moves at 10.5 and 11.9 do not prune, and the
                // first one from 12.0 on does. The poll returns before its own pruning while the
                // laser is in use, so this keeps stale channels from piling up.
                if (!wasShown || now - commands.lastLaserHousekeepingTime >= kLaserHousekeepingInterval) {
                    commands.lastLaserHousekeepingTime = now;
                    pruneStaleChannels();
                }
                if (!move.target) {
                    return;
                }
                overlay.showLaser(move.target->x, move.target->y, move.target->style, enqueuedAtNs);
                if (!wasShown) {
                    setLastAction("Laser (" + std::string(move.target->style.rawValue()) + ")", false);
                }
            },
        },
        command);
}

void MacBluetoothReceiver::handleControlCommand(const ControlCommand& command) {
    std::visit(
        Overloaded{
            [&](const CrownScrollCommand& scroll) {
                if (!isFrontmostSlidePresentation()) {
                    // Dropping the gesture keeps crown travel that was spent on scrolling from
                    // counting towards a slide step later.
                    commands.crown.dropGesture();
                    postPixelScroll(scroll.pixels);
                    return;
                }
                // An empty result means that this movement completes no step yet.
                if (const std::optional<int> direction = consumeCrownScrollForSlideStep(scroll.pixels)) {
                    executeDiscreteSlideStep(*direction > 0, "Crown ");
                }
            },
            [&](const CrownZoomCommand& zoom) {
                postKeystroke(zoom.zoomIn ? kKeyCodeEquals : kKeyCodeMinus, kEventFlagCommand);
                setLastAction(zoom.zoomIn ? "Crown Zoom In (⌘+)" : "Crown Zoom Out (⌘-)", false);
            },
            [&](const SlideStepCommand& step) { executeDiscreteSlideStep(step.isNext, ""); },
            [&](const BlackoutCommand&) {
                postKeystroke(kKeyCodeB, 0);
                setLastAction("Blackout Screen (B)", false);
            },
            [&](const SyncCommand&) {
                // The forced poll broadcasts the slide state even when nothing changed, so an
                // admitted poll answers the controller that asked.
                captureLatestSlideSnapshot(true, false);
                pollPresentationState(true);
            },
            [](const UnknownCommand&) {},
        },
        command);
}

}  // namespace zovovazi
