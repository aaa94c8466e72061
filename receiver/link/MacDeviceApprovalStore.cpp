/*
 * Decides whether a device is allowed, denied or still undecided, and asks the user when no rule
 * settles it. A channel key leads to a device id through a binding or its derived form, the id is
 * checked against the rules, and an undecided device gets a prompt whose answer becomes a rule.
 * Rules, names and bindings are kept in maps that persist writes to the defaults, and the managed
 * device list is rebuilt from them. Code that changes a timed rule has to call noteExpiries before
 * pruneExpiredAndRefresh, which otherwise works with an outdated earliest expiry.
 */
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
// A change of names or bindings alone waits this long for others to share its write.
constexpr double kCoalescedWriteDelay = 1.0;

std::string nfc(std::string_view text) {
    return unicode::normalizeNFC(text);
}

std::string trimmedNfc(std::string_view text) {
    return nfc(unicode::trimWhitespaceAndNewlines(text));
}

// Returns null for a missing key. The pointer leads into the map, so it must not be used after
// that entry is erased, and it shows a new value once the entry is overwritten.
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
    // An equal value reports no change, which lets callers skip a write to the defaults.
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
    // With 61 seconds left this gives 2 minutes, with 3600 it gives 60. The limit is checked first
    // because converting a double of 2^63 or more to a 64-bit integer is undefined.
    const double minutes = std::ceil((expiry - now) / 60.0);
    if (minutes >= kLimit) {
        return std::to_string(std::numeric_limits<std::int64_t>::max());
    }
    return std::to_string(minutes >= 1.0 ? static_cast<std::int64_t>(minutes) : 1);
}

}  // namespace

// lifetime_ holds a pointer to this object, and prompt handlers and delayed writes keep weak
// references to it, so they do nothing once the store is gone.
MacDeviceApprovalStore::MacDeviceApprovalStore(UserDefaults& defaults, const Clock& clock,
                                               MainQueue& mainQueue, ApprovalPromptPresenter& prompts)
    : defaults_(defaults),
      clock_(clock),
      mainQueue_(mainQueue),
      prompts_(prompts),
      alwaysTrusted_(loadTexts(defaults, alwaysKey)),
      tempApprovedUntil_(loadTimes(defaults, tempApprovedKey)),
      tempBlockedUntil_(loadTimes(defaults, tempBlockedKey)),
      knownNames_(loadTexts(defaults, knownNamesKey)),
      channelToDeviceId_(loadTexts(defaults, channelMapKey)),
      lifetime_(std::make_shared<MacDeviceApprovalStore*>(this)) {
    // What was stored counts as seen long ago, in key order.
    for (const auto& [id, name] : knownNames_) {
        nameRecency_.touch(id, nextStamp_++);
    }
    for (const auto& [key, id] : channelToDeviceId_) {
        bindingRecency_.touch(key, nextStamp_++);
    }
    // Has to come before the prune at the end, which removes rules that ran out while stored only
    // if the earliest expiry is known.
    noteExpiries();
    // Kept in its own variable so that both trims run; inside the condition below, one could be
    // skipped.
    const bool bindingsTrimmed = trimBindings();
    if (trimUndecidedNames() || bindingsTrimmed) {
        persistSoon();
    }
    pruneExpiredAndRefresh(true);
}

// A delayed write would find the store gone, so changes still waiting are written now.
MacDeviceApprovalStore::~MacDeviceApprovalStore() {
    writePendingChanges();
}

void MacDeviceApprovalStore::writePendingChanges() {
    if (pendingWrite_.isActive()) {
        persist();
    }
}

// byStamp orders the keys from oldest to newest and points to the key texts held in stampOf. With
// A at 1 and B at 2, touching A with 3 leaves B as the oldest. Stamps must be unique, which
// nextStamp_ ensures by counting up at each use.
void MacDeviceApprovalStore::Recency::touch(const std::string& key, std::uint64_t stamp) {
    const auto [it, inserted] = stampOf.try_emplace(key, stamp);
    if (!inserted) {
        byStamp.erase(it->second);
        it->second = stamp;
    }
    byStamp.emplace(stamp, &it->first);
}

void MacDeviceApprovalStore::Recency::forget(const std::string& key) {
    if (const auto it = stampOf.find(key); it != stampOf.end()) {
        // The stamp entry goes first, because it points to the key that the next line destroys.
        byStamp.erase(it->second);
        stampOf.erase(it);
    }
}

