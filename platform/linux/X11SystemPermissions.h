#pragma once

#include <memory>
#include <string>

#include "platform/SyntheticInput.h"
#include "platform/SystemPermissions.h"

namespace zovovazi {

// On X11 the receiver may post input when its synthetic input can reach a display with XTEST, and may
// capture the screen when the root window can be read. Without a display neither is possible. There is no
// user prompt.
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
};

}  // namespace zovovazi
