#pragma once

#include <filesystem>

#include "platform/LoginItem.h"
#include "platform/linux/RunningExecutable.h"

namespace zovovazi {

// Start at login through an XDG autostart entry: the application is registered while its .desktop file
// exists in the user's autostart directory and is not hidden. Registering writes the entry, which starts the
// executable; unregistering deletes it.
class XdgAutostartLoginItem final : public LoginItem {
  public:
    explicit XdgAutostartLoginItem(std::filesystem::path desktopFile,
                                   std::filesystem::path executable = runningExecutablePath());

    // $XDG_CONFIG_HOME/autostart/zovovazi-receiver.desktop, or ~/.config/autostart/... .
    static std::filesystem::path defaultLocation();

    LoginItemStatus status() const override;
    // Writes the entry whole or not at all, replacing one that was there (a hidden one too). An executable
    // path that is not UTF-8 or holds a control character cannot be written and is refused.
    std::optional<std::string> registerItem() override;
    // Deletes the entry; no entry is success.
    std::optional<std::string> unregisterItem() override;

  private:
    std::filesystem::path desktopFile_;
    std::filesystem::path executable_;
};

}  // namespace zovovazi
