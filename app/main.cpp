/*
 * Starts the process: it takes the single-instance lock, prepares the environment, creates the
 * Linux, X11 and Qt implementations of the platform services, and hands them to ZovovaziMacApp
 * before entering Qt's event loop. The services are locals of main() that refer to one another, so
 * their order of declaration is an order of dependency: what is used comes before its user and is
 * destroyed after it. Where a facility may be missing, such as a display, the accessibility bus or
 * the system bus, a substitute is chosen and the start continues.
 */
#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/ZovovaziMacApp.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateRequests.h"
#include "update/UpdateTarget.h"
#include "overlay/qt/QtLaserOverlayWindowFactory.h"
#include "platform/CachedHostNetwork.h"
#include "platform/RunningBundle.h"
#include "platform/linux/ApplicationsFolder.h"
#include "platform/linux/AtspiAccessibilityTree.h"
#include "platform/linux/AvahiDnsServicePublisher.h"
#include "platform/linux/BluezPeripheralManager.h"
#include "platform/linux/CurlHttpsClient.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/LibarchiveZipExtractor.h"
#include "platform/linux/LinuxBundleFiles.h"
#include "platform/linux/LinuxHostNetwork.h"
#include "platform/linux/LinuxProcessUsage.h"
#include "platform/linux/LinuxSessionEvents.h"
#include "platform/linux/LinuxSessionQuery.h"
#include "platform/linux/LogindActivityService.h"
#include "platform/linux/LogindClient.h"
#include "platform/linux/NoAccessibilityTree.h"
#include "platform/linux/NetlinkInterfaceChanges.h"
#include "platform/linux/NoScriptHost.h"
#include "platform/linux/OpenSslCryptography.h"
#include "platform/linux/PosixSpawnLauncher.h"
#include "platform/linux/RunningExecutable.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/ThreadWorkQueues.h"
#include "platform/linux/UnsupportedPeripheralManager.h"
#include "platform/linux/X11ActivityMonitor.h"
#include "platform/linux/X11EventConnection.h"
#include "platform/linux/X11CompositorPresence.h"
#include "platform/linux/X11PointerLocation.h"
#include "platform/linux/X11ScreenCapture.h"
#include "platform/linux/X11SystemPermissions.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestSyntheticInput.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/qt/QtAlertPresenter.h"
#include "platform/qt/QtDesktopLinks.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtMenuTracking.h"
#include "platform/qt/QtOwnInputRecorder.h"
#include "platform/qt/QtScreenList.h"
#include "qa/qt/QtQaFrameComposer.h"
#include "qa/qt/QtTestStageWindow.h"
#include "receiver/MacBluetoothReceiver.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/qt/QtApprovalPromptPresenter.h"

