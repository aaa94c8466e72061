#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/MenuModel.h"
#include "platform/DesktopLinks.h"

namespace zovovazi {

class MacBluetoothReceiver;

// What the menu's commands act on.
struct MenuCommandTarget {
    MacBluetoothReceiver& receiver;
    DesktopLinks& desktopLinks;
    // The running executable, which the reveal row shows in the file manager.
    std::string executablePath;
    // Ends the process.
    std::function<void()> terminate;
};

// What the menu reads of the receiver now, with the build's version.
MenuSnapshot menuSnapshotOf(MacBluetoothReceiver& receiver, const std::string& marketingVersion);

// Performs the command of a chosen row. The settings rows ask for the brief demonstration.
void performMenuCommand(const MenuCommand& command, const MenuCommandTarget& target);

}  // namespace zovovazi
