#pragma once

#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace zovovazi {

// Whether a device may connect.
enum class MacDeviceAuthDecision { allowed, pending, denied };

// The user's answer in the approval prompt.
enum class MacApprovalUserChoice { yesOneHour, always, noOneHour };

// One row of the trusted and blocked devices list.
struct MacManagedDeviceItem {
    std::string id;
    std::string name;
    std::string statusLabel;

    friend bool operator==(const MacManagedDeviceItem&, const MacManagedDeviceItem&) = default;
};

// The rules that admit controller devices, persisted in the settings.
class MacDeviceApprovalStore {
  public:
    MacDeviceApprovalStore(UserDefaults& defaults, const Clock& clock) : defaults_(defaults), clock_(clock) {}

    // Told of every choice made in a prompt.
    std::function<void(const std::string& deviceId, const std::string& deviceName, MacApprovalUserChoice)>
        onDecisionMade;
    // Told when the list of managed devices was republished.
    std::function<void()> onManagedDevicesChanged;

  private:
    [[maybe_unused]] UserDefaults& defaults_;
    [[maybe_unused]] const Clock& clock_;
};

}  // namespace zovovazi