// Records the name, then decides by rule or opens a prompt. The result is pending while the user
// has not answered.
MacDeviceAuthDecision MacDeviceApprovalStore::evaluateAndPromptIfNeeded(std::string_view deviceId,
                                                                        std::string_view deviceName) {
    pruneExpiredAndRefresh(false);
    const std::string id = nfc(deviceId);
    std::string displayName = nfc(deviceName);
    const std::string* known = lookup(knownNames_, id);
    // A device without a name is shown under its known name, or else under the placeholder, which
    // is then recorded as its name.
    if (displayName.empty()) {
        displayName = known != nullptr ? *known : std::string(kPlaceholderName);
    }
    // Recording also marks the device as recently seen, so it is among the last to be trimmed.
    // Just a changed name needs writing.
    if (recordName(id, displayName)) {
        persistSoon();
    }
    return decideOrPrompt(id, displayName, displayName);
}

// Has no effect on names or prompts. An empty id cannot have a rule and stays pending.
MacDeviceAuthDecision MacDeviceApprovalStore::evaluateWithoutPrompt(std::string_view deviceId) {
    const std::string id = trimmedNfc(deviceId);
    if (id.empty()) {
        return MacDeviceAuthDecision::pending;
    }
    pruneExpiredAndRefresh(false);
    return ruleDecision(id).value_or(MacDeviceAuthDecision::pending);
}

// The shown and the recorded name are separate, so that a prompt can display the placeholder while
// the answer preserves the name already known.
MacDeviceAuthDecision MacDeviceApprovalStore::decideOrPrompt(const std::string& deviceId,
                                                             const std::string& displayName,
                                                             const std::string& recordedName) {
    if (const auto decision = ruleDecision(deviceId)) {
        return *decision;
    }
    presentApprovalPanelIfNeeded(deviceId, displayName, recordedName);
    return MacDeviceAuthDecision::pending;
}

// The order sets the priority: an always rule beats timed ones, and an approval beats a block.
// Times are compared here as well, so a rule ends exactly at its expiry even if it has not been
// pruned yet.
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
    // A prompt that is no longer visible holds no place and is replaced without being closed.
    std::erase_if(openPromptPanels_, [](const auto& entry) { return !entry.second->isVisible(); });
    // At the limit the request is dropped without being queued. The device remains pending and is
    // asked about at a later evaluation, once a place is free.
    if (openPromptPanels_.size() >= kMaxOpenPrompts) {
        return;
    }
    // When no prompt could be presented, no place is taken and the next evaluation tries again.
    if (std::unique_ptr<ApprovalPrompt> prompt =
            prompts_.present(deviceId, deviceName, choiceHandler(deviceId, recordedName))) {
        openPromptPanels_[deviceId] = std::move(prompt);
    }
}

// The handler may outlive the store, so it holds a weak reference. It carries the name to record,
// which is why a renamed device needs a new handler.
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

// An unbound channel resolves to its derived id, so "sim:loopback" becomes "sim-loopback". The
// name comes from the known names, then from the always rule, then from the caller's fallback.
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

// Lists recorded bindings only; a channel known just by its derived id is not among them.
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

