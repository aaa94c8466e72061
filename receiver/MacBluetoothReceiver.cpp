#include "receiver/MacBluetoothReceiver.h"

#include <csignal>

#include "receiver/link/BleServiceConstants.h"

namespace zovovazi {

std::shared_ptr<MacBluetoothReceiver> MacBluetoothReceiver::create(ReceiverServices services) {
    std::shared_ptr<MacBluetoothReceiver> receiver(new MacBluetoothReceiver(std::move(services)));
    receiver->finishStartUp();
    return receiver;
}

MacBluetoothReceiver::MacBluetoothReceiver(ReceiverServices services) : services_(std::move(services)) {
    // The host identity first: the advertisement and every handshake name it.
    loadOrCreateHostId();

    // The initial published values, read without prompting, then the owned objects.
    published_.launchAtLogin = services_.loginItem.status() == LoginItemStatus::enabled;
    published_.selectedLaserColor = LaserColorPreset::loadSaved(services_.defaults);
    published_.isLaserTrailsEnabled =
        services_.defaults.boolean(kLaserTrailsEnabledDefaultsKey).valueOr(false);
    published_.selectedLaserTrailStyle = LaserTrailStyle::loadSavedStyle(services_.defaults);
    published_.isCatwhirlEnabled = services_.defaults.boolean(kCatwhirlEnabledDefaultsKey).valueOr(false);
    published_.hasAccessibilityPermission = services_.permissions.isAccessibilityTrusted(false);
    published_.hasScreenRecordingPermission = services_.permissions.hasScreenCaptureAccess();

    approvalStore_ = std::make_unique<MacDeviceApprovalStore>(services_.defaults, services_.clock,
                                                              services_.mainQueue, services_.approvalPrompts);
    MacDebugTelemetry& telemetry = services_.telemetry;
    laserOverlay_ = std::make_shared<MacLaserOverlayWindowController>(OverlayEnvironment{
        services_.clock, services_.mainQueue, services_.defaults, services_.screens, services_.compositor,
        services_.overlayWindowFactory, services_.random, [&telemetry] { return telemetry.allowCapture(); },
        [&telemetry](std::uint64_t enqueuedAtNs, double renderMs) {
            telemetry.recordCursorFrameRendered(enqueuedAtNs, renderMs);
        }});
    continuousCapture_ = std::make_shared<MacContinuousScreenCapture>(services_.workQueues, services_.clock,
                                                                      &MacBluetoothReceiver::encodeResizedJPEG);
    // The object is complete; the rest of the start-up runs in finishStartUp().
}

void MacBluetoothReceiver::endProcess() {
    approvalStore_->writePendingChanges();
    services_.terminate();
}

// The fields own what the receiver started: the handles of timers and read sources cancel them, the sockets
// close, the trust store writes what waits to be written.
MacBluetoothReceiver::~MacBluetoothReceiver() = default;

void MacBluetoothReceiver::finishStartUp() {
    // A write to a socket whose peer has gone must never end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The saved settings go into the overlay.
    MacLaserOverlayWindowController& overlay = *laserOverlay_;
    overlay.catwhirl().isEnabled = published_.isCatwhirlEnabled;
    overlay.laserTrail().isEnabled = published_.isLaserTrailsEnabled;
    overlay.laserTrail().style = published_.selectedLaserTrailStyle;
    // The state's preset (written only when it differs) and the trail's, without a preview.
    overlay.setColorPreset(published_.selectedLaserColor, false);

    // While the overlay animates, the capture drops frames.
    overlay.onOverlayAnimationChanged = [weak = weak_from_this()](bool animating) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard lock(self->continuousCapture_->laserLock);
        self->continuousCapture_->isOverlayAnimating = animating;
    };

