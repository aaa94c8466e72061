#include "receiver/link/MacDeviceApprovalStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr std::string_view kPlaceholderName = "Mobile Device";
constexpr double kOneHour = 3600.0;
constexpr double kListRefreshInterval = 60.0;

std::string nfc(std::string_view text) {
    return unicode::normalizeNFC(text);
}

std::string trimmedNfc(std::string_view text) {
    return nfc(unicode::trimWhitespaceAndNewlines(text));
}

template <typename Map>
const typename Map::mapped_type* lookup(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Sets map[key] to value; true when that changed the map.
template <typename Map>
bool assign(Map& map, const std::string& key, const typename Map::mapped_type& value) {
    const auto [it, inserted] = map.try_emplace(key, value);
    if (inserted) {
        return true;
    }
    if (it->second == value) {
        return false;
    }
    it->second = value;
    return true;
}

// A stored map with its keys (and text values) in NFC; empty when missing or mistyped. Of keys that differ
// only in their normalisation the first one in byte order is kept.
StringMap loadTexts(const UserDefaults& defaults, std::string_view key) {
    StringMap loaded;
    for (const auto& [entryKey, value] : defaults.stringMap(key).valueOr({})) {
        loaded.emplace(nfc(entryKey), nfc(value));
    }
    return loaded;
}

DoubleMap loadTimes(const UserDefaults& defaults, std::string_view key) {
    DoubleMap loaded;
    for (const auto& [entryKey, value] : defaults.doubleMap(key).valueOr({})) {
        loaded.emplace(nfc(entryKey), value);
    }
    return loaded;
}

// Removes every expiry at or before now (a time that is not a number included); true when any went.
bool eraseExpired(DoubleMap& expiries, double now) {
    return std::erase_if(expiries, [now](const auto& entry) { return !(entry.second > now); }) > 0;
}

// Whole minutes until the expiry, rounded up, at least 1, at most the largest 64-bit count.
std::string minutesLeft(double expiry, double now) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    const double minutes = std::ceil((expiry - now) / 60.0);
    if (minutes >= kLimit) {
        return std::to_string(std::numeric_limits<std::int64_t>::max());
    }
    return std::to_string(minutes >= 1.0 ? static_cast<std::int64_t>(minutes) : 1);
}

}  // namespace

MacDeviceApprovalStore::MacDeviceApprovalStore(UserDefaults& defaults, const Clock& clock,
                                               ApprovalPromptPresenter& prompts)
    : defaults_(defaults),
      clock_(clock),
      prompts_(prompts),
      alwaysTrusted_(loadTexts(defaults, alwaysKey)),
      tempApprovedUntil_(loadTimes(defaults, tempApprovedKey)),
      tempBlockedUntil_(loadTimes(defaults, tempBlockedKey)),
      knownNames_(loadTexts(defaults, knownNamesKey)),
      channelToDeviceId_(loadTexts(defaults, channelMapKey)),
      lifetime_(std::make_shared<MacDeviceApprovalStore*>(this)) {
    pruneExpiredAndRefresh(true);
}

MacDeviceApprovalStore::~MacDeviceApprovalStore() = default;

MacDeviceAuthDecision MacDeviceApprovalStore::evaluateAndPromptIfNeeded(std::string_view deviceId,
                                                                        std::string_view deviceName) {
    pruneExpiredAndRefresh(false);
    const std::string id = nfc(deviceId);
    std::string displayName = nfc(deviceName);
    const std::string* known = lookup(knownNames_, id);
    if (displayName.empty()) {
        displayName = known != nullptr ? *known : std::string(kPlaceholderName);
    }
    if (known == nullptr || *known != displayName) {
        knownNames_[id] = displayName;
        persist();
    }
    return decideOrPrompt(id, displayName, displayName);
}

MacDeviceAuthDecision MacDeviceApprovalStore::evaluateWithoutPrompt(std::string_view deviceId) {
    const std::string id = trimmedNfc(deviceId);
    if (id.empty()) {
        return MacDeviceAuthDecision::pending;
    }
    pruneExpiredAndRefresh(false);
    return ruleDecision(id).value_or(MacDeviceAuthDecision::pending);
}

MacDeviceAuthDecision MacDeviceApprovalStore::decideOrPrompt(const std::string& deviceId,
                                                             const std::string& displayName,
                                                             const std::string& recordedName) {
    if (const auto decision = ruleDecision(deviceId)) {
        return *decision;
    }
    presentApprovalPanelIfNeeded(deviceId, displayName, recordedName);
    return MacDeviceAuthDecision::pending;
}

std::optional<MacDeviceAuthDecision> MacDeviceApprovalStore::ruleDecision(const std::string& deviceId) const {
    const double now = clock_.now();
    if (alwaysTrusted_.contains(deviceId)) {
        return MacDeviceAuthDecision::allowed;
    }
    if (const double* until = lookup(tempApprovedUntil_, deviceId); until != nullptr && *until > now) {
        return MacDeviceAuthDecision::allowed;
    }
    if (const double* until = lookup(tempBlockedUntil_, deviceId); until != nullptr && *until > now) {
        return MacDeviceAuthDecision::denied;
    }
    return std::nullopt;
}