// Ties a channel to the id announced in a handshake and moves over what was stored under its
// derived id: rules, and an open prompt. An announcement without a name leaves known names
// unchanged.
void MacDeviceApprovalStore::bindChannel(std::string_view channelKey, std::string_view deviceId,
                                         std::string_view deviceName) {
    const std::string id = trimmedNfc(deviceId);
    if (id.empty()) {
        return;
    }
    const std::string key = nfc(channelKey);
    const std::string legacyId = channelDerivedDeviceId(key);
    const std::string name = trimmedNfc(deviceName);
    const std::string* bound = lookup(channelToDeviceId_, key);
    // A copy is needed, because recordBinding may overwrite or erase the text that bound points
    // to.
    const std::optional<std::string> previousId = bound != nullptr ? std::optional(*bound) : std::nullopt;

    bool namesChanged = recordBinding(key, id);
    bool rulesChanged = false;
    if (!name.empty()) {
        // recordName stands left of the "or" so that it runs whatever the binding reported.
        namesChanged = recordName(id, name) || namesChanged;
        // An always rule stores a name of its own, which has to follow the rename for the list to
        // show it.
        if (alwaysTrusted_.contains(id)) {
            rulesChanged = assign(alwaysTrusted_, id, name) || rulesChanged;
        }
    }
    if (legacyId != id) {
        rulesChanged = migrateRules(legacyId, id, name) || rulesChanged;
        // The derived id is no longer used for this channel, so its name would only take up room
        // among the undecided ones.
        if (knownNames_.contains(legacyId)) {
            forgetName(legacyId);
            namesChanged = true;
        }
    }
    // Changed rules are written at once, and persist includes names and bindings. Migration may
    // have moved an expiry, so the earliest one is determined again first.
    if (rulesChanged) {
        noteExpiries();
        persist();
        pruneExpiredAndRefresh(true);
    } else if (namesChanged) {
        persistSoon();
        if (hasRule(id)) {
            // The list shows the device under its known name.
            pruneExpiredAndRefresh(true);
        }
    }

    // The prompt of the device that the channel announced before goes, unless another channel still
    // speaks for that device.
    bool handedOver = false;
    // A prompt under the derived id is left out here, because the step after this one moves it.
    if (previousId && *previousId != id && *previousId != legacyId) {
        handedOver = retirePromptOfUnboundDevice(*previousId, &id, name);
    }
    // The open prompt follows the device.
    if (legacyId != id) {
        // The old prompt is closed and the device evaluated under its announced id, which may find
        // a rule and need no prompt at all.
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
    // A panel that was just handed over already shows this name. Otherwise an open prompt gets the
    // new text together with a handler that records the new name.
    if (!name.empty() && !handedOver) {
        if (const auto open = openPromptPanels_.find(id); open != openPromptPanels_.end()) {
            open->second->replaceContent(name, choiceHandler(id, name));
        }
    }
}

// The rules of the derived id are removed in any case, but carried over only where they do not
// contradict a rule the device already has. A device that is blocked stays blocked, and an
// approval from the derived id is then lost.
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
            // The later expiry wins: 4000 on the device and 5000 on the derived id give 5000. A
            // new entry starts at 0, so the migrated time replaces it.
            double& until = tempApprovedUntil_.try_emplace(deviceId, 0.0).first->second;
            until = std::max(until, approved.mapped());
        }
    }
    if (auto blocked = tempBlockedUntil_.extract(legacyId)) {
        changed = true;
        // Rules moved a few lines above count here too. If the derived id had both an approval and
        // a block, the approval prevails, as it does in ruleDecision.
        if (!alwaysTrusted_.contains(deviceId) && !tempApprovedUntil_.contains(deviceId)) {
            double& until = tempBlockedUntil_.try_emplace(deviceId, 0.0).first->second;
            until = std::max(until, blocked.mapped());
        }
    }
    return changed;
}

// Entry point for answers from a prompt. The callback comes last, so it finds the rule already in
// force and stored.
void MacDeviceApprovalStore::applyUserChoice(std::string_view deviceId, std::string_view deviceName,
                                             MacApprovalUserChoice choice) {
    const std::string id = nfc(deviceId);
    const std::string name = nfc(deviceName);
    recordChoice(id, name, choice);
    if (onDecisionMade) {
        onDecisionMade(id, name, choice);
    }
}

// Records a choice without calling onDecisionMade, and ignores an id that is blank after trimming.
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
    recordName(deviceId, deviceName);
    const double now = clock_.now();
    // Each case clears the rules that would contradict it. Approving for an hour leaves an always
    // rule in place, while blocking for an hour removes it for good, so the device is undecided
    // once the block ends. An answer at 1000 holds until 4600.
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
    // The new expiry may be earlier than the one noted so far, and without this call it would be
    // missed until that later time.
    noteExpiries();
    persist();
    pruneExpiredAndRefresh(true);
}

// Leaves the name, the bindings and an open prompt in place. Without a rule the name counts as
// undecided, so the trim has to follow the erasing.
void MacDeviceApprovalStore::revokeRules(std::string_view deviceId) {
    const std::string id = nfc(deviceId);
    alwaysTrusted_.erase(id);
    tempApprovedUntil_.erase(id);
    tempBlockedUntil_.erase(id);
    noteExpiries();
    trimUndecidedNames();
    persist();
    pruneExpiredAndRefresh(true);
}

void MacDeviceApprovalStore::revokeAllRules() {
    alwaysTrusted_.clear();
    tempApprovedUntil_.clear();
    tempBlockedUntil_.clear();
    noteExpiries();
    trimUndecidedNames();
    persist();
    pruneExpiredAndRefresh(true);
}

// Writes all five maps, which makes a waiting delayed write unnecessary.
void MacDeviceApprovalStore::persist() {
    pendingWrite_.cancel();
    const UserDefaultsBatch oneWrite(defaults_);
    defaults_.setStringMap(alwaysKey, alwaysTrusted_);
    defaults_.setDoubleMap(tempApprovedKey, tempApprovedUntil_);
    defaults_.setDoubleMap(tempBlockedKey, tempBlockedUntil_);
    defaults_.setStringMap(knownNamesKey, knownNames_);
    defaults_.setStringMap(channelMapKey, channelToDeviceId_);
}

