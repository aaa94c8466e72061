#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/MacContinuousScreenCapture.h"
#include "control/SlideCounters.h"
#include "control/SlideScripts.h"
#include "control/SlideStateProbes.h"
#include "control/WatchCommand.h"
#include "overlay/MacLaserOverlayWindowController.h"
#include "platform/ChangeSignal.h"
#include "qa/MacTestPresentationWindow.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "receiver/ReceiverFields.h"
#include "receiver/ReceiverServices.h"

namespace zovovazi {

inline constexpr std::string_view kHostIdDefaultsKey = "zovovazi.hostId";

// The one long-lived object of the application: published state for the menu, the controller links
// (Bluetooth LE, UDP, DNS-SD), the live channels and the trust store, and the objects of the other areas.
// Its methods are defined in one file per area. Main thread only.
class MacBluetoothReceiver final : public PeripheralManagerDelegate,
                                   public std::enable_shared_from_this<MacBluetoothReceiver> {
  public:
    // Builds the receiver and runs its start-up. Callbacks held by other objects refer to it weakly, so it
    // lives in shared ownership.
    static std::shared_ptr<MacBluetoothReceiver> create(ReceiverServices services);

    ~MacBluetoothReceiver() override;
    MacBluetoothReceiver(const MacBluetoothReceiver&) = delete;
    MacBluetoothReceiver& operator=(const MacBluetoothReceiver&) = delete;

    // ---- Enable switch and published state ------------------------------------------------------------

    void setReceiverEnabled(bool enabled);
    // Writes what still waits to be written (names learned within the last second) and ends the process.
    void endProcess();
    // The keys that step slides, as the menu's mode picker and the QA key-mode command choose them; not
    // stored.
    void setSelectedMode(MacPresentationMode mode);
    // Whether slide images may be served, as the QA sharing command sets it; not stored.
    void setScreenSharingEnabled(bool enabled);

    // What the menu and icon show.
    const PublishedValues& published() const { return published_; }
    // Fires before any published value changes.
    ChangeSignal& objectWillChange() { return objectWillChange_; }

    // Whether one of the receiver's menus counts as open. Empties a stale tracking set as a side effect.
    bool isBrowsingMenuBarMenu();

    // The deferring setters: while a menu is open and force is false the value is parked, otherwise it is
    // published.
    void setStatusMessage(const std::string& text, bool force);
    void setLastAction(const std::string& text, bool force);
    void setWatchReady(bool ready, bool force);
    void setAccessibilityPermission(bool granted, bool force);
    void setScreenRecordingPermission(bool granted, bool force);
    void setScreenCaptureStatus(const std::string& text, bool force);
    void setAutomationDeniedApp(const std::string& appName, bool force);
    // The four slide fields under the same rule; an absent argument leaves its field alone.
    void setPresentationMetadata(std::optional<std::int64_t> slide, std::optional<std::int64_t> total,
                                 std::optional<std::string> appName, std::optional<std::string> notes,
                                 bool force);

    // Effective values of the deferrable fields: the parked value when one is parked, else the published one.
    // Everything but the menu and the icon reads these.
    const std::string& effectiveStatusMessage() const;
    const std::string& effectiveLastAction() const;
    bool effectiveIsWatchReady() const;
    bool effectiveHasAccessibilityPermission() const;
    bool effectiveHasScreenRecordingPermission() const;
    const std::string& effectiveAutomationDeniedAppName() const;
    const std::string& effectiveScreenCaptureStatusText() const;
    std::int64_t effectiveCurrentSlide() const;
    std::int64_t effectiveTotalSlides() const;
    const std::string& effectiveActiveAppName() const;
    const std::string& effectiveCurrentSlideNotes() const;

    void startMenuTrackingObservers();
    void flushDeferredMenuUpdates();

    // ---- Lock, sleep and activity ---------------------------------------------------------------------

    // The lock test: true while the machine is locked, asleep or its session is not the active one. Asks the
    // system at most once per 1.5 s and clears a pause whose resuming event was missed.
    bool isMacLockedOrInactive();
    // Judges one reading of the session: display asleep, screen locked, session off the console, or the
    // login window, screen saver or security agent frontmost.
    static bool querySystemSessionLockedOrInactive(const SessionSnapshot& session);
    // Pauses and resumes the receiver on the system's lock, sleep and session events. Called once.
    void startLockScreenAndSleepObservers();
    void suspendForLockOrSleep();
    void resumeAfterUnlockOrWake();
    // Holds the activity exactly while the receiver is enabled and not paused.
    void updateAppNapActivity();

    // ---- Host identity and discovery ------------------------------------------------------------------

    const std::string& hostId() const { return identity.hostId; }
    const std::string& localIPAddress() const { return identity.localIPAddress; }
    std::string hostDisplayName() const;
    std::optional<std::string> detectLocalIPAddress() const;
    // Takes a newly detected address; the DNS-SD record follows a change while the receiver is enabled.
    void refreshLocalIPAddress();
    void startBonjourAdvertiser();
    std::string hostBeaconPayload() const;
    std::string protoBeaconPayload() const;

    // ---- Bluetooth LE peripheral link -----------------------------------------------------------------

    std::string bleAdvertisedLocalName() const;
    AdvertisementData bleAdvertisement() const;

    void peripheralManagerDidUpdateState() override;
    void peripheralManagerDidSubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                       const std::shared_ptr<GattCharacteristic>& characteristic) override;
    void peripheralManagerDidUnsubscribe(const std::shared_ptr<BluetoothCentral>& central,
                                         const std::shared_ptr<GattCharacteristic>& characteristic) override;
    void peripheralManagerIsReadyToUpdateSubscribers() override;
    void peripheralManagerDidReceiveRead(const std::shared_ptr<AttRequest>& request) override;
    void peripheralManagerDidReceiveWrite(const std::vector<std::shared_ptr<AttRequest>>& requests) override;

