#pragma once

#include <memory>
#include <optional>

#include "receiver/MacBluetoothReceiver.h"
#include "receiver/link/LinkProtocol.h"
#include "tests/support/EventLog.h"
#include "tests/support/FakeAccessibilityTree.h"
#include "tests/support/FakeActivityMonitors.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeDesktopLinks.h"
#include "tests/support/FakeHostNetwork.h"
#include "tests/support/FakeInterfaceChanges.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakePeripheralManager.h"
#include "tests/support/FakeProcessUsage.h"
#include "tests/support/FakeQaFrameComposer.h"
#include "tests/support/FakeScreenCapture.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeScriptHost.h"
#include "tests/support/FakeSelfUpdateServices.h"
#include "tests/support/FakeSessionServices.h"
#include "tests/support/FakeSyntheticInput.h"
#include "tests/support/FakeSystemServices.h"
#include "tests/support/FakeTestStageWindow.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ManualWorkQueues.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {

// A receiver on fakes and a virtual clock. Configure the fakes, then start().
class ReceiverHarness {
  public:
    ReceiverHarness() = default;
    ReceiverHarness(const ReceiverHarness&) = delete;
    ReceiverHarness& operator=(const ReceiverHarness&) = delete;

    EventLog log;
    FakeClock clock;
    ManualMainQueue queue{clock};
    ManualWorkQueues workQueues{clock};
    // The clock and the queues the receiver gets: the virtual clock and the manual queues, unless a test or a
    // benchmark points at real ones before start().
    Clock* clockService = &clock;
    MainQueue* mainQueueService = &queue;
    WorkQueues* workQueueService = &workQueues;
    RecordingUserDefaults defaults{&log};
    // The settings the receiver reads and writes; a test may point them at a real file before start().
    UserDefaults* defaultsService = &defaults;
    BundleInfo bundleInfo = BundleInfo::current();
    FakeSystemPermissions permissions{&log};
    FakeSyntheticInput input;
    // The receiver's synthetic input; a test may put a real one in its place before start().
    SyntheticInput* syntheticInput = &input;
    FakeLoginItem loginItem{&log};
    FakeMenuTracking menus{&log};
    FakeDnsServicePublisher dns{&log};
    FakeHostNetwork hostNetwork;
    FakeInterfaceChanges interfaceChanges;
    // The network changes the receiver watches; a test may point them at real ones before start().
    InterfaceChangeSource* interfaceChangeService = &interfaceChanges;
    FakeScreenList screens;
    FakeCompositorPresence compositor;
    FakeScreenCapture screenCapture{queue};
    FakeWorkspace workspace;
    // The workspace the receiver reads; a test may point it at a real desktop before start().
    Workspace* workspaceService = &workspace;
    FakeAccessibilityTree accessibilityTree;
    // The element trees the receiver reads; a test may point them at a real desktop before start().
    AccessibilityTree* accessibilityTreeService = &accessibilityTree;
    FakeScriptHost scripts;
    FakeLaserOverlayWindowFactory overlayWindows;
    FakeTestStageWindowFactory fakeTestStageWindows;
    // The test presentation's windows; a test may point at real ones before start().
    TestStageWindowFactory* testStageWindows = &fakeTestStageWindows;
    // Seeded, so a run of the animations is the same every time; a test may script its draws instead.
    SeededRandomSource seededRandom{20261219};
    RandomSource* randomService = &seededRandom;
    FakeApprovalPromptPresenter prompts{&log};
    FakeSessionQuery sessionQuery;
    FakeSessionEventSource sessionEvents{queue, &log};
    FakeActivityService activities{&log};
    FakeWorkspaceNotifications workspaceNotifications;
    FakeGlobalEventMonitor globalEvents;
    OwnInputTimes ownInputTimes;
    // The activity observers' sources: the fakes above, unless a test points them at real ones.
    WorkspaceNotifications* workspaceNotificationService = &workspaceNotifications;
    GlobalEventMonitor* globalEventService = &globalEvents;
    FakeProcessUsage processUsage;
    MacDebugTelemetry telemetry{clock, processUsage};
    // The frame recorder's frames and its base folder, which does not exist until a recording makes it.
    FakeQaFrameComposer frameComposer;
    QaFrameComposer* frameComposerService = &frameComposer;
    TemporaryDirectory recordings;
    std::string recordingBaseFolder = recordings.path() + "/frames";
    FakeDesktopLinks desktopLinks{&log};
    ReceiverPorts ports{0, 0};
    // The session services start() hands over: the fakes above, unless a test points them at others.
    SessionQuery* sessionQueryService = &sessionQuery;
    SessionEventSource* sessionEventService = &sessionEvents;
    ActivityService* activityService = &activities;
    // The approval prompts start() hands over: the fake, unless a test points at real ones.
    ApprovalPromptPresenter* approvalPromptService = &prompts;
    // When set, the receiver gets this manager instead of the fake (and peripheral() is not available).
    PeripheralManagerFactory peripheralManagerOverride;
    // The self-update's services: fakes, unless a test points at real ones before start().
    FakeHttpsClient https;
    HttpsClient* httpsService = &https;
    FakeUpdateInstaller installer;
    UpdateInstaller* installerService = &installer;
    UnusedBundleFiles unusedFiles;
    BundleFiles* bundleFilesService = &unusedFiles;
    FakeProcessLauncher launcher;
    ProcessLauncher* launcherService = &launcher;
    FakeAlertPresenter alerts;
    UpdateConfiguration updateConfiguration{"updates.test", Ed25519PublicKey{0x11}};
    std::optional<RunningBundleLocation> runningBundle;
    std::string applicationsFolder = "/opt";
    std::int32_t processIdentifier = 4242;
    // How often the receiver asked to end the process.
    int terminateCount = 0;

