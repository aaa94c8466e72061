#pragma once

#include <filesystem>

#include "platform/LoginItem.h"

namespace zovovazi {

// Start at login through an XDG autostart entry: the application is registered while its .desktop file
// exists in the user's autostart directory and is not hidden.
class XdgAutostartLoginItem final : public LoginItem {
  public:
    explicit XdgAutostartLoginItem(std::filesystem::path desktopFile);

    // $XDG_CONFIG_HOME/autostart/zovovazi-receiver.desktop, or ~/.config/autostart/... .
    static std::filesystem::path defaultLocation();

    LoginItemStatus status() const override;

  private:
    std::filesystem::path desktopFile_;
};

}  // namespace zovovazi