    // One line to one central, as a notification on the command characteristic through the control queue.
    void sendUTF8ToCentral(const std::string& text, const std::shared_ptr<BluetoothCentral>& central);
    // Sends the bytes as one notification to these centrals, or queues them behind the lines that wait for
    // the transmit queue. A queued packet replaces the waiting ones of the same non-empty tag and the same
    // centrals; at most 24 wait, the oldest is dropped first.
    void sendOrQueueBLEControlPacket(const Bytes& data, const std::string& tag,
                                     const std::vector<std::shared_ptr<BluetoothCentral>>& centrals);
    // Sends the waiting lines in order until the platform refuses one.
    void drainBLEControlPackets();
    // The admitted centrals that are still connected: they receive the state lines and the slide images.
    std::vector<std::shared_ptr<BluetoothCentral>> receivingCentrals() const;

    // ---- UDP link ------------------------------------------------------------------------------------

    // Opens the UDP link of every phone and of the local simulator: one socket on the controller port, read
    // on the main queue. Despite its name it is not limited to loopback.
    void startSimulatorLoopbackListener();
    // The port the UDP socket is bound to; 0 while it is closed.
    std::uint16_t udpLocalPort() const;
    void handleIncomingUDPPacket(const std::string& text, const std::string& senderIP, const sockaddr_in& endpoint);
    void sendUDPString(const std::string& text, const std::string& ip);
    void sendUDPState(const std::string& ip);
    // HOST, PROTO and "AUTH:OK", then the state and notes lines.
    void sendUDPHandshake(const std::string& ip);

    // ---- Channel registry and presence ----------------------------------------------------------------

    // Lets the channel into the live table, or refreshes it.
    void seedChannelIfNeeded(const std::string& channelKey);
    // Refreshes a live channel; a channel that is not in the table stays out.
    void touchChannelActivity(const std::string& channelKey);
    // Whether a real controller is present: an admitted central, a live channel other than the simulator's,
    // or recent UDP or HTTP traffic from another machine.
    bool hasActivePhysicalDevice() const;
    // Drops stale channels and clients, recomputes the live device ids, and while nothing is active hides
    // the laser and, 32 s after the last active prune, stops the capture.
    void pruneStaleChannels();
    // A controller said which device the channel belongs to.
    void bindChannelAndMigrateState(const std::string& channelKey, const std::string& deviceId,
                                    const std::string& deviceName);
    // The controller app on the channel closed: forgets the channel and every channel of its device.
    void removeChannelAndDevice(const std::string& channelKey);
    // The menu's revocations of trust rules; they also drop the links of the devices concerned.
    void revokeDeviceRule(const std::string& deviceId, const std::string& name);
    void revokeAllDeviceRules();

