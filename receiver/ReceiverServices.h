#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/UpdateInstaller.h"
#include "update/UpdateRequests.h"
#include "update/UpdateTarget.h"
#include "overlay/LaserOverlayWindowFactory.h"
#include "platform/AccessibilityTree.h"
#include "platform/ActivityService.h"
#include "platform/AlertPresenter.h"
#include "platform/BluetoothPeripheral.h"
#include "platform/BundleFiles.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CompositorPresence.h"
#include "platform/DesktopLinks.h"
#include "platform/DnsServicePublisher.h"
#include "platform/GlobalEventMonitor.h"
#include "platform/HostNetwork.h"
#include "platform/HttpsClient.h"
#include "platform/InterfaceChangeSource.h"
#include "platform/LoginItem.h"
#include "platform/MainQueue.h"
#include "platform/MenuTracking.h"
#include "platform/OwnInputTimes.h"
#include "platform/ProcessLauncher.h"
#include "platform/RandomSource.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenList.h"
#include "platform/ScriptHost.h"
#include "platform/SessionEventSource.h"
#include "platform/SessionQuery.h"
#include "platform/SyntheticInput.h"
#include "platform/SystemPermissions.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceNotifications.h"
#include "qa/MacDebugTelemetry.h"
#include "qa/MacQaFrameRecorder.h"
#include "qa/TestStageWindow.h"
#include "receiver/link/ApprovalPromptPresenter.h"

namespace zovovazi {

inline constexpr std::uint16_t kControllerUdpPort = 49876;
inline constexpr std::uint16_t kSlidePreviewHttpPort = 49877;

// The ports the receiver listens on; tests use others.
struct ReceiverPorts {
    std::uint16_t udp = kControllerUdpPort;
    std::uint16_t http = kSlidePreviewHttpPort;
};

// What the self-update and the move to the applications folder need.
struct SelfUpdateServices {
    HttpsClient& https;
    // Runs off the main thread.
    UpdateInstaller& installer;
    BundleFiles& files;
    ProcessLauncher& launcher;
    AlertPresenter& alerts;
    UpdateConfiguration configuration;
    // None outside a bundle.
    std::optional<RunningBundleLocation> runningBundle;
    // The folder applications are installed in; made when it is missing.
    std::function<std::string()> applicationsFolder;
    // This process, whose end the relaunch waits for.
    std::int32_t processIdentifier = 0;
};

// Everything the receiver needs of the system. The composition root (or a test) owns each service and keeps
// it alive for as long as the receiver exists.
struct ReceiverServices {
    Clock& clock;
    MainQueue& mainQueue;
    WorkQueues& workQueues;
    UserDefaults& defaults;
    BundleInfo bundleInfo;
    SystemPermissions& permissions;
    SyntheticInput& syntheticInput;
    LoginItem& loginItem;
    MenuTracking& menuTracking;
    ScreenList& screens;
    CompositorPresence& compositor;
    ScreenCaptureService& screenCapture;
    Workspace& workspace;
    AccessibilityTree& accessibilityTree;
    ScriptHost& scriptHost;
    LaserOverlayWindowFactory& overlayWindowFactory;
    // The windows of the QA test presentation.
    TestStageWindowFactory& testStageWindows;
    RandomSource& random;
    PeripheralManagerFactory makePeripheralManager;
    DnsServicePublisher& dnsServicePublisher;
    HostNetwork& hostNetwork;
    // Told when an interface, an IPv4 address or a route changes; hostNetwork answers anew by then.
    InterfaceChangeSource& interfaceChanges;
    ApprovalPromptPresenter& approvalPrompts;
    SessionQuery& sessionQuery;
    SessionEventSource& sessionEvents;
    ActivityService& activityService;
    WorkspaceNotifications& workspaceNotifications;
    GlobalEventMonitor& globalEventMonitor;
    OwnInputTimes& ownInputTimes;
    // The process's one laser-path telemetry, shared with whatever else reports on it.
    MacDebugTelemetry& telemetry;
    // The process's one frame recorder, started and stopped over HTTP.
    MacQaFrameRecorder& frameRecorder;
    DesktopLinks& desktopLinks;
    SelfUpdateServices selfUpdate;
    // Ends the process at once: the menu's quit, and the end after a relaunch or a move.
    std::function<void()> terminate;
    ReceiverPorts ports;
};

}  // namespace zovovazi