namespace {

// Without a display the receiver still serves its network links, on Qt's offscreen platform.
void chooseHeadlessPlatformWhenNoDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display, hence the look at the first character
    // as well as at the pointer. Either X11 or Wayland is enough.
    const bool hasDisplay =
        (display != nullptr && display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    // A platform that the user has already chosen through the environment is left alone.
    if (!hasDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

// Where the running bundle lies, when the process runs from one.
std::optional<zovovazi::RunningBundleLocation> locateRunningBundle(zovovazi::BundleFiles& files) {
    // Without a bundle the result is empty, and the receiver's update services get no bundle
    // location.
    const std::optional<std::filesystem::path> bundle = zovovazi::runningBundle();
    if (!bundle) {
        return std::nullopt;
    }
    return zovovazi::locateBundle(bundle->string(), files);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zovovazi;
    // One receiver per user, decided before any socket opens: a second one would share the controller port
    // with the first and take half of its datagrams.
    const SingleInstanceLock instanceLock(SingleInstanceLock::defaultLocation());
    // Only this outcome stops the start; any other one lets the process go on. The lock is a local
    // of main(), so it lives as long as the objects below.
    if (instanceLock.outcome() == SingleInstanceLock::Outcome::heldByAnother) {
        // Goes to stderr because no QApplication exists yet that could show a window.
        std::fprintf(stderr, "%s\n", instanceLock.alreadyRunningMessage().c_str());
        return EXIT_FAILURE;
    }
    // Has to run before the QApplication below, whose constructor reads QT_QPA_PLATFORM; setting
    // it later would have no effect.
    chooseHeadlessPlatformWhenNoDisplay();
    // Done early, ahead of the work queues: libcurl's global set-up belongs before the point where
    // other threads may use the library.
    CurlHttpsClient::initializeLibrary();
    QApplication application(argc, argv);
    // The application lives in the tray and has no main window. With Qt's default, closing a last
    // prompt or alert could end the event loop and with it the receiver.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    // Created after QApplication and before the objects that take a reference to it, among them
    // the pointer, the compositor watch and the approval prompts.
    QtMainQueue mainQueue;
    ThreadWorkQueues workQueues;
    JsonFileUserDefaults defaults(JsonFileUserDefaults::defaultLocation());
    XTestSyntheticInput syntheticInput;
    // Takes the synthetic input object that the receiver gets too, so both work with the same
    // instance.
    X11SystemPermissions permissions(syntheticInput);
    XdgAutostartLoginItem loginItem(XdgAutostartLoginItem::defaultLocation());
    QtMenuTracking menuTracking;
    X11PointerLocation pointer(mainQueue, clock);
    QtScreenList screens(pointer);
    X11CompositorPresence compositor(mainQueue);
    QtLaserOverlayWindowFactory overlayWindows;
    QtTestStageWindowFactory testStageWindows;
    // Seeded once from the system's random device, so that the sequence differs from one run to
    // the next.
    SeededRandomSource random(std::random_device{}());
    AvahiDnsServicePublisher dnsServices;
    // The interfaces are read again only when the kernel announces a change.
    NetlinkInterfaceChanges interfaceChanges(mainQueue);
    LinuxHostNetwork systemNetwork;
    // Wraps systemNetwork and listens to interfaceChanges, so both must outlive it. The receiver
    // is given this cached view and not the plain one.
    CachedHostNetwork hostNetwork(systemNetwork, interfaceChanges);
    QtApprovalPromptPresenter approvalPrompts(mainQueue);
    // One copy for the whole start: the workspace, the screen capture, the frame recorder and the
    // receiver all take their names or versions from it and so agree.
    const BundleInfo bundleInfo = BundleInfo::current();
    // The desktop: one connection whose events the main queue reads keeps what X reports by events.
    X11EventConnection desktopEvents(mainQueue, {});
    // Gets the application's own identifier, as the screen capture below does, and shares
    // desktopEvents with the activity monitor.
    X11Workspace workspace(MacBluetoothReceiver::ownBundleIdentifier(bundleInfo),
                           DesktopApplications::fromEnvironment(), desktopEvents);
    // Receives both the main queue and a background queue of utility quality, so capture work has
    // a place away from the main thread.
    X11ScreenCapture screenCapture(screens, mainQueue, workQueues.global(QualityOfService::utility),
                                   MacBluetoothReceiver::ownBundleIdentifier(bundleInfo));
    // Other applications' windows are read on the desktop's accessibility bus when it can be reached.
    const std::unique_ptr<AtspiAccessibilityTree> desktopAccessibility = AtspiAccessibilityTree::open();
    // Exists even when the bus was reached, so that the reference below has something to bind to
    // in either case.
    NoAccessibilityTree noAccessibility;
    // The cast gives both branches the common base type; the conditional operator would not find
    // it for two different derived classes. The reference points into one of the two objects
    // above, so neither may be moved into a narrower scope.
    AccessibilityTree& accessibilityTree =
        desktopAccessibility ? static_cast<AccessibilityTree&>(*desktopAccessibility) : noAccessibility;
    NoScriptHost scriptHost;
    LogindClient logind;
    // The front application is asked for at the time of the call and not stored here. Without one
    // the lambda returns an empty optional. It holds workspace by reference, which is why
    // workspace is declared earlier.
    LinuxSessionQuery sessionQuery(logind, [&workspace]() -> std::optional<std::string> {
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    });
    LinuxSessionEvents sessionEvents(logind, mainQueue);
    LogindActivityService activityService(logind);
    // One object fills two places in the services below, workspaceNotifications and
    // globalEventMonitor.
    X11ActivityMonitor activityMonitor(desktopEvents, workspace);
    OwnInputTimes ownInputTimes;
    // Shares ownInputTimes with the receiver: the recorder is given the object here, and the
    // services below pass the same one on.
    QtOwnInputRecorder ownInputRecorder(ownInputTimes);
    CurlHttpsClient https(ZOVOVAZI_UPDATE_CA_FILE);
    OpenSslCryptography cryptography;
    LibarchiveZipExtractor extractor;
    LinuxBundleFiles bundleFiles;
    // Built from the three objects above. bundleFiles is also used to locate the running bundle
    // and is passed on to the receiver, so all of them see the same implementation.
    BundleUpdateInstaller installer(cryptography, extractor, bundleFiles);
    PosixSpawnLauncher launcher;
    QtAlertPresenter alerts;
    LinuxProcessUsage processUsage;
    MacDebugTelemetry telemetry(clock, processUsage);
    QtQaFrameComposer frameComposer;
    // The two version texts come from bundleInfo, the same source that ZovovaziMacApp uses for the
    // version in the menu's title.
    MacQaFrameRecorder frameRecorder({
        .clock = clock,
        .mainQueue = mainQueue,
        .workQueues = workQueues,
        .composer = frameComposer,
        .baseFolder = std::string(kDefaultRecordingBaseFolder),
        .marketingVersion = currentMarketingVersion(bundleInfo),
        .buildVersion = currentMacBuildVersion(bundleInfo),
    });
    QtDesktopLinks desktopLinks;

    // Declared last, so it is destroyed first if main() returns, while the services it refers to
    // still exist. The constructor creates the receiver and renders the menu, before the event
    // loop runs.
    ZovovaziMacApp app(
        ReceiverServices{
            .clock = clock,
            .mainQueue = mainQueue,
            .workQueues = workQueues,
            .defaults = defaults,
            .bundleInfo = bundleInfo,
            .permissions = permissions,
            .syntheticInput = syntheticInput,
            .loginItem = loginItem,
            .menuTracking = menuTracking,
            .screens = screens,
            .compositor = compositor,
            .screenCapture = screenCapture,
            .workspace = workspace,
            .accessibilityTree = accessibilityTree,
            .scriptHost = scriptHost,
            .overlayWindowFactory = overlayWindows,
            .testStageWindows = testStageWindows,
            .random = random,
            // Bluetooth LE through BlueZ on the system bus; without a system bus there is no BlueZ to reach.
            .makePeripheralManager = [](std::weak_ptr<PeripheralManagerDelegate> delegate,
                                        MainQueue& queue) -> std::unique_ptr<PeripheralManager> {
                // Tested when the receiver asks for a peripheral manager, not at the start. Either
                // way it gets an object, so the caller needs no null check for a missing bus.
                if (BluezPeripheralManager::isSystemBusReachable()) {
                    return std::make_unique<BluezPeripheralManager>(std::move(delegate), queue);
                }
                return std::make_unique<UnsupportedPeripheralManager>(std::move(delegate), queue);
            },
            .dnsServicePublisher = dnsServices,
            .hostNetwork = hostNetwork,
            .interfaceChanges = interfaceChanges,
            .approvalPrompts = approvalPrompts,
            .sessionQuery = sessionQuery,
            .sessionEvents = sessionEvents,
            .activityService = activityService,
            .workspaceNotifications = activityMonitor,
            .globalEventMonitor = activityMonitor,
            .ownInputTimes = ownInputTimes,
            .telemetry = telemetry,
            .frameRecorder = frameRecorder,
            .desktopLinks = desktopLinks,
            .selfUpdate =
                SelfUpdateServices{
                    .https = https,
                    .installer = installer,
                    .files = bundleFiles,
                    .launcher = launcher,
                    .alerts = alerts,
                    .configuration = {ZOVOVAZI_UPDATE_HOST, parseUpdatePublicKey(ZOVOVAZI_UPDATE_PUBLIC_KEY)},
                    .runningBundle = locateRunningBundle(bundleFiles),
                    .applicationsFolder = chooseApplicationsFolder,
                    .processIdentifier = static_cast<std::int32_t>(::getpid()),
                },
            // Every setting and rule is already stored when it changed, and the receiver writes the names
            // that still wait before it calls this: the process ends at once, from the menu's Quit as after a
            // relaunch or a move.
            .terminate = [] { std::_Exit(EXIT_SUCCESS); },
            .ports = {},
        },
        menuTracking,
        AppProcess{.executablePath = runningExecutablePath().string()});
    // Renders posted to the main queue need this loop to run. If it returns, the locals are
    // destroyed in reverse order; the terminate callback above calls _Exit instead, which skips
    // destructors and exit handlers, so nothing that must be saved may rely on them.
    return QApplication::exec();
}