    // ---- Approval decisions on live links -------------------------------------------------------------

    void handleApprovalDecision(const std::string& deviceId, const std::string& deviceName,
                                MacApprovalUserChoice choice);

    // ---- Remote control and slide sync ----------------------------------------------------------------

    // Every controller line that the links do not handle themselves, with its channel key.
    void handleIncomingWatchPacket(const std::string& text, const std::string& sourceChannel);

    // One press of the key with the modifiers of flags, unless the machine is locked or inactive.
    void postKeystroke(VirtualKeyCode keyCode, EventFlags flags);
    // Scrolls what is under the pointer by a crown's pixels: positive ones towards the end of the content.
    void postPixelScroll(std::int32_t pixels);
    // Feeds one crown scroll; +1 (next) or -1 (previous) when the scrolls add up to a slide step.
    std::optional<int> consumeCrownScrollForSlideStep(std::int32_t pixels);
    // One slide forward or back with the selected mode's key; forward stops on the last slide.
    void executeDiscreteSlideStep(bool isNext, const std::string& actionPrefix);
    // Shortly after a slide key: reads the slide back, or moves it by delta when it cannot be read.
    void syncSlideAfterKeystroke(int delta);

    // The state line from the effective values.
    std::string stateLine() const;
    bool effectiveScreenSharingAvailable() const;
    // Sends the state, automation-status and notes lines to every admitted Bluetooth central and, while a
    // phone was heard from within 15 s, to every live UDP phone.
    void broadcastSlideStateToWatch();

    // This application's bundle identifier, "net.zovovazi.mac" when the bundle has none.
    static std::string ownBundleIdentifier(const BundleInfo& bundle);

    // Slide-state probes. They only read the other applications and answer nothing rather than fail; the
    // window and element reads need the Accessibility permission.
    // The title of the process's front window; empty when there is none.
    std::string readFrontWindowTitle(std::int32_t pid);
    // The front window is full-screen, or covers a whole screen to within 2 points.
    bool isProcessShowingFullScreenWindow(std::int32_t pid);
    // A counter in the texts of the focused window's elements, searched depth first within bounds.
    std::optional<SlideCounter> queryAccessibilitySlideState(std::int32_t pid);
    // Ask the application by script, only while it runs; a refused Automation permission records its name.
    std::optional<SlideProbeResult> queryPowerPointSlideState();
    std::optional<SlideProbeResult> queryKeynoteSlideState();
    // Which presentation application the front application is, by identifier, window title or a
    // full-screen PDF viewer.
    PresentationWindowInfo inspectFrontmostPresentationWindow(const RunningApplication& frontApp);
    // Whether keys and crown scrolls drive slides: the mode or the front application says so, else the
    // last poll's verdict.
    bool isFrontmostSlidePresentation();

    void startPresentationStatePolling();
    // Reads the frontmost presentation; true when real slide numbers were read.
    bool pollPresentationState(bool forceBroadcast);
    void startGlobalKeyboardMonitor();
    void startForegroundAppAndSpaceObservers();
    // Starts the capture of the display (none: the overlay's target display) at the desired width, or
    // restarts it when it runs for another display or width.
    void ensureContinuousScreenStream(std::optional<std::uint32_t> targetDisplayID, bool allowPermissionPrompt);
    void stopContinuousScreenStream(bool updateStatusText);
    void queueBLEImageTransfer();
    // Keeps the capture running for the overlay's target display and, with pushOverBLE, sends the newest
    // slide image to the Bluetooth controllers while no phone pulls it over HTTP.
    void captureLatestSlideSnapshot(bool pushOverBLE, bool allowPermissionPrompt);
    // The image at the width (its height in proportion) as a JPEG of the quality (0 to 1).
    static std::optional<Bytes> encodeResizedJPEG(const BgrxImage& image, int targetWidth, double quality);
    // Sends the waiting slide-image packets, after the waiting control lines.
    void drainBLEImagePackets();

