#pragma once

namespace zovovazi {

// The two access rights the receiver checks: posting input to and reading other applications
// ("Accessibility"), and capturing the screen.
class SystemPermissions {
  public:
    virtual ~SystemPermissions() = default;
    // Whether this process may post synthetic input. With promptIfNeeded the system may ask the user.
    virtual bool isAccessibilityTrusted(bool promptIfNeeded) = 0;
    // Whether the screen can be captured, without asking the user.
    virtual bool hasScreenCaptureAccess() = 0;
};

}  // namespace zovovazi