    // The services of a receiver on these fakes; the menus are the fake ones unless others are given.
    ReceiverServices services(MenuTracking* menuTracking = nullptr) {
        return ReceiverServices{
            .clock = *clockService,
            .mainQueue = *mainQueueService,
            .workQueues = *workQueueService,
            .defaults = *defaultsService,
            .bundleInfo = bundleInfo,
            .permissions = permissions,
            .syntheticInput = *syntheticInput,
            .loginItem = loginItem,
            .menuTracking = menuTracking != nullptr ? *menuTracking : menus,
            .screens = screens,
            .compositor = compositor,
            .screenCapture = screenCapture,
            .workspace = *workspaceService,
            .accessibilityTree = *accessibilityTreeService,
            .scriptHost = scripts,
            .overlayWindowFactory = overlayWindows,
            .testStageWindows = *testStageWindows,
            .random = *randomService,
            .makePeripheralManager =
                peripheralManagerOverride
                    ? peripheralManagerOverride
                    : PeripheralManagerFactory([this](std::weak_ptr<PeripheralManagerDelegate> delegate,
                                                      MainQueue& mainQueue) {
                          auto manager =
                              std::make_unique<FakePeripheralManager>(std::move(delegate), mainQueue, &log);
                          peripheral_ = manager.get();
                          return std::unique_ptr<PeripheralManager>(std::move(manager));
                      }),
            .dnsServicePublisher = dns,
            .hostNetwork = hostNetwork,
            .interfaceChanges = *interfaceChangeService,
            .approvalPrompts = *approvalPromptService,
            .sessionQuery = *sessionQueryService,
            .sessionEvents = *sessionEventService,
            .activityService = *activityService,
            .workspaceNotifications = *workspaceNotificationService,
            .globalEventMonitor = *globalEventService,
            .ownInputTimes = ownInputTimes,
            .telemetry = telemetry,
            .frameRecorder = frameRecorder(),
            .desktopLinks = desktopLinks,
            .selfUpdate =
                SelfUpdateServices{
                    .https = *httpsService,
                    .installer = *installerService,
                    .files = *bundleFilesService,
                    .launcher = *launcherService,
                    .alerts = alerts,
                    .configuration = updateConfiguration,
                    .runningBundle = runningBundle,
                    .applicationsFolder = [this] { return applicationsFolder; },
                    .processIdentifier = processIdentifier,
                },
            .terminate = [this] { ++terminateCount; },
            .ports = ports,
        };
    }

    MacBluetoothReceiver& start() {
        receiver_ = MacBluetoothReceiver::create(services());
        return *receiver_;
    }

    // Starts, then lets Bluetooth report powered on.
    MacBluetoothReceiver& startPoweredOn() {
        start();
        peripheral().changeState(PeripheralManagerState::poweredOn);
        queue.runUntilIdle();
        return *receiver_;
    }

    // Destroys the receiver.
    void stop() { receiver_.reset(); }

    // The recorder on the services chosen when it is first asked for (at the latest by start()).
    MacQaFrameRecorder& frameRecorder() {
        if (!frameRecorder_) {
            frameRecorder_.emplace(FrameRecorderEnvironment{
                .clock = *clockService,
                .mainQueue = *mainQueueService,
                .workQueues = *workQueueService,
                .composer = *frameComposerService,
                .baseFolder = recordingBaseFolder,
                .marketingVersion = currentMarketingVersion(bundleInfo),
                .buildVersion = currentMacBuildVersion(bundleInfo),
            });
        }
        return *frameRecorder_;
    }

    MacBluetoothReceiver& receiver() { return *receiver_; }
    // Lets the receiver go, as the end of the process would; tasks and callbacks that hold it weakly stay.
    void destroyReceiver() { receiver_.reset(); }
    FakePeripheralManager& peripheral() { return *peripheral_; }
    std::shared_ptr<MacBluetoothReceiver> shared() const { return receiver_; }

    // Lets the system report the session locked (or no longer), and makes the receiver's next lock test ask.
    void reportLocked(bool locked) {
        sessionQuery.snapshot.sessionDictionary =
            SessionDictionary{{std::string(kSessionScreenIsLockedKey), locked}};
        receiver_->lock.lastLockQueryTime = 0;
    }

    // Runs the work queues and the main queue until neither has a task due: background work and the
    // main-queue tasks it hands its results to.
    void runUntilSettled() {
        while (workQueues.runAll() + queue.runUntilIdle() > 0) {
        }
    }

    // Counts the receiver's change notifications from now on.
    void watchChanges() {
        changeCount_ = 0;
        changes_ = receiver_->objectWillChange().subscribe([this] { ++changeCount_; });
    }
    int changeCount() const { return changeCount_; }

  private:
    std::optional<MacQaFrameRecorder> frameRecorder_;
    std::shared_ptr<MacBluetoothReceiver> receiver_;
    FakePeripheralManager* peripheral_ = nullptr;
    int changeCount_ = 0;
    ChangeSignal::Subscription changes_;
};

}  // namespace zovovazi::testing