// The first change starts the delay and later ones join it without extending it, so a steady
// stream of changes cannot postpone the write.
void MacDeviceApprovalStore::persistSoon() {
    if (pendingWrite_.isActive()) {
        return;
    }
    pendingWrite_ = mainQueue_.postAfter(kCoalescedWriteDelay,
                                         [lifetime = std::weak_ptr<MacDeviceApprovalStore*>(lifetime_)] {
                                             if (const auto store = lifetime.lock()) {
                                                 (*store)->persist();
                                             }
                                         });
}

// Expiries are compared with clock time, the age of the list with uptime. Unless the rebuild is
// forced or a rule expired, the list is renewed at most once per refresh interval, which keeps its
// minute counts moving.
void MacDeviceApprovalStore::pruneExpiredAndRefresh(bool forceListRebuild) {
    const double uptime = clock_.uptime();
    bool expired = false;
    // The rules are walked only once the earliest expiry has come, not at every call.
    if (const double now = clock_.now(); now >= nextExpiry_) {
        // Two variables make sure that both maps are cleaned; joined by "or", the second call
        // would be skipped when the first removed something.
        const bool approvalsExpired = eraseExpired(tempApprovedUntil_, now);
        const bool blocksExpired = eraseExpired(tempBlockedUntil_, now);
        expired = approvalsExpired || blocksExpired;
        noteExpiries();
    }
    if (expired) {
        // A device whose last rule ran out joins the undecided names, which may push them over
        // their limit.
        trimUndecidedNames();
        persist();
    } else if (!forceListRebuild && uptime - lastManagedRefreshTime_ < kListRefreshInterval) {
        return;
    }
    rebuildManagedDevices(clock_.now());
}

// Without timed rules the value is infinity, and the check in pruneExpiredAndRefresh never
// succeeds.
void MacDeviceApprovalStore::noteExpiries() {
    nextExpiry_ = std::numeric_limits<double>::infinity();
    for (const DoubleMap* expiries : {&tempApprovedUntil_, &tempBlockedUntil_}) {
        for (const auto& [id, until] : *expiries) {
            nextExpiry_ = std::min(nextExpiry_, until);
        }
    }
}

// Counts a timed rule until it is pruned, even if its time is over, whereas ruleDecision ignores
// it from its expiry on.
bool MacDeviceApprovalStore::hasRule(const std::string& deviceId) const {
    return alwaysTrusted_.contains(deviceId) || tempApprovedUntil_.contains(deviceId) ||
           tempBlockedUntil_.contains(deviceId);
}

bool MacDeviceApprovalStore::recordName(const std::string& deviceId, const std::string& name) {
    const bool changed = assign(knownNames_, deviceId, name);
    // Comes before the trim, so that the name just recorded is the newest and not the first to go.
    touchName(deviceId);
    if (changed) {
        trimUndecidedNames();
    }
    return changed;
}

void MacDeviceApprovalStore::touchName(const std::string& deviceId) {
    nameRecency_.touch(deviceId, nextStamp_++);
}

// Name and recency must be removed together, because trimUndecidedNames counts each recency entry
// without a rule as a stored name.
void MacDeviceApprovalStore::forgetName(const std::string& deviceId) {
    knownNames_.erase(deviceId);
    nameRecency_.forget(deviceId);
}

// Limits the names of devices without a rule and removes the longest unseen first. Names of
// devices with a rule are never removed here.
bool MacDeviceApprovalStore::trimUndecidedNames() {
    // The rules are few: count the named devices that have one.
    std::size_t named = 0;
    // A device with several rules must count once, so each pass skips ids found in the earlier
    // maps. With 300 names, 40 of them under a rule, 260 are undecided.
    const auto countNamed = [&](const auto& rules, const auto& countedBefore) {
        for (const auto& [id, value] : rules) {
            named += knownNames_.contains(id) && !countedBefore(id) ? 1 : 0;
        }
    };
    countNamed(alwaysTrusted_, [](const std::string&) { return false; });
    countNamed(tempApprovedUntil_, [&](const std::string& id) { return alwaysTrusted_.contains(id); });
    countNamed(tempBlockedUntil_, [&](const std::string& id) {
        return alwaysTrusted_.contains(id) || tempApprovedUntil_.contains(id);
    });
    std::size_t undecided = knownNames_.size() - named;
    if (undecided <= kMaxUndecidedNames) {
        return false;
    }
    for (auto it = nameRecency_.byStamp.begin();
         it != nameRecency_.byStamp.end() && undecided > kMaxUndecidedNames;) {
        // Copied because the pointer leads into stampOf, whose entry is erased below.
        const std::string id = *it->second;
        if (hasRule(id)) {
            ++it;
            continue;
        }
        it = nameRecency_.byStamp.erase(it);
        nameRecency_.stampOf.erase(id);
        knownNames_.erase(id);
        --undecided;
    }
    return true;
}

