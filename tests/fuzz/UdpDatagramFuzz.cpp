// Datagrams from three phones into a receiver on the fakes, over real loopback sockets: one phone the
// receiver has never seen, one it blocks and one it trusts. Every reply is text, and a slide-state or
// notes line goes only to a phone whose device is allowed when it is sent.
#include <array>
#include <memory>

#include "tests/fuzz/FuzzRules.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

using namespace zovovazi;

namespace {

constexpr std::array<const char*, 3> kPhoneAddresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

bool isAllowed(MacBluetoothReceiver& receiver, const std::string& address) {
    const std::string deviceId = receiver.approvalStore().resolveIdentity(ipChannelKey(address), "").deviceId;
    return receiver.approvalStore().evaluateWithoutPrompt(deviceId) == MacDeviceAuthDecision::allowed;
}

// Sends a keep-alive from the phone and takes in every reply up to its echo: all that the receiver sent the
// phone before. False when the echo does not come.
bool fence(testing::UdpPeer& phone, testing::ManualMainQueue& queue, std::uint16_t port,
           std::vector<std::string>& replies) {
    phone.send(port, " ");
    return queue.runUntil([&] {
        for (std::string& reply : phone.receive()) {
            if (reply == ".") {
                return true;
            }
            replies.push_back(std::move(reply));
        }
        return false;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
    MacDeviceApprovalStore& store = receiver.approvalStore();
    store.setDecisionDirect("ip-127.0.0.3", "Blocked Phone", MacApprovalUserChoice::noOneHour);
    store.setDecisionDirect("ip-127.0.0.4", "Trusted Phone", MacApprovalUserChoice::always);
    store.setDecisionDirect("phone-trusted", "Trusted Elsewhere", MacApprovalUserChoice::always);
    const std::uint16_t port = receiver.udpLocalPort();
    std::array<std::unique_ptr<testing::UdpPeer>, kPhoneAddresses.size()> phones;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        phones[i] = std::make_unique<testing::UdpPeer>(kPhoneAddresses[i]);
        FUZZ_REQUIRE(phones[i]->isOpen());
    }

    // Every phone fences after each step, so that each reply is judged by the admissions at the time it was
    // sent: nothing between the step and the fences changes them.
    const auto checkReplies = [&] {
        for (std::size_t i = 0; i < phones.size(); ++i) {
            std::vector<std::string> replies;
            FUZZ_REQUIRE(fence(*phones[i], h.queue, port, replies));
            for (const std::string& reply : replies) {
                fuzz::requireValidUtf8(reply);
                if (reply.starts_with("STATE:") || reply.starts_with("NOTES:")) {
                    FUZZ_REQUIRE(isAllowed(receiver, kPhoneAddresses[i]));
                }
            }
        }
    };
    fuzz::forEachRecord(fuzz::bytesOf(data, size), [&](std::uint8_t selector, std::string_view bytes) {
        phones[selector % phones.size()]->send(port, bytes);
        checkReplies();
        // The timers that fall due meanwhile: the poll, the read-back after a slide key.
        h.queue.advance(0.5);
        checkReplies();
    });
    return 0;
}
