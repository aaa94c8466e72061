#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "update/MacRemoteUpdateManifest.h"
#include "control/CrownScrollAccumulator.h"
#include "control/MacHttpETag.h"
#include "control/MacPresentationMode.h"
#include "control/SlideProbeCascade.h"
#include "overlay/LaserStyles.h"
#include "platform/ActivityService.h"
#include "platform/BluetoothPeripheral.h"
#include "platform/Bytes.h"
#include "platform/ChangeSignal.h"
#include "platform/Clock.h"
#include "platform/DatagramOutbox.h"
#include "platform/DnsServicePublisher.h"
#include "platform/GlobalEventMonitor.h"
#include "platform/MainQueue.h"
#include "platform/MenuTracking.h"
#include "platform/ScreenCapture.h"
#include "platform/ScriptHost.h"
#include "platform/UniqueFd.h"
#include "platform/Uuid.h"
#include "platform/WorkQueue.h"
#include "receiver/http/HttpConnection.h"

// The receiver's fields, one struct per area, each with the value it holds when start-up has set the
// initial values. Every field belongs to the main thread. Liveness windows and throttles measure the
// monotonic uptime, so that a wall clock set back or forth changes none of them.
namespace zovovazi {

struct IdentityFields {
    std::string hostId;
    std::string localIPAddress = "127.0.0.1";
    std::unique_ptr<DnsServiceRegistration> bonjourService;
    // Keeps localIPAddress current from the changes of the interfaces, their addresses and routes.
    ChangeSignal::Subscription networkChanges;
};

// Values the menu and the tray icon show. Every change sends the receiver's change notification.
struct PublishedValues {
    bool isReceiverEnabled = true;
    std::optional<std::string> availableUpdateVersion;
    bool isInstallingUpdate = false;
    bool launchAtLogin = false;
    std::string statusMessage = "Starting Bluetooth...";
    std::string lastAction = "None";
    bool isWatchReady = false;
    bool hasAccessibilityPermission = false;
    bool hasScreenRecordingPermission = false;
    std::string automationDeniedAppName;
    std::string screenCaptureStatusText = "Initializing...";
    MacPresentationMode selectedMode = MacPresentationMode::standardSlides;
    LaserColorPreset selectedLaserColor = LaserColorPreset::classicRed;
    bool isLaserTrailsEnabled = false;
    LaserTrailStyle selectedLaserTrailStyle = LaserTrailStyle::etch;
    bool isCatwhirlEnabled = false;
    bool isScreenSharingEnabled = true;
    std::int64_t currentSlide = 1;
    std::int64_t totalSlides = 0;
    std::string activeAppName = "Presentation";
    std::string currentSlideNotes;
};

// Values parked while a menu is open; an absent value means nothing is parked for that field.
struct DeferredMenuSnapshot {
    std::optional<std::string> statusMessage;
    std::optional<std::string> lastAction;
    std::optional<bool> isWatchReady;
    std::optional<bool> hasAccessibilityPermission;
    std::optional<bool> hasScreenRecordingPermission;
    std::optional<std::string> automationDeniedAppName;
    std::optional<std::string> screenCaptureStatusText;
    std::optional<std::int64_t> currentSlide;
    std::optional<std::int64_t> totalSlides;
    std::optional<std::string> activeAppName;
    std::optional<std::string> currentSlideNotes;
    bool notifyManagedDevices = false;
};

struct MenuDeferralFields {
    std::set<MenuIdentity> activeTrackingMenus;
    double menuTrackingStartedAt = kDistantPast;
    DeferredMenuSnapshot deferredMenu;
    bool needsPostMenuPoll = false;
};

// A line waiting for the Bluetooth transmit queue.
struct QueuedBLEControlPacket {
    std::string tag;  // Kind of line for replacement; empty means never replaced.
    Bytes data;
    std::vector<Uuid> centralIDs;
};

struct BluetoothFields {
    std::unique_ptr<PeripheralManager> peripheralManager;
    std::shared_ptr<GattCharacteristic> commandCharacteristic;
    std::shared_ptr<GattCharacteristic> imageCharacteristic;
    std::deque<QueuedBLEControlPacket> outgoingBLEControlPackets;
    std::set<Uuid> connectedCentrals;
    std::map<Uuid, std::shared_ptr<BluetoothCentral>> centralObjectsByID;
    // The value of each central's last read at offset 0, which its reads at larger offsets continue.
    std::map<Uuid, Bytes> readReplyByCentral;
    // The delayed answers to subscriptions of centrals whose channel no handshake has bound yet.
    PendingTasks unboundSubscriptionAnswers;
};

struct UdpFields {
    std::map<std::string, double> lastUdpKeepaliveTouchByIP;  // uptime
    UniqueFd simulatorSocketFD;
    // Declared after the socket, so that it goes first.
    TaskHandle simulatorReadSource;
    // What the socket sends; the replies to one batch of received datagrams leave together.
    DatagramOutbox outbox;
    std::map<std::string, sockaddr_in> activeUDPClientEndpoints;
    // When each remembered address that waits for the user's decision was last heard (uptime). Such an
    // address is forgotten after the liveness window of silence, and the least recently heard one when too
    // many wait.
    std::map<std::string, double> pendingClientHeardAt;
    double lastUDPClientSeenTime = kDistantPast;          // uptime
    std::map<std::string, double> lastAppClosedTimeByIP;  // uptime
    // When the waiting clients and the closed-app times were last aged (uptime).
    double lastClientAgingTime = kDistantPast;
};

struct HttpFields {
    HttpFields() = default;
    // Stops accepting and closes the listening socket.
    ~HttpFields();
    HttpFields(const HttpFields&) = delete;
    HttpFields& operator=(const HttpFields&) = delete;