bool MacDeviceApprovalStore::recordBinding(const std::string& channelKey, const std::string& deviceId) {
    const bool changed = assign(channelToDeviceId_, channelKey, deviceId);
    bindingRecency_.touch(channelKey, nextStamp_++);
    // The trim is called first so that an earlier change cannot skip it. The binding just touched
    // is the newest and thus the last candidate for removal.
    return trimBindings() || changed;
}

// Relies on each binding having a recency entry; otherwise the oldest could not be found.
bool MacDeviceApprovalStore::trimBindings() {
    bool trimmed = false;
    while (channelToDeviceId_.size() > kMaxChannelBindings) {
        // Key and device id are copied before the entries holding them are erased.
        const std::string oldest = *bindingRecency_.byStamp.begin()->second;
        const std::string oldestId = channelToDeviceId_.at(oldest);
        bindingRecency_.forget(oldest);
        channelToDeviceId_.erase(oldest);
        // Follows the erasing, since the prompt may go only if no remaining channel is bound to
        // the device.
        retirePromptOfUnboundDevice(oldestId, nullptr, {});
        trimmed = true;
    }
    return trimmed;
}

// Closes the prompt of a device that no channel is bound to any more, or hands it to the
// successor. Returns true only for a handover; a null successor means there is nobody to take it.
bool MacDeviceApprovalStore::retirePromptOfUnboundDevice(const std::string& deviceId,
                                                         const std::string* successorId,
                                                         const std::string& successorName) {
    const auto open = openPromptPanels_.find(deviceId);
    if (open == openPromptPanels_.end() || std::ranges::any_of(channelToDeviceId_, [&](const auto& binding) {
            return binding.second == deviceId;
        })) {
        return false;
    }
    auto prompt = openPromptPanels_.extract(open);
    // The panel passes on only if the successor still needs an answer, has no prompt of its own
    // and the user can still see the panel.
    const bool successorWaits = successorId != nullptr && !ruleDecision(*successorId) &&
                                !openPromptPanels_.contains(*successorId) && prompt.mapped()->isVisible();
    if (!successorWaits) {
        prompt.mapped()->close();
        return false;
    }
    // The panel asks about the device the channel announced instead, in place and without a second beep, as
    // its own prompt would: under its name, else its known name, else the placeholder.
    const std::string* known = lookup(knownNames_, *successorId);
    const std::string shown = !successorName.empty() ? successorName
                              : known != nullptr     ? *known
                                                     : std::string(kPlaceholderName);
    prompt.mapped()->replaceContent(shown, choiceHandler(*successorId, shown));
    // Changing the key of the extracted entry moves the same prompt object to the new id, so the
    // panel stays on screen.
    prompt.key() = *successorId;
    openPromptPanels_.insert(std::move(prompt));
    return true;
}

// Lists always rules by name, then approvals, then blocks, the timed ones in id order. The refresh
// time is set even when the list turns out unchanged, which restarts the interval.
void MacDeviceApprovalStore::rebuildManagedDevices(double now) {
    lastManagedRefreshTime_ = clock_.uptime();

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
            // A device whose name is not known is listed under its id. With 90 seconds left the
            // label reads "2m left".
            const std::string* known = lookup(knownNames_, id);
            const std::string name = known != nullptr ? *known : id;
            list.push_back(MacManagedDeviceItem{
                id, name, std::string(labelStart) + minutesLeft(until, now) + "m left): " + name});
        }
    };
    addTimed(tempApprovedUntil_, "⏱ Allowed (");
    addTimed(tempBlockedUntil_, "🚫 Blocked (");

    // Labels are part of the comparison, so a changed minute count notifies as well. The new list
    // is in place before the callback runs.
    if (list == managedDevices_) {
        return;
    }
    managedDevices_ = std::move(list);
    if (onManagedDevicesChanged) {
        onManagedDevicesChanged();
    }
}

}  // namespace zovovazi
