#include <QApplication>

#include <cstdlib>

#include "app/ZovovaziMacApp.h"
#include "overlay/qt/QtLaserOverlayWindowFactory.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/NoAccessibilityTree.h"
#include "platform/linux/NoScriptHost.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/ThreadWorkQueues.h"
#include "platform/linux/UnsupportedPeripheralManager.h"
#include "platform/linux/X11SystemPermissions.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestSyntheticInput.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtMenuTracking.h"
#include "platform/qt/QtScreenList.h"
#include "receiver/MacBluetoothReceiver.h"
#include "receiver/qt/QtApprovalPromptPresenter.h"

namespace {

// Without a display the receiver still serves its network links, on Qt's offscreen platform.
void chooseHeadlessPlatformWhenNoDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasDisplay =
        (display != nullptr && display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    if (!hasDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

// Until DNS-SD publishing is available the record is simply not published.
class UnpublishedDnsServices final : public zovovazi::DnsServicePublisher {
  public:
    std::unique_ptr<zovovazi::DnsServiceRegistration> publish(const zovovazi::DnsServiceRecord&) override {
        return nullptr;
    }
};

// Until the approval panel is available no prompt is shown, so a device without a rule stays pending.
}  // namespace

int main(int argc, char** argv) {
    using namespace zovovazi;
    chooseHeadlessPlatformWhenNoDisplay();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    QtMainQueue mainQueue;
    ThreadWorkQueues workQueues;
    JsonFileUserDefaults defaults(JsonFileUserDefaults::defaultLocation());
    XTestSyntheticInput syntheticInput;
    X11SystemPermissions permissions(syntheticInput);
    XdgAutostartLoginItem loginItem(XdgAutostartLoginItem::defaultLocation());
    QtMenuTracking menuTracking;
    QtScreenList screens;
    const BundleInfo bundleInfo = BundleInfo::current();
    X11Workspace workspace(MacBluetoothReceiver::ownBundleIdentifier(bundleInfo),
                           DesktopApplications::fromEnvironment(), "");
    NoAccessibilityTree accessibilityTree;
    NoScriptHost scriptHost;
    QtLaserOverlayWindowFactory overlayWindows;
    UnpublishedDnsServices dnsServices;
    QtApprovalPromptPresenter approvalPrompts(mainQueue);

    ZovovaziMacApp app(
        ReceiverServices{
            .clock = clock,
            .mainQueue = mainQueue,
            .workQueues = workQueues,
            .defaults = defaults,
            .bundleInfo = bundleInfo,
            .permissions = permissions,
            .loginItem = loginItem,
            .menuTracking = menuTracking,
            .screens = screens,
            .workspace = workspace,
            .accessibilityTree = accessibilityTree,
            .scriptHost = scriptHost,
            .overlayWindowFactory = overlayWindows,
            .makePeripheralManager =
                [](std::weak_ptr<PeripheralManagerDelegate> delegate, MainQueue& queue) {
                    return std::make_unique<UnsupportedPeripheralManager>(std::move(delegate), queue);
                },
            .dnsServicePublisher = dnsServices,
            .approvalPrompts = approvalPrompts,
            .ports = {},
        },
        menuTracking);
    return QApplication::exec();
}