    // ---- HTTP slide preview ----------------------------------------------------------------------------

    // Opens the listening socket on the preview port, accepted on the main queue. Once; a socket that cannot
    // be set up leaves the receiver without an HTTP server.
    void startSlidePreviewHTTPServer();
    // The port the listening socket is bound to; 0 while there is none.
    std::uint16_t httpLocalPort() const;
    // The computer itself: "127.0.0.1", "::1" or the own address.
    bool isLocalHostOrSimulatorIP(const std::string& ip) const;

    // ---- Laser and cat settings ----------------------------------------------------------------------

    void setLaserColor(LaserColorPreset preset, bool showDemo);
    void setCatwhirlEnabled(bool enabled, bool showDemo);
    void setLaserTrailsEnabled(bool enabled, bool showDemo);
    void setLaserTrailStyle(LaserTrailStyle style, bool showDemo);

    // ---- Permissions and start at login ---------------------------------------------------------------

    void openAccessibilitySettings();
    void openScreenRecordingSettings();
    void openAutomationSettings();
    void setLaunchAtLogin(bool enabled);

    // ---- QA tooling ----------------------------------------------------------------------------------

    // The rest of a "LASER:TEST_DECK:" line, trimmed: opens the test presentation in slide or PDF mode,
    // jumps to a slide, or closes it.
    void handleTestDeckCommand(const std::string& command);
    // The test presentation, made hidden when there is none.
    std::shared_ptr<MacTestPresentationWindow> ensureTestDeckWindow();
    // The rest of a "LASER:QA_" line from the channel: key mode and sharing from any admitted controller;
    // trust decisions and simulated peers only from the machine's own simulator channel.
    void handleQaControlPacket(const std::string& payload, const std::string& sourceChannel);
    // One flat picture of the receiver for QA: identity, permissions asked of the system now, connection
    // counts, the slide state the controllers are told, the laser, trail and cat, and the test presentation.
    // With inspectPixels it measures the visible test stage's brightness. Changes nothing.
    nlohmann::json buildDiagnosticStateDictionary(bool inspectPixels);

    // ---- Self-update ---------------------------------------------------------------------------------

    // A first silent attempt 18 s from now, then one every hour. Once, at start-up.
    void startSilentIdleUpdateScheduler();
    // One silent attempt: asks for the manifest only while idle and a day after the last successful check.
    void maybePerformSilentIdleUpdateCheck();
    // No controller, presentation, laser, lock or installation keeps the receiver busy.
    bool isIdleForSilentUpdateCheck();
    // The menu's check: the last action says how it went, an alert what it found.
    void checkForUpdates();
    // Downloads, verifies and installs the pending update, then starts the new build once this process has
    // ended; does nothing while an installation runs.
    void installPendingUpdateOneClick();
    // Copies the running application into the applications folder and, once the copy can start, quits for
    // the relaunch program to start it. A failure only sets the last action; the receiver goes on running.
    void installToApplicationsAndRelaunch();
    // The process runs from a bundle on a volume a copy cannot be changed on: the menu offers the move.
    bool runsFromMountedVolume() const;

    // ---- Owned objects -------------------------------------------------------------------------------

    MacDeviceApprovalStore& approvalStore() { return *approvalStore_; }
    MacLaserOverlayWindowController& laserOverlay() { return *laserOverlay_; }
    MacContinuousScreenCapture& continuousCapture() { return *continuousCapture_; }

    // ---- Area fields, readable by tests and by the code of every area --------------------------------

    IdentityFields identity;
    MenuDeferralFields menu;
    BluetoothFields bluetooth;
    UdpFields udp;
    HttpFields http;
    ChannelFields channels;
    LockFields lock;
    PresentationPollFields poll;
    CaptureFields capture;
    CommandFields commands;
    UpdateFields update;
    // The QA test presentation while one exists; while it is visible it is the presentation in front.
    std::shared_ptr<MacTestPresentationWindow> testDeckWindow;