void MacDeviceApprovalStore::presentApprovalPanelIfNeeded(const std::string& deviceId,
                                                          const std::string& deviceName,
                                                          const std::string& recordedName) {
    const auto open = openPromptPanels_.find(deviceId);
    if (open != openPromptPanels_.end() && open->second->isVisible()) {
        return;
    }
    // A prompt that is no longer visible is replaced without being closed.
    if (std::unique_ptr<ApprovalPrompt> prompt =
            prompts_.present(deviceId, deviceName, choiceHandler(deviceId, recordedName))) {
        openPromptPanels_[deviceId] = std::move(prompt);
    } else if (open != openPromptPanels_.end()) {
        openPromptPanels_.erase(open);
    }
}

ApprovalChoiceHandler MacDeviceApprovalStore::choiceHandler(const std::string& deviceId,
                                                            const std::string& recordedName) const {
    return [lifetime = std::weak_ptr<MacDeviceApprovalStore*>(lifetime_), deviceId,
            deviceName = recordedName](MacApprovalUserChoice choice) {
        const auto store = lifetime.lock();
        if (!store) {
            return;
        }
        // Copies: applying the choice closes the prompt, which may own this handler.
        const std::string id = deviceId;
        const std::string name = deviceName;
        (*store)->applyUserChoice(id, name, choice);
    };
}

ResolvedIdentity MacDeviceApprovalStore::resolveIdentity(std::string_view channelKey,
                                                         std::string_view fallbackName) const {
    const std::string key = nfc(channelKey);
    const std::string* bound = lookup(channelToDeviceId_, key);
    ResolvedIdentity identity{bound != nullptr ? *bound : channelDerivedDeviceId(key),
                              std::string(fallbackName)};
    if (const std::string* known = lookup(knownNames_, identity.deviceId)) {
        identity.deviceName = *known;
    } else if (const std::string* trusted = lookup(alwaysTrusted_, identity.deviceId)) {
        identity.deviceName = *trusted;
    }
    return identity;
}

std::vector<std::string> MacDeviceApprovalStore::channels(std::string_view deviceId) const {
    const std::string id = nfc(deviceId);
    std::vector<std::string> keys;
    for (const auto& [key, boundId] : channelToDeviceId_) {
        if (boundId == id) {
            keys.push_back(key);
        }
    }
    return keys;
}

void MacDeviceApprovalStore::bindChannel(std::string_view channelKey, std::string_view deviceId,
                                         std::string_view deviceName) {
    const std::string id = trimmedNfc(deviceId);
    if (id.empty()) {
        return;
    }
    const std::string key = nfc(channelKey);
    const std::string legacyId = channelDerivedDeviceId(key);
    const std::string name = trimmedNfc(deviceName);

    bool changed = assign(channelToDeviceId_, key, id);
    if (!name.empty()) {
        changed = assign(knownNames_, id, name) || changed;
        if (alwaysTrusted_.contains(id)) {
            changed = assign(alwaysTrusted_, id, name) || changed;
        }
    }
    if (legacyId != id) {
        changed = migrateRules(legacyId, id, name) || changed;
    }
    if (changed) {
        persist();
        pruneExpiredAndRefresh(true);
    }

    // The open prompt follows the device.
    if (legacyId != id) {
        if (auto legacyPrompt = openPromptPanels_.extract(legacyId)) {
            legacyPrompt.mapped()->close();
            if (name.empty()) {
                // The placeholder is shown, but the device's known name is left as it is, also by the answer.
                pruneExpiredAndRefresh(false);
                const std::string* known = lookup(knownNames_, id);
                decideOrPrompt(id, std::string(kPlaceholderName),
                               known != nullptr ? *known : std::string(kPlaceholderName));
            } else {
                evaluateAndPromptIfNeeded(id, name);
            }
            return;
        }
    }
    if (!name.empty()) {
        if (const auto open = openPromptPanels_.find(id); open != openPromptPanels_.end()) {
            open->second->replaceContent(name, choiceHandler(id, name));
        }
    }
}

bool MacDeviceApprovalStore::migrateRules(const std::string& legacyId, const std::string& deviceId,
                                          const std::string& deviceName) {
    bool changed = false;
    if (alwaysTrusted_.erase(legacyId) > 0) {
        changed = true;
        if (!alwaysTrusted_.contains(deviceId) && !tempBlockedUntil_.contains(deviceId)) {
            const std::string* known = lookup(knownNames_, deviceId);
            alwaysTrusted_[deviceId] = !deviceName.empty() ? deviceName
                                       : known != nullptr  ? *known
                                                           : std::string(kPlaceholderName);
        }
    }
    if (auto approved = tempApprovedUntil_.extract(legacyId)) {
        changed = true;
        if (!alwaysTrusted_.contains(deviceId) && !tempBlockedUntil_.contains(deviceId)) {
            double& until = tempApprovedUntil_.try_emplace(deviceId, 0.0).first->second;
            until = std::max(until, approved.mapped());
        }
    }
    if (auto blocked = tempBlockedUntil_.extract(legacyId)) {
        changed = true;
        if (!alwaysTrusted_.contains(deviceId) && !tempApprovedUntil_.contains(deviceId)) {
            double& until = tempBlockedUntil_.try_emplace(deviceId, 0.0).first->second;
            until = std::max(until, blocked.mapped());
        }
    }
    if (knownNames_.erase(legacyId) > 0) {
        changed = true;
    }
    return changed;
}

