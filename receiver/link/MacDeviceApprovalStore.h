#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "receiver/link/LinkProtocol.h"
#include "receiver/link/ApprovalPromptPresenter.h"

namespace zovovazi {

// Whether a device may connect.
enum class MacDeviceAuthDecision { allowed, pending, denied };

// One row of the trusted and blocked devices list.
struct MacManagedDeviceItem {
    std::string id;
    std::string name;
    std::string statusLabel;

    friend bool operator==(const MacManagedDeviceItem&, const MacManagedDeviceItem&) = default;
};

// A device id with the name to show for it.
struct ResolvedIdentity {
    std::string deviceId;
    std::string deviceName;
};

// The rules that admit controller devices: devices trusted always, allowed or blocked for an hour, the last
// known name of every device and the device each channel belongs to. Every change is written to the settings
// at once. Main thread only.
//
// Device ids, names and channel keys are kept in Unicode NFC, so canonically equivalent texts are one key and
// compare equal, and texts sort in Unicode scalar order. The texts the store hands out are in NFC.
class MacDeviceApprovalStore {
  public:
    static constexpr std::string_view alwaysKey = "zovovazi.alwaysTrustedDevices";
    static constexpr std::string_view tempApprovedKey = "zovovazi.tempApprovedDevices";
    static constexpr std::string_view tempBlockedKey = "zovovazi.tempBlockedDevices";
    static constexpr std::string_view knownNamesKey = "zovovazi.knownDeviceNames";
    static constexpr std::string_view channelMapKey = "zovovazi.channelToDeviceId";

    // Loads the rules; a missing or mistyped map starts empty on its own. Then drops expired rules and
    // builds the device list.
    MacDeviceApprovalStore(UserDefaults& defaults, const Clock& clock, ApprovalPromptPresenter& prompts);
    ~MacDeviceApprovalStore();
    MacDeviceApprovalStore(const MacDeviceApprovalStore&) = delete;
    MacDeviceApprovalStore& operator=(const MacDeviceApprovalStore&) = delete;

    // Answers the device's rule. A device without one is pending and gets a prompt unless its prompt is
    // already visible. Records the name shown for the device: deviceName, else its known name, else
    // "Mobile Device".
    MacDeviceAuthDecision evaluateAndPromptIfNeeded(std::string_view deviceId, std::string_view deviceName);
    // Answers the rule of the trimmed id without recording anything or prompting; an empty id is pending.
    MacDeviceAuthDecision evaluateWithoutPrompt(std::string_view deviceId);

    // The device a channel belongs to (its bound id, else its channel-derived id) and its name: the known
    // name, else the name stored with its trust, else fallbackName.
    ResolvedIdentity resolveIdentity(std::string_view channelKey, std::string_view fallbackName) const;
    // The channels bound to the device, in key order. Unbound channels are not among them.
    std::vector<std::string> channels(std::string_view deviceId) const;

    // A controller said which device the channel belongs to. Binds the channel to the trimmed id, records the
    // trimmed name, and moves the rules, the name and an open prompt recorded under the channel-derived id
    // to the announced id. An empty id changes nothing.
    void bindChannel(std::string_view channelKey, std::string_view deviceId, std::string_view deviceName);

    // A prompt's answer: closes the device's prompt, records the rule and tells onDecisionMade.
    void applyUserChoice(std::string_view deviceId, std::string_view deviceName,
                         MacApprovalUserChoice choice);
    // The same rule change for the trimmed id without telling onDecisionMade; an empty id changes nothing.
    void setDecisionDirect(std::string_view deviceId, std::string_view deviceName,
                           MacApprovalUserChoice choice);

    // Removes the device's trust, approval and block (its name and channel bindings stay), then persists and
    // rebuilds the list.
    void revokeRules(std::string_view deviceId);
    // The same for every device.
    void revokeAllRules();

    // Writes the five maps.
    void persist();
    // Drops approvals and blocks whose expiry has come, then rebuilds the device list when something was
    // dropped, when forced, or when the last rebuild is 60 s old.
    void pruneExpiredAndRefresh(bool forceListRebuild);

    // Trusted devices by name, then allowed and blocked devices by id.
    const std::vector<MacManagedDeviceItem>& managedDevices() const { return managedDevices_; }

    const StringMap& alwaysTrusted() const { return alwaysTrusted_; }
    const DoubleMap& tempApprovedUntil() const { return tempApprovedUntil_; }
    const DoubleMap& tempBlockedUntil() const { return tempBlockedUntil_; }
    const StringMap& knownNames() const { return knownNames_; }
    const StringMap& channelToDeviceId() const { return channelToDeviceId_; }

    // Told of every choice made in a prompt, after it was stored.
    std::function<void(const std::string& deviceId, const std::string& deviceName, MacApprovalUserChoice)>
        onDecisionMade;
    // Told when the device list changed.
    std::function<void()> onManagedDevicesChanged;

  private:
    MacDeviceAuthDecision decideOrPrompt(const std::string& deviceId, const std::string& displayName,
                                         const std::string& recordedName);
    std::optional<MacDeviceAuthDecision> ruleDecision(const std::string& deviceId) const;
    // The prompt shows deviceName; its answer records recordedName (the known name when the prompt can only
    // show the placeholder).
    void presentApprovalPanelIfNeeded(const std::string& deviceId, const std::string& deviceName,
                                      const std::string& recordedName);
    ApprovalChoiceHandler choiceHandler(const std::string& deviceId, const std::string& recordedName) const;
    bool migrateRules(const std::string& legacyId, const std::string& deviceId,
                      const std::string& deviceName);
    void recordChoice(const std::string& deviceId, const std::string& deviceName,
                      MacApprovalUserChoice choice);
    void rebuildManagedDevices(double now);

    UserDefaults& defaults_;
    const Clock& clock_;
    ApprovalPromptPresenter& prompts_;

    std::vector<MacManagedDeviceItem> managedDevices_;
    StringMap alwaysTrusted_;
    DoubleMap tempApprovedUntil_;
    DoubleMap tempBlockedUntil_;
    StringMap knownNames_;
    StringMap channelToDeviceId_;
    std::map<std::string, std::unique_ptr<ApprovalPrompt>> openPromptPanels_;
    double lastManagedRefreshTime_ = kDistantPast;

    // Held weakly by the prompts' button handlers, so that a late answer finds the store gone.
    std::shared_ptr<MacDeviceApprovalStore*> lifetime_;
};

}  // namespace zovovazi