  private:
    explicit MacBluetoothReceiver(ReceiverServices services);

    // Start-up from step 4 on: everything that hands out weak references to the receiver.
    void finishStartUp();

    void loadOrCreateHostId();

    // Peripheral callbacks hand their work to a main-queue task each, so that it runs in the order the
    // callbacks and write requests scheduled it.
    void scheduleBluetoothTask(std::function<void(MacBluetoothReceiver&)> work);
    void applyBluetoothState();
    void handleSubscription(const std::shared_ptr<BluetoothCentral>& central,
                            const std::shared_ptr<GattCharacteristic>& characteristic);
    void answerUnboundSubscription(const std::shared_ptr<BluetoothCentral>& central);
    void handleUnsubscription(const std::shared_ptr<BluetoothCentral>& central);
    void handleReadRequest(const std::shared_ptr<AttRequest>& request);
    void handleIncomingBLEWrite(const std::shared_ptr<BluetoothCentral>& central, const std::string& text);
    // The central's device under its channel key, with the central's fallback name.
    ResolvedIdentity resolveCentral(const BluetoothCentral& central) const;
    // Tells a central that may not come in why ("AUTH:PENDING" or "AUTH:DENIED"); true when it may.
    bool answerUnlessAllowed(const std::shared_ptr<BluetoothCentral>& central, MacDeviceAuthDecision decision);
    // Lets an allowed central in: admitted, its channel live, mobile activity now.
    void admitCentral(const BluetoothCentral& central);
    // After admitting a central: the handshake, then its slide state and image.
    void greetAdmittedCentral(const std::shared_ptr<BluetoothCentral>& central);
    void sendBLEHandshake(const std::shared_ptr<BluetoothCentral>& central);
    bool isBluetoothPoweredOn() const;
    // The read handler: handles what is waiting, at most kMaxDatagramsPerWake datagrams a turn.
    void receiveUDPDatagrams();
    void handleUDPDatagram(std::string_view bytes, const sockaddr_in& from);
    void refreshUDPKeepAlive(const std::string& senderIP);
    // An address answered "AUTH:PENDING" was heard: it counts among the waiting clients, of which the least
    // recently heard goes when there are too many.
    void notePendingUDPClient(const std::string& senderIP);
    // Forgets waiting clients and closed-app times after the liveness window of silence; at most once a
    // second.
    void ageUnadmittedUDPClients(double now);

    bool hasActivePhysicalDevice(double now) const;
    // The channels of a device: those bound to it, and the unbound channel whose channel-derived id it is.
    std::vector<std::string> channelKeysOfDevice(const std::string& deviceId) const;
    // Takes the channel out of the table and forgets its admission: the central, or the address's UDP
    // endpoint and HTTP entry.
    void dropChannel(const std::string& channelKey);
    void forgetNetworkClient(const std::string& address);
    // Forgets every admitted controller, live channel and activity time: the receiver is idle at once.
    void forgetAllLinks();
    // Re-renders the menu's device list at once, whether or not a menu is open.
    void refreshManagedDevicesMenuNow();
    // The HTTP server. Accepts what waits, closing connections beyond the limit unanswered.
    void acceptHTTPConnections();
    // Gate, then the head is read on the main queue.
    void handleHTTPClient(std::shared_ptr<HttpConnection> connection, const std::string& clientIP);
    // Reads the connection on the main queue until its reading ends: its head, or what still comes after
    // its response, which is discarded.
    void watchHTTPConnection(std::shared_ptr<HttpConnection> connection, const std::string& clientIP,
                             bool discarding);
    void readHTTPConnection(std::uint64_t id);
    void checkHTTPConnectionTimes(std::uint64_t id);
    void finishHTTPConnectionRead(std::uint64_t id);
    // Gate and route of a parsed request.
    void handleHTTPRequest(const std::shared_ptr<HttpConnection>& connection, const HttpRequest& request,
                           const std::string& clientIP);
    // Hands a response to the response writers; the connection closes after it.
    void sendHTTPResponse(std::shared_ptr<HttpConnection> connection, std::string head, Bytes body);
    // The slide-image route: admission, the wait for a first image, the answer.
    void handleSlidePreviewRequest(std::shared_ptr<HttpConnection> connection, const HttpRequest& request,
                                   const std::string& clientIP);
    void awaitSlideImage(SlidePreviewRequest preview, int waitsLeft);
    void serveSlidePreview(const SlidePreviewRequest& preview);
    // The debug routes.
    void handleDebugRecorderRequest(const std::shared_ptr<HttpConnection>& connection,
                                    const HttpQueryDictionary& query, const std::string& clientIP,
                                    const std::string& deviceId);
    void handleDebugTelemetryRequest(const std::shared_ptr<HttpConnection>& connection,
                                     const HttpQueryDictionary& query, const std::string& clientIP,
                                     const std::string& deviceId);
    // A 200 response with the object as compact JSON ("{}" when it cannot be written as JSON).
    void sendHTTPJSONResponse(std::shared_ptr<HttpConnection> connection, const nlohmann::json& object);

