#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/SyntheticInput.h"
#include "platform/SystemPermissions.h"

namespace zovovazi {

// On X11 the receiver may post input when its synthetic input can reach a display with XTEST, and may
// capture the screen when the root window can be read. Neither changes while the connection to the display
// lives: each is found out once, on first use, and then answered from memory. Without a display neither is
// possible. There is no user prompt.
class X11SystemPermissions final : public SystemPermissions {
public:
    // The display name as for XOpenDisplay; empty means $DISPLAY.
    X11SystemPermissions(SyntheticInput& input, std::string displayName = {});
    ~X11SystemPermissions() override;

    bool isAccessibilityTrusted(bool promptIfNeeded) override;
    bool hasScreenCaptureAccess() override;

private:
    struct Connection;
    Connection* connection();

    SyntheticInput& input_;
    std::string displayName_;
    std::unique_ptr<Connection> connection_;
    bool triedToConnect_ = false;
    std::optional<bool> screenCaptureAccess_;
};

}  // namespace zovovazi
