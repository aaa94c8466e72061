#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "receiver/link/ApprovalPromptPresenter.h"
#include "receiver/link/LinkProtocol.h"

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
// known name of every device and the device each channel belongs to. A change of a rule is written to the
// settings at once, in one write of all five maps; a change of names or bindings alone is written within a
// second, together with whatever else changes meanwhile, and at the latest when the store goes. Main thread
// only.
//
// What controllers announce is bounded: names are kept for at most kMaxUndecidedNames devices without a rule
// (the least recently seen go first; names of devices with a rule stay), channel bindings for at most
// kMaxChannelBindings channels (the least recently bound go first), and at most kMaxOpenPrompts prompts are
// open at once.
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

    static constexpr std::size_t kMaxUndecidedNames = 256;
    static constexpr std::size_t kMaxChannelBindings = 256;
    static constexpr std::size_t kMaxOpenPrompts = 8;

    // Loads the rules; a missing or mistyped map starts empty on its own. Then drops expired rules and
    // builds the device list.
    MacDeviceApprovalStore(UserDefaults& defaults, const Clock& clock, MainQueue& mainQueue,
                           ApprovalPromptPresenter& prompts);
    // Writes what is still waiting to be written.
    ~MacDeviceApprovalStore();
    MacDeviceApprovalStore(const MacDeviceApprovalStore&) = delete;
    MacDeviceApprovalStore& operator=(const MacDeviceApprovalStore&) = delete;

    // Answers the device's rule. A device without one is pending and gets a prompt unless its prompt is
    // already visible or kMaxOpenPrompts others are. Records the name shown for the device: deviceName, else
    // its known name, else "Mobile Device".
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
    // to the announced id. The prompt of the device the channel was bound to before goes when no other
    // channel is bound to that device: its panel then asks about the announced device when that one waits
    // for a decision without a prompt of its own, and closes otherwise. An empty id changes nothing.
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

    // Writes the five maps now, in one write.
    void persist();
    // Writes now what waits to be written, if anything; for the end of the process.
    void writePendingChanges();
    // Drops approvals and blocks whose expiry has come (walking them only once the earliest expiry has come),
    // then rebuilds the device list when something was dropped, when forced, or when the last rebuild is 60 s
    // old.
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

    // Writes the five maps within a second, unless a write is already due.
    void persistSoon();
    // Takes note of the earliest expiry after the approvals or blocks changed.
    void noteExpiries();
    bool hasRule(const std::string& deviceId) const;
    // Records the name of the device and counts it as just seen; true when the name changed. Names of
    // devices without a rule beyond kMaxUndecidedNames go, the least recently seen first.
    bool recordName(const std::string& deviceId, const std::string& name);
    void touchName(const std::string& deviceId);
    void forgetName(const std::string& deviceId);
    // True when names went.
    bool trimUndecidedNames();
    // Binds the channel and counts the binding as just made; true when the bindings changed. Bindings beyond
    // kMaxChannelBindings go, the least recently made first.
    bool recordBinding(const std::string& channelKey, const std::string& deviceId);
    // True when bindings went.
    bool trimBindings();
    // When no channel is bound to the device any more, its open prompt goes: it is handed to the successor,
    // the device its channel announced instead, when that one waits for the user's decision and has no
    // prompt of its own; otherwise it closes. True when it was handed over.
    bool retirePromptOfUnboundDevice(const std::string& deviceId, const std::string* successorId,
                                     const std::string& successorName);

    UserDefaults& defaults_;
    const Clock& clock_;
    MainQueue& mainQueue_;
    ApprovalPromptPresenter& prompts_;

    std::vector<MacManagedDeviceItem> managedDevices_;
    StringMap alwaysTrusted_;
    DoubleMap tempApprovedUntil_;
    DoubleMap tempBlockedUntil_;
    StringMap knownNames_;
    StringMap channelToDeviceId_;
    std::map<std::string, std::unique_ptr<ApprovalPrompt>> openPromptPanels_;
    // Uptime of the last list rebuild.
    double lastManagedRefreshTime_ = kDistantPast;
    // The earliest expiry of an approval or block (a date), infinity when there is none.
    double nextExpiry_ = 0;
    // The write that waits for a change of names or bindings alone.
    TaskHandle pendingWrite_;

    // How recently each known name was seen and each binding made, oldest first: a counter value per key
    // and the keys (those of stampOf) by counter value.
    struct Recency {
        std::map<std::string, std::uint64_t> stampOf;
        std::map<std::uint64_t, const std::string*> byStamp;
        void touch(const std::string& key, std::uint64_t stamp);
        void forget(const std::string& key);
    };
    std::uint64_t nextStamp_ = 0;
    Recency nameRecency_;
    Recency bindingRecency_;

    // Held weakly by the prompts' button handlers, so that a late answer finds the store gone.
    std::shared_ptr<MacDeviceApprovalStore*> lifetime_;
};

}  // namespace zovovazi
