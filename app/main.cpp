#include <QApplication>

#include <cstdlib>

#include "app/ZovovaziMacApp.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/ThreadWorkQueues.h"
#include "platform/linux/UnsupportedPeripheralManager.h"
#include "platform/linux/X11SystemPermissions.h"
#include "platform/linux/XTestSyntheticInput.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtMenuTracking.h"
#include "platform/qt/QtScreenList.h"
#include "overlay/qt/QtLaserOverlayWindowFactory.h"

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
class UnshownApprovalPrompts final : public zovovazi::ApprovalPromptPresenter {
  public:
    std::unique_ptr<zovovazi::ApprovalPrompt> present(const std::string&, const std::string&,
                                                      zovovazi::ApprovalChoiceHandler) override {
        return nullptr;
    }
};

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
    QtLaserOverlayWindowFactory overlayWindows;
    UnpublishedDnsServices dnsServices;
    UnshownApprovalPrompts approvalPrompts;

    ZovovaziMacApp app(
        ReceiverServices{
            .clock = clock,
            .mainQueue = mainQueue,
            .workQueues = workQueues,
            .defaults = defaults,
            .bundleInfo = BundleInfo::current(),
            .permissions = permissions,
            .syntheticInput = syntheticInput,
            .loginItem = loginItem,
            .menuTracking = menuTracking,
            .screens = screens,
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