    // The manifest request off the main thread; its outcome comes back on the main queue while the receiver
    // exists.
    void fetchRemoteUpdateManifest(
        std::function<void(MacBluetoothReceiver&, UpdateOutcome<MacRemoteUpdateManifest>)> completion);
    void finishManualUpdateCheck(const UpdateOutcome<MacRemoteUpdateManifest>& outcome);
    void finishSilentUpdateCheck(const UpdateOutcome<MacRemoteUpdateManifest>& outcome);
    // Records a newer build as offered.
    void offerUpdate(const MacRemoteUpdateManifest& manifest);
    // From the copy of the manifest on: download, installation, relaunch.
    void installUpdate(const MacRemoteUpdateManifest& manifest);
    void relaunchInstalledUpdate(const MacRemoteUpdateManifest& manifest, const InstalledUpdate& installed);
    // The retry text and the alert that offers the disk image; the offer stays.
    void failUpdateInstallation(const MacRemoteUpdateManifest& manifest, const UpdateError& error);

    void installApprovalStoreCallbacks();
    void installCaptureCallbacks();
    void handleEncodedFrames(Bytes previewJpeg, Bytes bleJpeg, std::uint64_t generation);
    void handleStreamStopped(std::uint64_t generation);
    // The steps of a stream set-up, each on the main queue, for the display, width and excluded overlay
    // windows of the start request of that generation.
    struct ScreenStreamRequest {
        std::uint32_t displayID = 0;
        int width = 0;
        std::set<std::uint32_t> overlayWindowIDs;
        std::string ownBundleIdentifier;
        std::uint64_t generation = 0;
    };
    void setUpScreenStream(const ScreenStreamRequest& request, std::optional<ShareableContent> content);
    void finishScreenStreamSetUp(const ScreenStreamRequest& request, const std::shared_ptr<CaptureStream>& stream,
                                 std::uint32_t displayID, bool started);
    void failScreenStreamSetUp();

    // The test presentation exists and is visible.
    bool isTestDeckVisible() const;
    // The test presentation's stage becomes the slide image, unless it cannot be rendered.
    void cacheTestDeckSlideImage();
    // Keys and scrolls reach the test presentation only by hand: no synthetic input, or it is not the key
    // window of the active application.
    bool testDeckMissesSyntheticInput();