    // The overlay window is made ahead of the first laser move, the receiver starts enabled and so holds its
    // activity, and the local address is read for the first handshakes, and again whenever an interface, an
    // address or a route changes (the host network has forgotten what it read by then).
    overlay.warmUpOverlayWindow();
    updateAppNapActivity();
    identity.localIPAddress = detectLocalIPAddress().value_or("127.0.0.1");
    identity.networkChanges = services_.interfaceChanges.interfacesChanged().subscribe([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->refreshLocalIPAddress();
        }
    });

    // The callbacks of the trust store and the capture, then the observers of open menus and of the
    // session's lock and sleep.
    installApprovalStoreCallbacks();
    installCaptureCallbacks();
    startMenuTrackingObservers();
    startLockScreenAndSleepObservers();

    // Bluetooth: the service is added once the manager reports powered on.
    bluetooth.peripheralManager = services_.makePeripheralManager(weak_from_this(), services_.mainQueue);

    // The network links: the UDP socket, the HTTP listener and the DNS-SD record.
    startSimulatorLoopbackListener();
    startSlidePreviewHTTPServer();
    startBonjourAdvertiser();

    // Accessibility is asked for with the system's prompt; screen recording is only checked.
    setAccessibilityPermission(services_.permissions.isAccessibilityTrusted(true), false);
    const bool canCapture = services_.permissions.hasScreenCaptureAccess();
    setScreenRecordingPermission(canCapture, true);
    setScreenCaptureStatus(
        canCapture ? "Standby (Starts on Phone Connect)" : "Off (Enable in menu for iPhone slide mirror)",
        true);

    // What runs from now on: the presentation poll, the global key and mouse monitors, the application and
    // desktop observers, and the silent update schedule.
    startPresentationStatePolling();
    startGlobalKeyboardMonitor();
    startForegroundAppAndSpaceObservers();
    startSilentIdleUpdateScheduler();
}

void MacBluetoothReceiver::installApprovalStoreCallbacks() {
    approvalStore_->onDecisionMade = [weak = weak_from_this()](const std::string& deviceId,
                                                               const std::string& deviceName,
                                                               MacApprovalUserChoice choice) {
        if (const auto self = weak.lock()) {
            self->handleApprovalDecision(deviceId, deviceName, choice);
        }
    };
    approvalStore_->onManagedDevicesChanged = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->refreshManagedDevicesMenu();
        }
    };
}

void MacBluetoothReceiver::installCaptureCallbacks() {
    continuousCapture_->onEncodedFrames = [weak = weak_from_this(), &queue = services_.mainQueue](
                                              Bytes previewJpeg, Bytes bleJpeg, std::uint64_t generation) {
        queue.post([weak, previewJpeg = std::move(previewJpeg), bleJpeg = std::move(bleJpeg), generation]() mutable {
            if (const auto self = weak.lock()) {
                self->handleEncodedFrames(std::move(previewJpeg), std::move(bleJpeg), generation);
            }
        });
    };
    continuousCapture_->onStreamStopped = [weak = weak_from_this(), &queue = services_.mainQueue](
                                              std::uint64_t generation) {
        queue.post([weak, generation] {
            if (const auto self = weak.lock()) {
                self->handleStreamStopped(generation);
            }
        });
    };
}

void MacBluetoothReceiver::setReceiverEnabled(bool enabled) {
    if (enabled == published_.isReceiverEnabled) {
        return;
    }
    publish(&PublishedValues::isReceiverEnabled, enabled);
    updateAppNapActivity();

    if (enabled) {
        startBonjourAdvertiser();
        PeripheralManager* manager = bluetooth.peripheralManager.get();
        std::string status = "Turn on Mac Bluetooth";
        if (manager != nullptr && manager->state() == PeripheralManagerState::poweredOn) {
            manager->startAdvertising(bleAdvertisement());
            setWatchReady(true, true);
            status = "Ready for Watch & iPhone";
        }
        setStatusMessage(status, true);
        setLastAction("Receiver Enabled", true);
        pollPresentationState(true);
        return;
    }

    identity.bonjourService.reset();
    if (bluetooth.peripheralManager && bluetooth.peripheralManager->isAdvertising()) {
        bluetooth.peripheralManager->stopAdvertising();
    }
    forgetAllLinks();
    udp.lastUdpKeepaliveTouchByIP.clear();
    capture.outgoingBLEImagePackets.clear();
    capture.hasPendingBLERetransmit = false;
    capture.lastHTTPPreviewServedTime = kDistantPast;
    stopContinuousScreenStream(true);
    laserOverlay_->hideLaser(true);
    setWatchReady(false, true);
    setStatusMessage("Paused — Not Listening", true);
    setScreenCaptureStatus("Paused", true);
    setLastAction("Receiver Disabled", true);
}

}  // namespace zovovazi
