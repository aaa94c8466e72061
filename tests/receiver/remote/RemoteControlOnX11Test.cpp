#include <gtest/gtest.h>

#include "platform/linux/XTestSyntheticInput.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/XEventObserver.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {
namespace {

// A trusted phone on the LAN drives a receiver whose synthetic input reaches a private X server; a client of
// that server sees what the frontmost application would get.
TEST(RemoteControlOnX11Test, PhoneCommandsArriveAsKeysAndWheelClicks) {
    XvfbServer server;
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    XEventObserver observer(server.displayName());
    ASSERT_TRUE(observer.isReady());
    XTestSyntheticInput input(server.displayName());

    ReceiverHarness h;
    h.syntheticInput = &input;
    MacBluetoothReceiver& receiver = h.start();
    ASSERT_NE(receiver.udpLocalPort(), 0);
    UdpPeer phone("127.0.0.2");
    ASSERT_TRUE(phone.isOpen());
    receiver.approvalStore().setDecisionDirect("phone-1", "Ana's Phone", MacApprovalUserChoice::always);
    phone.send(receiver.udpLocalPort(), "HELLO:phone-1:Ana's Phone");
    ASSERT_TRUE(
        h.queue.runUntil([&] { return receiver.channels.activityByChannel.contains("ip:127.0.0.2"); }));

    struct Step {
        const char* text;
        const char* lastAction;
        XEvents events;
    };
    const std::vector<Step> steps = {
        {"NEXT", "Next Slide", keyPressEvents("Right")},
        {"PREV", "Previous Slide", keyPressEvents("Left")},
        {"BLACKOUT", "Blackout Screen (B)", keyPressEvents("b")},
        {"ZOOM:1",
         "Crown Zoom In (⌘+)",
         {"down Control_L", "down equal +Control", "up equal +Control", "up Control_L +Control"}},
        // Crown pixels scroll the content the other way than the wheel: up, button 4.
        {"SCROLL:-120", "Crown Scroll (-120px)", buttonClickEvents(4, 1)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        phone.send(receiver.udpLocalPort(), step.text);
        ASSERT_TRUE(h.queue.runUntil([&] { return receiver.published().lastAction == step.lastAction; }));
        EXPECT_EQ(observer.takeEvents(), step.events);
    }
}

}  // namespace
}  // namespace zovovazi::testing