void MacDeviceApprovalStore::applyUserChoice(std::string_view deviceId, std::string_view deviceName,
                                             MacApprovalUserChoice choice) {
    const std::string id = nfc(deviceId);
    const std::string name = nfc(deviceName);
    recordChoice(id, name, choice);
    if (onDecisionMade) {
        onDecisionMade(id, name, choice);
    }
}

void MacDeviceApprovalStore::setDecisionDirect(std::string_view deviceId, std::string_view deviceName,
                                               MacApprovalUserChoice choice) {
    const std::string id = trimmedNfc(deviceId);
    if (!id.empty()) {
        recordChoice(id, nfc(deviceName), choice);
    }
}

void MacDeviceApprovalStore::recordChoice(const std::string& deviceId, const std::string& deviceName,
                                          MacApprovalUserChoice choice) {
    if (auto prompt = openPromptPanels_.extract(deviceId)) {
        prompt.mapped()->close();
    }
    knownNames_[deviceId] = deviceName;
    const double now = clock_.now();
    switch (choice) {
        case MacApprovalUserChoice::yesOneHour:
            tempApprovedUntil_[deviceId] = now + kOneHour;
            tempBlockedUntil_.erase(deviceId);
            break;
        case MacApprovalUserChoice::always:
            alwaysTrusted_[deviceId] = deviceName;
            tempApprovedUntil_.erase(deviceId);
            tempBlockedUntil_.erase(deviceId);
            break;
        case MacApprovalUserChoice::noOneHour:
            tempBlockedUntil_[deviceId] = now + kOneHour;
            tempApprovedUntil_.erase(deviceId);
            alwaysTrusted_.erase(deviceId);
            break;
    }
    persist();
    pruneExpiredAndRefresh(true);
}

void MacDeviceApprovalStore::revokeRules(std::string_view deviceId) {
    const std::string id = nfc(deviceId);
    alwaysTrusted_.erase(id);
    tempApprovedUntil_.erase(id);
    tempBlockedUntil_.erase(id);
    persist();
    pruneExpiredAndRefresh(true);
}

void MacDeviceApprovalStore::revokeAllRules() {
    alwaysTrusted_.clear();
    tempApprovedUntil_.clear();
    tempBlockedUntil_.clear();
    persist();
    pruneExpiredAndRefresh(true);
}

void MacDeviceApprovalStore::persist() {
    defaults_.setStringMap(alwaysKey, alwaysTrusted_);
    defaults_.setDoubleMap(tempApprovedKey, tempApprovedUntil_);
    defaults_.setDoubleMap(tempBlockedKey, tempBlockedUntil_);
    defaults_.setStringMap(knownNamesKey, knownNames_);
    defaults_.setStringMap(channelMapKey, channelToDeviceId_);
}

void MacDeviceApprovalStore::pruneExpiredAndRefresh(bool forceListRebuild) {
    const double now = clock_.now();
    const bool approvalsExpired = eraseExpired(tempApprovedUntil_, now);
    const bool blocksExpired = eraseExpired(tempBlockedUntil_, now);
    if (approvalsExpired || blocksExpired) {
        persist();
    } else if (!forceListRebuild && now - lastManagedRefreshTime_ < kListRefreshInterval) {
        return;
    }
    rebuildManagedDevices(now);
}

void MacDeviceApprovalStore::rebuildManagedDevices(double now) {
    lastManagedRefreshTime_ = now;

    std::vector<MacManagedDeviceItem> list;
    list.reserve(alwaysTrusted_.size() + tempApprovedUntil_.size() + tempBlockedUntil_.size());
    for (const auto& [id, name] : alwaysTrusted_) {
        list.push_back(MacManagedDeviceItem{id, name, "✓ Always Trusted: " + name});
    }
    // NFC texts in UTF-8 byte order are in Unicode scalar order.
    std::stable_sort(
        list.begin(), list.end(),
        [](const MacManagedDeviceItem& a, const MacManagedDeviceItem& b) { return a.name < b.name; });
    const auto addTimed = [&](const DoubleMap& expiries, std::string_view labelStart) {
        for (const auto& [id, until] : expiries) {
            const std::string* known = lookup(knownNames_, id);
            const std::string name = known != nullptr ? *known : id;
            list.push_back(MacManagedDeviceItem{
                id, name, std::string(labelStart) + minutesLeft(until, now) + "m left): " + name});
        }
    };
    addTimed(tempApprovedUntil_, "⏱ Allowed (");
    addTimed(tempBlockedUntil_, "🚫 Blocked (");

    if (list == managedDevices_) {
        return;
    }
    managedDevices_ = std::move(list);
    if (onManagedDevicesChanged) {
        onManagedDevicesChanged();
    }
}

}  // namespace zovovazi
