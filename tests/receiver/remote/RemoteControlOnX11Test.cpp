#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/linux/X11ActivityMonitor.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestSyntheticInput.h"
#include "tests/support/ForeignInput.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/TrustedPhone.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/X11TestClient.h"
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
        EXPECT_EQ(observer.takeEvents(step.events.size()), step.events);
    }
}

// The receiver's own key for a phone's step reaches the global key monitor too; counted there as well, it
// would move a deck without a counter by two. A key of the user's keyboard moves it by one.
TEST(RemoteControlOnX11Test, PhoneStepMovesADeckWithoutCounterByOneAndTheUsersKeyByOneMore) {
    XvfbServer server;
    ASSERT_TRUE(server.isRunning()) << "Xvfb did not start";
    ForeignInput keyboard(server.displayName());
    ASSERT_TRUE(keyboard.isReady());
    X11TestClient desktop(server.displayName());
    desktop.setActive(desktop.create({.netWmName = "Review - Google Slides",
                                      .pid = ::getppid(),
                                      .wmClass = std::string("firefox\0Firefox\0", 16)}));

    ReceiverHarness h;
    XTestSyntheticInput input(server.displayName());
    X11EventConnection desktopEvents(h.queue, server.displayName());
    X11Workspace workspace("net.zovovazi.mac", DesktopApplications({}, "C"), desktopEvents);
    X11ActivityMonitor monitor(desktopEvents, workspace);
    h.syntheticInput = &input;
    h.workspaceService = &workspace;
    h.workspaceNotificationService = &monitor;
    h.globalEventService = &monitor;
    MacBluetoothReceiver& receiver = h.start();
    receiver.poll.pollTimer.cancel();
    ASSERT_NE(receiver.commands.globalKeyMonitor, nullptr);
    TrustedPhone phone(receiver);
    ASSERT_TRUE(phone.isOpen());
    phone.send("HELLO:ip-127.0.0.2:Phone");
    ASSERT_TRUE(h.queue.runUntil([&] { return phone.heard("AUTH:OK"); }));
    receiver.pollPresentationState(true);
    ASSERT_EQ(receiver.published().activeAppName, "Google Slides");
    ASSERT_EQ(receiver.published().currentSlide, 1);

    phone.send("NEXT");
    ASSERT_TRUE(h.queue.runUntil([&] { return receiver.published().lastAction == "Next Slide"; }));
    // Every client of the server has the receiver's key now, the monitor among them.
    ASSERT_TRUE(keyboard.awaitCoreSyntheticInput(1));
    h.queue.advance(0.5);
    EXPECT_EQ(receiver.published().currentSlide, 2);

    // The user's key comes after the receiver's: once it has moved the slide, both have been read.
    keyboard.pressKey("Right");
    EXPECT_TRUE(h.queue.runUntil([&] {
        h.queue.advance(0.05);
        return receiver.published().currentSlide != 2;
    }));
    h.queue.advance(1);
    EXPECT_EQ(receiver.published().currentSlide, 3);
}

}  // namespace
}  // namespace zovovazi::testing
