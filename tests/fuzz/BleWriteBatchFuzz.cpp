// One batch of writes from three centrals into a receiver on the fake peripheral: one central the receiver
// has never seen, one it blocks and one whose device it trusts. Every line notified is text, and a
// slide-state or notes line goes only to centrals whose device is allowed when it is sent.
#include <array>

#include "receiver/link/BleServiceConstants.h"
#include "tests/fuzz/FuzzRules.h"
#include "tests/support/ReceiverHarness.h"

using namespace zovovazi;

namespace {

constexpr std::uint8_t kImagePacketMarker = 0xAB;

bool isAllowed(MacBluetoothReceiver& receiver, const Uuid& central) {
    const std::string deviceId =
        receiver.approvalStore().resolveIdentity(bleChannelKey(central.text()), "").deviceId;
    return receiver.approvalStore().evaluateWithoutPrompt(deviceId) == MacDeviceAuthDecision::allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.startPoweredOn();
    testing::FakePeripheralManager& ble = h.peripheral();
    const std::array<std::shared_ptr<testing::FakeCentral>, 3> centrals = {ble.addCentral(), ble.addCentral(),
                                                                           ble.addCentral()};
    MacDeviceApprovalStore& store = receiver.approvalStore();
    store.setDecisionDirect(channelDerivedDeviceId(bleChannelKey(centrals[1]->identifier().text())), "",
                            MacApprovalUserChoice::noOneHour);
    receiver.bindChannelAndMigrateState(bleChannelKey(centrals[2]->identifier().text()), "watch-trusted",
                                        "Watch");
    store.setDecisionDirect("watch-trusted", "Watch", MacApprovalUserChoice::always);
    for (const auto& central : centrals) {
        ble.subscribe(central, commandCharUUID());
    }
    h.queue.runUntilIdle();

    ble.onUpdate = [&](const testing::FakePeripheralManager::Update& update) {
        if (!update.text.empty() && static_cast<std::uint8_t>(update.text[0]) == kImagePacketMarker) {
            return;
        }
        fuzz::requireValidUtf8(update.text);
        if (update.text.starts_with("STATE:") || update.text.starts_with("NOTES:")) {
            for (const Uuid& central : update.centrals) {
                FUZZ_REQUIRE(isAllowed(receiver, central));
            }
        }
    };
    std::vector<testing::FakePeripheralManager::WritePart> batch;
    fuzz::forEachRecord(fuzz::bytesOf(data, size), [&](std::uint8_t selector, std::string_view bytes) {
        batch.push_back({centrals[selector % centrals.size()], Bytes(bytes.begin(), bytes.end()),
                         static_cast<std::size_t>(selector / centrals.size() % 2 == 0 ? 0 : 1)});
    });
    ble.write(commandCharUUID(), std::move(batch));
    h.queue.runUntilIdle();
    h.clock.advance(1);
    h.queue.runUntilIdle();
    ble.onUpdate = nullptr;
    return 0;
}
