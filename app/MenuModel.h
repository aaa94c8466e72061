#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "control/MacPresentationMode.h"
#include "overlay/LaserStyles.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "receiver/ReceiverFields.h"

// The tray menu as plain data: what it shows for a state of the receiver, and what each row does. A view
// draws the items and hands the command of a chosen row back to performMenuCommand().
namespace zovovazi {

enum class MenuItemKind { text, button, toggle, subMenu, pickerRow, separator };

enum class MenuTextStyle { regular, headline, caption, semibold };

// The small images beside the laser options.
enum class MenuEmojiIcon { sparkles, cat };
// No icon, a colour swatch, a trail style's icon or one of the emoji icons.
using MenuIcon = std::variant<std::monostate, LaserColorPreset, LaserTrailStyle, MenuEmojiIcon>;

// What choosing a row does; toggles and pickers carry the value they set.
namespace menu_command {
struct SetReceiverEnabled {
    bool enabled;
    friend bool operator==(const SetReceiverEnabled&, const SetReceiverEnabled&) = default;
};
struct InstallToApplicationsAndRelaunch {
    friend bool operator==(const InstallToApplicationsAndRelaunch&,
                           const InstallToApplicationsAndRelaunch&) = default;
};
struct OpenAccessibilitySettings {
    friend bool operator==(const OpenAccessibilitySettings&, const OpenAccessibilitySettings&) = default;
};
struct OpenScreenRecordingSettings {
    friend bool operator==(const OpenScreenRecordingSettings&, const OpenScreenRecordingSettings&) = default;
};
struct OpenAutomationSettings {
    friend bool operator==(const OpenAutomationSettings&, const OpenAutomationSettings&) = default;
};
struct RevealApplication {
    friend bool operator==(const RevealApplication&, const RevealApplication&) = default;
};
struct SelectMode {
    MacPresentationMode mode;
    friend bool operator==(const SelectMode&, const SelectMode&) = default;
};
struct SetLaserColor {
    LaserColorPreset preset;
    friend bool operator==(const SetLaserColor&, const SetLaserColor&) = default;
};
struct SetLaserTrailsEnabled {
    bool enabled;
    friend bool operator==(const SetLaserTrailsEnabled&, const SetLaserTrailsEnabled&) = default;
};
struct SetLaserTrailStyle {
    LaserTrailStyle style;
    friend bool operator==(const SetLaserTrailStyle&, const SetLaserTrailStyle&) = default;
};
struct SetCatwhirlEnabled {
    bool enabled;
    friend bool operator==(const SetCatwhirlEnabled&, const SetCatwhirlEnabled&) = default;
};
struct SetLaunchAtLogin {
    bool enabled;
    friend bool operator==(const SetLaunchAtLogin&, const SetLaunchAtLogin&) = default;
};
struct RevokeDeviceRule {
    std::string deviceId;
    std::string name;
    friend bool operator==(const RevokeDeviceRule&, const RevokeDeviceRule&) = default;
};
struct RevokeAllDeviceRules {
    friend bool operator==(const RevokeAllDeviceRules&, const RevokeAllDeviceRules&) = default;
};
struct InstallPendingUpdate {
    friend bool operator==(const InstallPendingUpdate&, const InstallPendingUpdate&) = default;
};
struct CheckForUpdates {
    friend bool operator==(const CheckForUpdates&, const CheckForUpdates&) = default;
};
struct OpenURL {
    std::string address;
    friend bool operator==(const OpenURL&, const OpenURL&) = default;
};
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace menu_command

using MenuCommand = std::variant<
    std::monostate, menu_command::SetReceiverEnabled, menu_command::InstallToApplicationsAndRelaunch,
    menu_command::OpenAccessibilitySettings, menu_command::OpenScreenRecordingSettings,
    menu_command::OpenAutomationSettings, menu_command::RevealApplication, menu_command::SelectMode,
    menu_command::SetLaserColor, menu_command::SetLaserTrailsEnabled, menu_command::SetLaserTrailStyle,
    menu_command::SetCatwhirlEnabled, menu_command::SetLaunchAtLogin, menu_command::RevokeDeviceRule,
    menu_command::RevokeAllDeviceRules, menu_command::InstallPendingUpdate, menu_command::CheckForUpdates,
    menu_command::OpenURL, menu_command::Quit>;

// One row of the menu. A sub-menu's rows are its children; the picker rows of one sub-menu are exclusive.
struct MenuItem {
    // Names the row across renders; a device row's id carries the device id.
    std::string id;
    MenuItemKind kind = MenuItemKind::text;
    // As it is shown, unescaped.
    std::string text;
    bool enabled = true;
    bool checked = false;
    MenuTextStyle style = MenuTextStyle::regular;
    MenuIcon icon;
    MenuCommand command;
    // Portable key sequence text ("Ctrl+Q"), empty for none.
    std::string shortcut;
    // One row of a list that changes (a device): it comes and goes with its entry.
    bool dynamic = false;
    std::vector<MenuItem> children;
};

// What the menu reads.
struct MenuSnapshot {
    PublishedValues published;
    std::vector<MacManagedDeviceItem> managedDevices;
    std::string marketingVersion;
    std::string hostDisplayName;
    // The vendor's web host, such as "zovovazi.net".
    std::string websiteHost;
    // The application runs from a bundle on a removable or read-only volume and can be moved to the
    // applications folder.
    bool runsFromMountedVolume = false;
};

// The rows from top to bottom; a row whose condition fails is absent, together with its separator.
std::vector<MenuItem> buildMenu(const MenuSnapshot& snapshot);

// The vendor's web host of this build.
std::string_view vendorWebsiteHost();

// The id of a device row.
std::string deviceRowId(std::string_view deviceId);

}  // namespace zovovazi
