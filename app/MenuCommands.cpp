/*
 * Links the tray menu's plain data to the receiver: one function copies the receiver's current
 * state into a snapshot for buildMenu(), the other turns the command of a chosen row into a call.
 * Neither keeps anything between calls. Commands go to the receiver, except that opening an
 * address, revealing the application and quitting use the other members of the target.
 */
#include "app/MenuCommands.h"

#include "platform/Overloaded.h"
#include "receiver/MacBluetoothReceiver.h"

namespace zovovazi {

// The snapshot holds its own copies, so it does not follow later changes of the receiver; a newer
// state needs another call.
MenuSnapshot menuSnapshotOf(MacBluetoothReceiver& receiver, const std::string& marketingVersion) {
    return MenuSnapshot{
        .published = receiver.published(),
        .managedDevices = receiver.approvalStore().managedDevices(),
        .marketingVersion = marketingVersion,
        .hostDisplayName = receiver.hostDisplayName(),
        .websiteHost = std::string(vendorWebsiteHost()),
        .runsFromMountedVolume = receiver.runsFromMountedVolume(),
    };
}

// Each alternative of MenuCommand needs a lambda here: std::visit does not compile while one is
// missing, which catches a newly added command. The std::monostate of rows without an action falls
// through without effect.
void performMenuCommand(const MenuCommand& command, const MenuCommandTarget& target) {
    MacBluetoothReceiver& receiver = target.receiver;
    std::visit(
        Overloaded{
            [](std::monostate) {},
            [&](const menu_command::SetReceiverEnabled& c) { receiver.setReceiverEnabled(c.enabled); },
            [&](const menu_command::InstallToApplicationsAndRelaunch&) {
                receiver.installToApplicationsAndRelaunch();
            },
            [&](const menu_command::OpenAccessibilitySettings&) { receiver.openAccessibilitySettings(); },
            [&](const menu_command::OpenScreenRecordingSettings&) { receiver.openScreenRecordingSettings(); },
            [&](const menu_command::OpenAutomationSettings&) { receiver.openAutomationSettings(); },
            [&](const menu_command::RevealApplication&) {
                target.desktopLinks.revealInFileManager(target.executablePath);
            },
            [&](const menu_command::SelectMode& c) { receiver.setSelectedMode(c.mode); },
            [&](const menu_command::SetLaserColor& c) { receiver.setLaserColor(c.preset, true); },
            [&](const menu_command::SetLaserTrailsEnabled& c) {
                // The second argument is passed as true for the four laser and Catwhirl settings;
                // the receiver, mode and login rows pass their value alone.
                receiver.setLaserTrailsEnabled(c.enabled, true);
            },
            [&](const menu_command::SetLaserTrailStyle& c) { receiver.setLaserTrailStyle(c.style, true); },
            [&](const menu_command::SetCatwhirlEnabled& c) { receiver.setCatwhirlEnabled(c.enabled, true); },
            [&](const menu_command::SetLaunchAtLogin& c) { receiver.setLaunchAtLogin(c.enabled); },
            [&](const menu_command::RevokeDeviceRule& c) { receiver.revokeDeviceRule(c.deviceId, c.name); },
            [&](const menu_command::RevokeAllDeviceRules&) { receiver.revokeAllDeviceRules(); },
            [&](const menu_command::InstallPendingUpdate&) { receiver.installPendingUpdateOneClick(); },
            [&](const menu_command::CheckForUpdates&) { receiver.checkForUpdates(); },
            [&](const menu_command::OpenURL& c) { target.desktopLinks.openURL(c.address); },
            [&](const menu_command::Quit&) { target.terminate(); },
        },
        command);
}

}  // namespace zovovazi
