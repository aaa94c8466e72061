#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "receiver/link/BleServiceConstants.h"
#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {

using Lines = std::vector<std::string>;

// A receiver on the fake peripheral, powered on, with helpers to act as centrals.
class BleRig {
  public:
    void run() { h.queue.runUntilIdle(); }

    static std::string channelKey(const BluetoothCentral& central) {
        return "ble:" + central.identifier().text();
    }
    static std::string derivedId(const BluetoothCentral& central) {
        return "ble-" + central.identifier().text();
    }

    void trust(const std::string& deviceId, const std::string& name) {
        receiver.approvalStore().setDecisionDirect(deviceId, name, MacApprovalUserChoice::always);
    }
    void block(const std::string& deviceId) {
        receiver.approvalStore().setDecisionDirect(deviceId, "", MacApprovalUserChoice::noOneHour);
    }
    // A central whose channel a handshake bound earlier to a device that the store trusts.
    std::shared_ptr<FakeCentral> knownCentral(const std::string& deviceId, const std::string& name) {
        auto central = ble.addCentral();
        receiver.bindChannelAndMigrateState(channelKey(*central), deviceId, name);
        trust(deviceId, name);
        return central;
    }
    void subscribe(const std::shared_ptr<FakeCentral>& central,
                   const Uuid& characteristic = commandCharUUID()) {
        ASSERT_TRUE(ble.subscribe(central, characteristic));
        run();
    }
    void unsubscribe(const std::shared_ptr<FakeCentral>& central,
                     const Uuid& characteristic = commandCharUUID()) {
        ASSERT_TRUE(ble.unsubscribe(central, characteristic));
        run();
    }
    void write(const std::shared_ptr<FakeCentral>& central, const std::string& text) {
        ASSERT_NE(ble.writeText(central, commandCharUUID(), text), nullptr);
        run();
    }
    std::shared_ptr<AttRequest> read(const std::shared_ptr<FakeCentral>& central, std::size_t offset) {
        auto request = ble.read(central, commandCharUUID(), offset);
        run();
        return request;
    }
    // The one answer the request got.
    FakePeripheralManager::Response answerTo(const AttRequest& request) const {
        const auto answers = ble.responsesTo(request);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? FakePeripheralManager::Response{} : answers.front();
    }
    Lines handshake() const {
        return {receiver.hostBeaconPayload(), receiver.protoBeaconPayload(), "AUTH:OK"};
    }
    // The lines a forced poll sends an admitted central while nothing in front has a total.
    Lines stateLines() const { return {receiver.stateLine(), "NOTES:0:AUTH_OK"}; }
    // What an admission sends while the receiver is enabled: the handshake, then the lines of the poll it
    // forces.
    Lines greeting() const {
        Lines lines = handshake();
        const Lines state = stateLines();
        lines.insert(lines.end(), state.begin(), state.end());
        return lines;
    }
    bool isAdmitted(const BluetoothCentral& central) const {
        return receiver.bluetooth.connectedCentrals.contains(central.identifier());
    }
    const std::string& status() const { return receiver.published().statusMessage; }

    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.startPoweredOn();
    FakePeripheralManager& ble = h.peripheral();
};

}  // namespace zovovazi::testing
