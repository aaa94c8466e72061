#include "receiver/MacBluetoothReceiver.h"

// The menu's permission rows and the login item. The permission panes are the platform's settings addresses;
// the desktop opens only what it can show, so on a desktop without such panes the step does nothing.
namespace zovovazi {

namespace {

constexpr std::string_view kAccessibilityPaneAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr std::string_view kScreenRecordingPaneAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
constexpr std::string_view kAutomationPaneAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// Screen recording is allowed: the menu shows it at once and the controllers get a fresh slide.
void takeScreenRecordingAccess(MacBluetoothReceiver& receiver) {
    receiver.setScreenRecordingPermission(true, true);
    receiver.captureLatestSlideSnapshot(true, false);
}

}  // namespace

void MacBluetoothReceiver::openAccessibilitySettings() {
    setAccessibilityPermission(services_.permissions.isAccessibilityTrusted(true), false);
    services_.desktopLinks.openURL(std::string(kAccessibilityPaneAddress));
}

void MacBluetoothReceiver::openScreenRecordingSettings() {
    if (services_.permissions.hasScreenCaptureAccess()) {
        takeScreenRecordingAccess(*this);
        services_.desktopLinks.openURL(std::string(kScreenRecordingPaneAddress));
        return;
    }
    // The request for the screen's content stands in for the system's own request for access; whatever it
    // answers, the access is asked again once it is done. No pane opens.
    services_.screenCapture.getShareableContent([weak = weak_from_this()](std::optional<ShareableContent>) {
        const auto self = weak.lock();
        if (self && self->services_.permissions.hasScreenCaptureAccess()) {
            takeScreenRecordingAccess(*self);
        }
    });
}

void MacBluetoothReceiver::openAutomationSettings() {
    services_.desktopLinks.openURL(std::string(kAutomationPaneAddress));
}

void MacBluetoothReceiver::setLaunchAtLogin(bool enabled) {
    LoginItem& item = services_.loginItem;
    if (const std::optional<std::string> error = enabled ? item.registerItem() : item.unregisterItem()) {
        setLastAction("Login Item Error: " + *error, true);
    }
    // The toggle shows what the system reports, not what was asked.
    const bool registered = item.status() == LoginItemStatus::enabled;
    if (registered != published_.launchAtLogin) {
        publish(&PublishedValues::launchAtLogin, registered);
    }
}

}  // namespace zovovazi