    // The identifier is this application's own, or its other build's.
    bool isOwnApplication(const std::string& bundleIdentifier) const;
    std::optional<SlideCounter> searchAXElementForSlideNumbers(const AccessibilityElement& element, int depth,
                                                               int& visited);
    std::optional<SlideProbeResult> querySlideApplication(std::string_view bundleIdentifier,
                                                          std::string_view applicationName,
                                                          std::string_view source,
                                                          std::shared_ptr<CompiledScript>& cachedScript);
    std::optional<SlideProbeResult> executeCompiledSlideAppleScript(CompiledScript& script,
                                                                    const std::string& appName);
    // The application whose slides the poller reads: the front one unless it is excluded, else the last
    // one that was in front while it still runs.
    std::optional<RunningApplication> selectPresentationTarget();
    // The steps of a poll. Whether the receiver may poll now: enabled, and not locked (the laser hides
    // otherwise).
    bool admitPresentationPoll();
    // Reads the permissions and the local address when they are due; returns the screen-recording access.
    bool refreshPermissionsAndLocalAddress(bool force, double now, const PresentationPollBaseline& before);
    // True when an unforced poll finds the same target probed moments ago; otherwise notes this probe, also
    // the probe of a forced poll.
    bool wasProbedRecently(const RunningApplication& target, double now, bool force);
    PresentationPollReading probePresentationTarget(const RunningApplication& target);
    // What the visible test presentation shows.
    PresentationPollReading readTestDeck() const;
    // Publishes the reading; a slide that could not be read falls back by the presentation's context.
    void publishPresentationReading(PresentationPollReading& reading, std::int64_t previousSlide);
    // Keeps the capture running while wanted, and sends the state lines and slide image on a change.
    void reportPresentationChanges(const PresentationPollBaseline& before, const SlideProbeReading& reading,
                                   bool screenRec, bool captureWanted, bool forceBroadcast, double now);
    // The activity observers: each event starts its own chain of main-queue tasks.
    void handleApplicationActivated(const std::optional<RunningApplication>& application);
    void handleActiveSpaceChanged();
    void handleGlobalKeyDown(VirtualKeyCode keyCode, InputEventTime time);
    void handleGlobalMouseUp(InputEventTime time);
    // Runs the step on the main queue after the delay, when the receiver still exists then, is enabled and
    // the machine is not locked.
    void runWhenStillUsable(double delaySeconds, std::function<void(MacBluetoothReceiver&)> step);
    // The parts of the command dispatcher.
    void handleControllerAppClosed(const std::string& sourceChannel);
    void handleLaserCommand(const LaserCommand& command, double now, const std::string& sourceChannel);
    void handleControlCommand(const ControlCommand& command);

    // Menu tracking events.
    void menuDidBeginTracking(std::optional<MenuIdentity> menu);
    void menuDidEndTracking(std::optional<MenuIdentity> menu);
    // Re-renders the menu's device list now, or once the open menu closes.
    void refreshManagedDevicesMenu();

    // Publishes one value: the change notification goes out first.
    template <typename T>
    void publish(T PublishedValues::*field, T value);
    // The parking rule of the deferring setters for one field.
    template <typename T>
    void applyDeferred(std::optional<T> DeferredMenuSnapshot::*parked, T PublishedValues::*field, T value,
                       bool force);
    template <typename T>
    const T& effective(const std::optional<T> DeferredMenuSnapshot::*parked,
                       const T PublishedValues::*field) const;

    ReceiverServices services_;
    ChangeSignal objectWillChange_;
    PublishedValues published_;

    std::unique_ptr<MacDeviceApprovalStore> approvalStore_;
    // Shared, so that the frame recorder can hold it weakly.
    std::shared_ptr<MacLaserOverlayWindowController> laserOverlay_;
    std::shared_ptr<MacContinuousScreenCapture> continuousCapture_;
};

template <typename T>
void MacBluetoothReceiver::publish(T PublishedValues::*field, T value) {
    objectWillChange_.send();
    published_.*field = std::move(value);
}

template <typename T>
void MacBluetoothReceiver::applyDeferred(std::optional<T> DeferredMenuSnapshot::*parked,
                                         T PublishedValues::*field, T value, bool force) {
    std::optional<T>& parkedValue = menu.deferredMenu.*parked;
    if ((parkedValue ? *parkedValue : published_.*field) == value) {
        return;
    }
    if (!force && isBrowsingMenuBarMenu()) {
        parkedValue = std::move(value);
        return;
    }
    parkedValue.reset();
    if (published_.*field != value) {
        publish(field, std::move(value));
    }
}

template <typename T>
const T& MacBluetoothReceiver::effective(const std::optional<T> DeferredMenuSnapshot::*parked,
                                         const T PublishedValues::*field) const {
    const std::optional<T>& parkedValue = menu.deferredMenu.*parked;
    return parkedValue ? *parkedValue : published_.*field;
}

}  // namespace zovovazi
