// The trust store on whatever the settings hold: it loads within its bounds, lists text, answers every
// device, and what it writes loads back to the same store.
#include "platform/JsonUserDefaults.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "tests/fuzz/FuzzRules.h"
#include "tests/support/FakeApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

using namespace zovovazi;

namespace {

// A name is undecided when its id is neither trusted nor temporarily approved or blocked. Only
// such names count towards the limit, so a store may hold more names than kMaxUndecidedNames as
// long as the rest have a ruling.
void requireWithinBounds(const MacDeviceApprovalStore& store) {
    std::size_t undecided = 0;
    for (const auto& [id, name] : store.knownNames()) {
        const bool ruled = store.alwaysTrusted().contains(id) || store.tempApprovedUntil().contains(id) ||
                           store.tempBlockedUntil().contains(id);
        undecided += ruled ? 0 : 1;
    }
    FUZZ_REQUIRE(undecided <= MacDeviceApprovalStore::kMaxUndecidedNames);
    FUZZ_REQUIRE(store.channelToDeviceId().size() <= MacDeviceApprovalStore::kMaxChannelBindings);
    for (const MacManagedDeviceItem& item : store.managedDevices()) {
        fuzz::requireValidUtf8(item.statusLabel);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<nlohmann::json> document = parseSettingsDocument(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    testing::FakeApprovalPromptPresenter prompts;
    JsonUserDefaults defaults(*document);
    nlohmann::json written;
    {
        // The inner scope destroys this store before the second one is built on the same defaults,
        // so the two never work on them at once.
        MacDeviceApprovalStore store(defaults, clock, queue, prompts);
        requireWithinBounds(store);
        // Every known device and every bound channel gets an answer; nobody is admitted by a prompt.
        for (const auto& [key, id] : StringMap(store.channelToDeviceId())) {
            // The stored binding has to win over the name passed in: a bound channel resolves to
            // exactly the id it was loaded with.
            const ResolvedIdentity device = store.resolveIdentity(key, "Phone");
            FUZZ_REQUIRE(device.deviceId == id);
            store.evaluateWithoutPrompt(device.deviceId);
        }
        // The loop walks a copy, so a call that changes the store's names cannot invalidate the
        // iteration.
        for (const auto& [id, name] : StringMap(store.knownNames())) {
            store.evaluateAndPromptIfNeeded(id, "");
        }
        // However many names without a ruling the settings held, the prompts open at once stay
        // within the limit.
        FUZZ_REQUIRE(prompts.visiblePrompts().size() <= MacDeviceApprovalStore::kMaxOpenPrompts);
        // An hour on the fake clock lets temporary rulings run out. A name that loses its ruling
        // by pruning becomes undecided, which is why the bounds are checked again afterwards.
        clock.advance(3600);
        store.pruneExpiredAndRefresh(true);
        requireWithinBounds(store);
        store.persist();
        // Taken after persist and kept outside the scope, this copy of the five maps outlives the
        // store it describes.
        written = {{"always", store.alwaysTrusted()},
                   {"approved", store.tempApprovedUntil()},
                   {"blocked", store.tempBlockedUntil()},
                   {"names", store.knownNames()},
                   {"channels", store.channelToDeviceId()}};
    }
    const MacDeviceApprovalStore reloaded(defaults, clock, queue, prompts);
    const nlohmann::json again = {{"always", reloaded.alwaysTrusted()},
                                  {"approved", reloaded.tempApprovedUntil()},
                                  {"blocked", reloaded.tempBlockedUntil()},
                                  {"names", reloaded.knownNames()},
                                  {"channels", reloaded.channelToDeviceId()}};
    // Any entry that is lost, added or altered between writing and loading makes the two snapshots
    // differ.
    FUZZ_REQUIRE(again == written);
    return 0;
}
