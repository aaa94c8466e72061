/*
 * Turns a MenuSnapshot into the rows of the tray menu, without touching the receiver or any
 * widget. buildMenu() lays out the top level and calls the helpers for the sub-menus; these all
 * make their rows through makeItem(), which sets the fields that rows share. Each row that does
 * something carries its command as data, and that command already holds the value to set. Ids are
 * fixed texts or derived from stable values, so a row can be matched with its predecessor when the
 * menu is built again.
 */
#include "app/MenuModel.h"

namespace zovovazi {

namespace {

// Text rows are disabled lines; every other row can be chosen.
MenuItem makeItem(MenuItemKind kind, std::string id, std::string text, MenuCommand command = {}) {
    // Without a command the row carries std::monostate, which performMenuCommand() ignores.
    // Separators and sub-menus come out enabled as well, since the test below singles out text
    // rows.
    MenuItem item;
    item.id = std::move(id);
    item.kind = kind;
    item.text = std::move(text);
    item.enabled = kind != MenuItemKind::text;
    item.command = std::move(command);
    return item;
}

// Passes no command, so such a row is inert twice over: disabled, and without an action.
MenuItem textRow(std::string id, std::string text, MenuTextStyle style = MenuTextStyle::regular) {
    MenuItem item = makeItem(MenuItemKind::text, std::move(id), std::move(text));
    item.style = style;
    return item;
}

MenuItem button(std::string id, std::string text, MenuCommand command) {
    return makeItem(MenuItemKind::button, std::move(id), std::move(text), std::move(command));
}

// A toggle or a picker row: checked while on or selected.
MenuItem checkable(MenuItemKind kind, std::string id, std::string_view text, bool checked,
                   MenuCommand command, MenuIcon icon = {}) {
    MenuItem item = makeItem(kind, std::move(id), std::string(text), std::move(command));
    item.checked = checked;
    item.icon = icon;
    return item;
}

// The parent row gets no command of its own; what can be chosen lies in its children.
MenuItem subMenu(std::string id, std::string text, std::vector<MenuItem> children, MenuIcon icon = {}) {
    MenuItem item = makeItem(MenuItemKind::subMenu, std::move(id), std::move(text));
    item.icon = icon;
    item.children = std::move(children);
    return item;
}

// Separators need distinct ids like other rows, which is why callers name each one after the group
// it opens.
MenuItem separator(std::string id) {
    return makeItem(MenuItemKind::separator, std::move(id), {});
}

// A total below 1 counts as unknown and leaves only the position: 3 and 0 give "Slide: 3". With a
// total, 3 and 10 give "Slide: 3 of 10".
std::string slideLine(std::int64_t current, std::int64_t total) {
    std::string line = "Slide: " + std::to_string(current);
    if (total < 1) {
        return line;
    }
    line += " of " + std::to_string(total);
    // The comparison is >= so that a position beyond the total is marked as well: 10 of 10 and 11
    // of 10 both end in "(Last Slide)".
    if (current >= total) {
        line += " (Last Slide)";
    }
    return line;
}

// One row with three states, all under the id "update", so it stays the same row while its text
// and command change. The order of the tests matters: a running installation hides the available
// version, which may still be set at that time.
MenuItem updateItem(const PublishedValues& state) {
    if (state.isInstallingUpdate) {
        // The version may be absent here, and value_or() then leaves "(v)" in the text instead of
        // reading an empty optional.
        MenuItem item = button(
            "update", "\u23F3 Installing Update (v" + state.availableUpdateVersion.value_or("") + ")...",
            std::monostate{});
        // button() makes enabled rows, so this one is switched off by hand. With its empty command
        // a second installation cannot be started from the row.
        item.enabled = false;
        return item;
    }
    if (state.availableUpdateVersion) {
        return button("update", "\u2B06 Update Available (v" + *state.availableUpdateVersion + ")",
                      menu_command::InstallPendingUpdate{});
    }
    return button("update", "\U0001F504 Check for Updates...", menu_command::CheckForUpdates{});
}

// These rows do not depend on the state: the settings stay within reach after a permission is
// granted and its warning row has left the top level.
std::vector<MenuItem> privacyRows() {
    return {
        button("privacy.accessibility", "Open Accessibility Settings...",
               menu_command::OpenAccessibilitySettings{}),
        button("privacy.screenCapture", "Open Screen Capture Settings...",
               menu_command::OpenScreenRecordingSettings{}),
        button("privacy.automation", "Open Automation (Speaker Notes) Settings...",
               menu_command::OpenAutomationSettings{}),
        separator("privacy.separator"),
        button("privacy.reveal", "Reveal ZovovaziMac.app in Finder", menu_command::RevealApplication{}),
    };
}

std::vector<MenuItem> modeRows(MacPresentationMode selected) {
    std::vector<MenuItem> rows;
    // The id uses the mode's number and the text its raw value, so renumbering the modes changes
    // the ids. At most one row is checked, provided that allCases() has no duplicates.
    for (const MacPresentationMode mode : MacPresentationMode::allCases()) {
        rows.push_back(checkable(MenuItemKind::pickerRow,
                                 "keystrokeMode." + std::to_string(static_cast<int>(mode)), mode.rawValue(),
                                 mode == selected, menu_command::SelectMode{mode}));
    }
    return rows;
}

std::vector<MenuItem> laserOptionRows(const PublishedValues& state) {
    std::vector<MenuItem> colours;
    for (const LaserColorPreset preset : LaserColorPreset::allCases()) {
        // The preset appears three times in the row: compared for the check mark, carried in the
        // command, and as the icon, which MenuIcon accepts directly.
        colours.push_back(checkable(MenuItemKind::pickerRow, "laserColor." + std::string(preset.rawValue()),
                                    preset.displayName(), preset == state.selectedLaserColor,
                                    menu_command::SetLaserColor{preset}, preset));
    }
    std::vector<MenuItem> styles;
    for (const LaserTrailStyle style : LaserTrailStyle::allCases()) {
        styles.push_back(checkable(MenuItemKind::pickerRow, "trailStyle." + std::string(style.rawValue()),
                                   style.name(), style == state.selectedLaserTrailStyle,
                                   menu_command::SetLaserTrailStyle{style}, style));
    }
    // A toggle's command carries the opposite of the state it was built from: with trails on, the
    // row is checked and sets false. Choosing it twice before a new render therefore sets the same
    // value twice and does not flip back.
    return {
        subMenu("laserColor", "Laser & Pen Color", std::move(colours), state.selectedLaserColor),
        separator("laserOptions.separator.trails"),
        checkable(MenuItemKind::toggle, "laserTrails", "Laser Trails", state.isLaserTrailsEnabled,
                  menu_command::SetLaserTrailsEnabled{!state.isLaserTrailsEnabled}, MenuEmojiIcon::sparkles),
        subMenu("trailStyle", "Trail Style", std::move(styles), state.selectedLaserTrailStyle),
        separator("laserOptions.separator.catwhirl"),
        checkable(MenuItemKind::toggle, "catwhirl", "Catwhirl Mode", state.isCatwhirlEnabled,
                  menu_command::SetCatwhirlEnabled{!state.isCatwhirlEnabled}, MenuEmojiIcon::cat),
    };
}

// The list is never empty: without devices one disabled line stands in, and the separator and the
// row that clears everything are left out. Two devices give four rows.
std::vector<MenuItem> deviceRows(const std::vector<MacManagedDeviceItem>& devices) {
    if (devices.empty()) {
        return {textRow("devices.empty", "No saved or blocked devices yet")};
    }
    std::vector<MenuItem> rows;
    for (const MacManagedDeviceItem& device : devices) {
        // The label shows the status, while the command takes id and name from the same entry; the
        // id keeps rows apart even when their labels are equal.
        MenuItem row = button(deviceRowId(device.id), device.statusLabel + " \u2014 Click to Remove",
                              menu_command::RevokeDeviceRule{device.id, device.name});
        // Marks the row as tied to its list entry; the rows with fixed ids keep the default of
        // false.
        row.dynamic = true;
        rows.push_back(std::move(row));
    }
    rows.push_back(separator("devices.separator"));
    rows.push_back(button("devices.clearAll", "Clear All Saved & Blocked Devices",
                          menu_command::RevokeAllDeviceRules{}));
    return rows;
}

}  // namespace

std::string_view vendorWebsiteHost() {
    return ZOVOVAZI_WEBSITE_HOST;
}

// Keeps device ids in a name space of their own: the id "abc" becomes "device.abc", which cannot
// collide with "devices.empty" or "devices.clearAll" because the dot comes earlier.
std::string deviceRowId(std::string_view deviceId) {
    return "device." + std::string(deviceId);
}

// The result depends on the snapshot alone, so equal snapshots give equal menus. The order of the
// push_back calls is the order on screen.
std::vector<MenuItem> buildMenu(const MenuSnapshot& snapshot) {
    const PublishedValues& state = snapshot.published;
    std::vector<MenuItem> items;
    items.push_back(textRow("title", "Zovovazi Watch & iPhone Receiver (v" + snapshot.marketingVersion + ")",
                            MenuTextStyle::headline));
    items.push_back(textRow("computer", "Computer: " + snapshot.hostDisplayName, MenuTextStyle::caption));
    items.push_back(textRow("status", state.statusMessage));
    // Label, check mark and command derive from one flag and must stay in step: an enabled
    // receiver shows "Listening", is checked, and the row sets false.
    items.push_back(checkable(MenuItemKind::toggle, "receiverEnabled",
                              state.isReceiverEnabled ? "\U0001F7E2 Receiver Enabled (Listening)"
                                                      : "\u23F8 Receiver Disabled (Paused)",
                              state.isReceiverEnabled,
                              menu_command::SetReceiverEnabled{!state.isReceiverEnabled}));
    if (snapshot.runsFromMountedVolume) {
        items.push_back(separator("separator.move"));
        items.push_back(button("moveToApplications",
                               "\U0001F4E6 Move ZovovaziMac to Applications & Relaunch...",
                               menu_command::InstallToApplicationsAndRelaunch{}));
    }
    // This separator needs no condition, since the privacy sub-menu below it is present even when
    // no permission row is.
    items.push_back(separator("separator.permissions"));
    if (!state.hasAccessibilityPermission) {
        items.push_back(button("grantAccessibility", "\u26A0\uFE0F Grant Keystroke Permission...",
                               menu_command::OpenAccessibilitySettings{}));
    }
    if (!state.hasScreenRecordingPermission) {
        items.push_back(button("grantScreenCapture",
                               "\U0001F5A5 Grant Screen Capture (for iPhone Slide View)...",
                               menu_command::OpenScreenRecordingSettings{}));
    }
    // An empty name means that no application has refused access; otherwise the name becomes part
    // of the row's text.
    if (!state.automationDeniedAppName.empty()) {
        items.push_back(button("allowAutomation",
                               "\u26A0\uFE0F Allow " + state.automationDeniedAppName + " Notes Access...",
                               menu_command::OpenAutomationSettings{}));
    }
    items.push_back(subMenu("privacy", "Privacy & Permissions Settings", privacyRows()));
    items.push_back(textRow("activeApp", "Active App: " + state.activeAppName));
    items.push_back(
        textRow("screenMirror", "Screen Mirror: " + state.screenCaptureStatusText, MenuTextStyle::caption));
    items.push_back(
        textRow("slide", slideLine(state.currentSlide, state.totalSlides), MenuTextStyle::semibold));
    items.push_back(separator("separator.mode"));
    items.push_back(subMenu("keystrokeMode", "Keystroke Mode", modeRows(state.selectedMode)));
    items.push_back(subMenu("laserOptions", "Laser Options", laserOptionRows(state)));
    items.push_back(checkable(MenuItemKind::toggle, "launchAtLogin", "Launch Zovovazi at Login",
                              state.launchAtLogin, menu_command::SetLaunchAtLogin{!state.launchAtLogin}));
    // The count comes from the same vector as the rows, so the title and the content agree; it
    // reads (0) above the placeholder line.
    items.push_back(subMenu(
        "devices", "Trusted & Blocked Devices (" + std::to_string(snapshot.managedDevices.size()) + ")",
        deviceRows(snapshot.managedDevices)));
    items.push_back(separator("separator.lastAction"));
    items.push_back(textRow("lastAction", "Last Action: " + state.lastAction));
    items.push_back(separator("separator.update"));
    items.push_back(updateItem(state));
    // The scheme is added here, so websiteHost must be a bare host name; the row shows it without
    // the scheme.
    items.push_back(button("website", "\U0001F310 " + snapshot.websiteHost,
                           menu_command::OpenURL{"https://" + snapshot.websiteHost}));
    MenuItem quit = button("quit", "Quit Zovovazi Receiver", menu_command::Quit{});
    quit.shortcut = "Ctrl+Q";
    items.push_back(std::move(quit));
    return items;
}

}  // namespace zovovazi
