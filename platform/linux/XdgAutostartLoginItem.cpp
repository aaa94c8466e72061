#include "platform/linux/XdgAutostartLoginItem.h"

#include <fstream>
#include <string>

#include "platform/linux/JsonFileUserDefaults.h"

namespace zovovazi {

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path desktopFile)
    : desktopFile_(std::move(desktopFile)) {}

std::filesystem::path XdgAutostartLoginItem::defaultLocation() {
    // The settings file lives in <config>/zovovazi/; autostart entries in <config>/autostart/.
    const std::filesystem::path config = JsonFileUserDefaults::defaultLocation().parent_path().parent_path();
    return config / "autostart" / "zovovazi-receiver.desktop";
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    std::ifstream in(desktopFile_);
    if (!in) {
        return LoginItemStatus::notRegistered;
    }
    // An entry with Hidden=true is how a user or desktop turns an autostart entry off.
    bool inDesktopEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inDesktopEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inDesktopEntry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) {
            return LoginItemStatus::notRegistered;
        }
    }
    return LoginItemStatus::enabled;
}

}  // namespace zovovazi