    int httpServerFD = -1;
    TaskHandle httpAcceptSource;
    std::map<std::string, double> activeHTTPClientSeenByIP;
    HttpServerLimits limits;
    std::shared_ptr<HttpConnectionCount> openConnections = std::make_shared<HttpConnectionCount>(0);
    // The connections the main queue reads from, by a number of their own.
    std::map<std::uint64_t, HttpConnectionRead> connectionReads;
    std::uint64_t nextConnectionReadId = 0;
    // The requests that wait for the capture's first image.
    PendingTasks slideImageWaits;
    // Made on the first response.
    std::shared_ptr<WorkQueue> responseWriters;
    // The tag of the slide image last served.
    MacHttpETag::RememberedTag slideImageTag;
};

// A slide-image request between its admission and its answer.
struct SlidePreviewRequest {
    std::shared_ptr<HttpConnection> connection;
    HttpRequest request;
    // An admitted request that was not isolated: serving it counts as serving a phone.
    bool servesPhone = false;
};

struct ChannelActivityEntry {
    double lastSeen = kDistantPast;  // uptime
};

struct ChannelFields {
    // Ordered by key, so that walks over the table do not depend on hash order.
    std::map<std::string, ChannelActivityEntry> activityByChannel;
    std::set<std::string> activeDeviceIdsSnapshot;
    double lastMobileActivityTime = kDistantPast;  // uptime
    double lastClientActiveTime = kDistantPast;    // uptime
};

struct LockFields {
    bool isScreenLockedOrSleeping = false;
    double lastLockEventTime = 0;  // absolute time
    double lastLockQueryTime = 0;  // absolute time; 0 forces the next lock test to ask the system
    bool cachedLockQueryResult = false;
    std::unique_ptr<ActivityToken> appNapActivity;  // held while enabled and not paused
};

struct PresentationPollFields {
    TaskHandle pollTimer;
    double lastHeavyAppPollTime = kDistantPast;
    std::string lastHeavyAppPollSignature;
    std::int32_t lastTargetAppPID = 0;
    std::string lastPresentationContextKey;
    bool isSlidePresentationDetected = false;
    // Compiled on first use while their application runs, kept for the receiver's life.
    std::shared_ptr<CompiledScript> cachedPowerPointScript;
    std::shared_ptr<CompiledScript> cachedKeynoteScript;
    double lastIPCheckTime = kDistantPast;
    double lastScreenRecCheckTime = kDistantPast;
};

// The values a poll compares its reading with, taken before it reads.
struct PresentationPollBaseline {
    std::int64_t slide = 1;
    std::int64_t total = 0;
    std::string appName;
    std::string notes;
    std::string automationDeniedAppName;
    bool hasScreenRecordingPermission = false;
};

// What one poll read of the presentation target, and which presentation that was: its identifier and deck
// or window, so that a change of presentation can be told from a change of slide.
struct PresentationPollReading {
    SlideProbeReading slide;
    std::string contextKey;
};

// After a phone received a slide image over HTTP, no image is pushed over Bluetooth for this long.
inline constexpr double kHTTPPreviewHoldSeconds = 5.5;

struct CaptureFields {
    std::shared_ptr<CaptureStream> activeScreenStream;
    bool isStartingScreenStream = false;
    // Moves on with every start request and every stop: a set-up, a frame or a stop report of an older
    // generation has been overtaken.
    std::uint64_t captureGeneration = 0;
    Bytes cachedSlideJPEG;
    Bytes cachedBLESlideJPEG;
    std::deque<Bytes> outgoingBLEImagePackets;
    // The centrals the queued transfer was built for; only they receive its packets.
    std::vector<Uuid> outgoingBLEImageCentralIDs;
    // The drain that follows the laser's hold on the air.
    TaskHandle heldBLEImageDrain;
    bool hasPendingBLERetransmit = false;
    std::uint32_t lastCapturedDisplayID = 0;
    int desiredCaptureWidth = 960;
    int lastCapturedWidth = 0;
    double lastBLEImagePushTime = kDistantPast;
    double lastHTTPPreviewServedTime = kDistantPast;
};

struct CommandFields {
    double lastLaserPacketTime = kDistantPast;
    double lastLaserHousekeepingTime = kDistantPast;
    CrownScrollAccumulator crown;
    // The global key-down and mouse-up monitors; none until installed, or when the system refuses them.
    std::unique_ptr<EventMonitorToken> globalKeyMonitor;
    std::unique_ptr<EventMonitorToken> globalMouseMonitor;
    // The read-backs that follow slide keys, one per key.
    PendingTasks slideResyncTasks;
    // The polls that follow the presenter's own activity (activations, space changes, keys, clicks).
    PendingTasks activityTasks;
};

struct UpdateFields {
    // The first silent attempt, 18 s after start-up, and the hourly ones.
    TaskHandle silentUpdateFirstAttempt;
    TaskHandle silentUpdateTimer;
    // The manifest of the newer build that the last successful check found; set and cleared together with
    // the published availableUpdateVersion.
    std::optional<MacRemoteUpdateManifest> pendingUpdateManifest;
};

}  // namespace zovovazi
