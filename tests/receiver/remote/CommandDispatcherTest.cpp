/*
 * Feeds text lines into the receiver's packet handler and checks what each one does to the
 * synthetic input, the laser pointer, the published texts, the channel records and the telemetry.
 * A line first has to pass the gates: a disabled receiver or a locked machine drops it before it
 * has an effect or counts as activity, and APP:CLOSED gets through both. Closing then depends on
 * who is left, since only the last controller's leaving resets the activity times and stops the
 * capture. The clock is moved by hand, so time stamps and intervals are compared exactly.
 */
#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi::testing {
namespace {

using Calls = std::vector<FakeSyntheticInput::Call>;
using Key = FakeSyntheticInput::KeyPress;
using Scroll = FakeSyntheticInput::PixelScroll;

constexpr const char* kPhoneChannel = "ip:127.0.0.2";

class CommandDispatcherTest : public ::testing::Test {
  protected:
    void send(const std::string& text, const std::string& channel = kPhoneChannel) {
        receiver.handleIncomingWatchPacket(text, channel);
    }

    // Takes laserLock, which guards this time stamp; 0 means that no hold is set.
    double laserActivityTime() {
        std::lock_guard lock(receiver.continuousCapture().laserLock);
        return receiver.continuousCapture().lastLaserActivityCFAbsTime;
    }

    bool isPointerShown() { return receiver.laserOverlay().state().isActive; }

    // A phone that the UDP link has admitted: its endpoint and its live channel.
    void admitPhone(const std::string& address) {
        // The map entry is what lets the channel outlive the next prune; a zeroed address is
        // enough for that.
        receiver.udp.activeUDPClientEndpoints[address] = sockaddr_in{};
        receiver.seedChannelIfNeeded("ip:" + address);
    }

    // The phone on 127.0.0.2 is connected, points with the laser and mirrors the slides.
    void presentFromThePhone() {
        admitPhone("127.0.0.2");
        send("LASER:0.5:0.5");
        // Both texts are planted by hand, so that a test can see whether APP:CLOSED replaces them.
        receiver.setScreenCaptureStatus("Streaming", true);
        receiver.setStatusMessage("Ana's Phone Connected (Wi-Fi)", true);
    }

    // Declared before receiver, because the initialisers run in this order and the reference comes
    // out of h.start().
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(CommandDispatcherTest, EachLineHasItsEffectAndNoOther) {
    struct Case {
        const char* text;
        Calls calls;
        const char* lastAction;
        bool laserActivity;
        bool pointerShown;
        bool permissionsRefreshed;
    };
    // The LASER prefix is matched with its case, so laser:off is no laser line, while the word
    // after it may be written Off. An empty field is skipped, as in LASER::0.5:0.25, and a style
    // in lower case falls back to the dot. Scrolls are posted with the sign turned: -2147483648
    // has no positive counterpart in 32 bits, so it becomes 2147483647. A blank before the 40, or
    // 4000000000, which is beyond 32 bits, means that nothing is posted.
    const std::vector<Case> cases = {
        {"laser:off", {}, "None", false, false, true},
        {"LASER:Off", {}, "None", true, false, false},
        {"LASER:COLOR:cyan", {}, "Laser Color: Electric Cyan", false, false, false},
        {"LASER:COLOR:PINK", {}, "None", false, false, false},
        {"LASER:TRAILS:yes", {}, "Laser Trails: Off", false, false, false},
        // The test presentation opens and forces a poll, which reads the permissions again.
        {"LASER:TEST_DECK:PDF", {}, "None", false, false, true},
        {"LASER::0.5:0.25", {}, "Laser (DOT)", true, true, false},
        {"LASER:0.2:0.3:spot", {}, "Laser (DOT)", true, true, false},
        {"LASER:0.2:0.3:SPOT", {}, "Laser (SPOT)", true, true, false},
        {"LASER:0.2", {}, "None", true, false, false},
        {"LASER:nan:0.5", {}, "None", true, false, false},
        {"SCROLL:+40", {Scroll{-40}}, "Crown Scroll (40px)", false, false, true},
        {"SCROLL:40", {Scroll{-40}}, "Crown Scroll (40px)", false, false, true},
        {"SCROLL:-120", {Scroll{120}}, "Crown Scroll (-120px)", false, false, true},
        {"SCROLL:-2147483648",
         {Scroll{std::numeric_limits<std::int32_t>::max()}},
         "Crown Scroll (-2147483648px)",
         false,
         false,
         true},
        {"SCROLL: 40", {}, "None", false, false, true},
        {"SCROLL:4000000000", {}, "None", false, false, true},
        {"ZOOM:1", {Key{kKeyCodeEquals, kEventFlagCommand}}, "Crown Zoom In (⌘+)", false, false, true},
        {"ZOOM:0", {Key{kKeyCodeMinus, kEventFlagCommand}}, "Crown Zoom Out (⌘-)", false, false, true},
        {"BLACKOUT", {Key{kKeyCodeB, 0}}, "Blackout Screen (B)", false, false, true},
        {"NEXT", {Key{kKeyCodeRightArrow, 0}}, "Next Slide", false, false, true},
        {"PREV", {Key{kKeyCodeLeftArrow, 0}}, "Previous Slide", false, false, true},
        {"SYNC", {}, "None", false, false, true},
        {"HELLO", {}, "None", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A harness of its own for each line, so the posted calls and the last action are those of
        // this line alone.
        ReceiverHarness fresh;
        MacBluetoothReceiver& target = fresh.start();
        // Moves the clock away from its starting value, so a time stamp from startup cannot pass
        // for one set by the line.
        fresh.clock.advance(10);
        const std::size_t permissionReads = fresh.log.count("permissions.accessibility");

        target.handleIncomingWatchPacket(c.text, kPhoneChannel);

        EXPECT_EQ(fresh.input.calls, c.calls);
        EXPECT_EQ(target.published().lastAction, c.lastAction);
        EXPECT_EQ(target.commands.lastLaserPacketTime == fresh.clock.uptime(), c.laserActivity);
        {
            std::lock_guard lock(target.continuousCapture().laserLock);
            EXPECT_EQ(target.continuousCapture().lastLaserActivityCFAbsTime,
                      c.laserActivity ? fresh.clock.absoluteTime() : 0);
        }
        EXPECT_EQ(target.laserOverlay().state().isActive, c.pointerShown);
        EXPECT_EQ(fresh.log.count("permissions.accessibility") > permissionReads, c.permissionsRefreshed);
        // Every line past the gates counts as controller activity.
        EXPECT_EQ(target.channels.lastMobileActivityTime, fresh.clock.uptime());
    }
}

TEST_F(CommandDispatcherTest, PointerGoesWhereTheMoveSaysWithItsStyle) {
    send("LASER:0.5:0.25:PEN");
    EXPECT_EQ(receiver.laserOverlay().state().normalizedPoint, (Point{0.5, 0.25}));
    EXPECT_EQ(receiver.laserOverlay().state().style, LaserPointerStyle::pen);
    // Coordinates are held between 0 and 1, so 1.5 and -2 become 1 and 0. A move without a style
    // gives a dot and does not keep the pen.
    send("LASER:1.5:-2");
    EXPECT_EQ(receiver.laserOverlay().state().normalizedPoint, (Point{1, 0}));
    EXPECT_EQ(receiver.laserOverlay().state().style, LaserPointerStyle::dot);
}

TEST_F(CommandDispatcherTest, LaserMovesPruneAtMostEveryTwoSecondsAndNameThePointerOnce) {
    // A channel without an endpoint: the next prune removes it.
    const auto plantStaleChannel = [&] {
        receiver.channels.activityByChannel["ip:127.0.0.9"] = {h.clock.uptime()};
    };
    const auto staleChannelPruned = [&] {
        return !receiver.channels.activityByChannel.contains("ip:127.0.0.9");
    };

    plantStaleChannel();
    send("LASER:0.5:0.5");
    EXPECT_TRUE(staleChannelPruned());
    EXPECT_EQ(receiver.published().lastAction, "Laser (DOT)");
    receiver.setLastAction("Something else", true);

    plantStaleChannel();
    // The interval runs from the prune of the first move. At 1.5 seconds none is due, though the
    // activity times are still renewed; half a second more makes exactly 2, which is enough.
    h.clock.advance(1.5);
    send("LASER:0.6:0.5:SPOT");
    EXPECT_FALSE(staleChannelPruned());
    EXPECT_EQ(laserActivityTime(), h.clock.absoluteTime());
    EXPECT_EQ(receiver.commands.lastLaserPacketTime, h.clock.uptime());
    h.clock.advance(0.5);
    send("LASER:0.7");  // Unreadable moves keep the housekeeping going as well.
    EXPECT_TRUE(staleChannelPruned());
    EXPECT_EQ(receiver.published().lastAction, "Something else");

    // Once hidden, the next move prunes and names the pointer again.
    send("LASER:OFF");
    plantStaleChannel();
    // Far less than 2 seconds since the last prune, so the one below comes from the pointer having
    // been hidden and not from the interval.
    h.clock.advance(0.1);
    send("LASER:0.5:0.5:SPOT");
    EXPECT_TRUE(staleChannelPruned());
    EXPECT_EQ(receiver.published().lastAction, "Laser (SPOT)");
}

TEST_F(CommandDispatcherTest, LaserOffHidesTheShownPointerAndClearsTheCaptureHold) {
    // With no pointer shown, OFF has nothing to report and the last action stays as it was.
    send("LASER:OFF");
    EXPECT_EQ(receiver.published().lastAction, "None");

    send("LASER:0.5:0.5");
    ASSERT_NE(laserActivityTime(), 0);
    send("LASER:OFF");
    EXPECT_FALSE(isPointerShown());
    EXPECT_EQ(receiver.published().lastAction, "Laser Pointer Off");
    EXPECT_EQ(laserActivityTime(), 0);
}

TEST_F(CommandDispatcherTest, DisabledReceiverDropsEverythingButAppClosed) {
    admitPhone("127.0.0.2");
    receiver.setReceiverEnabled(false);
    // Admitted again after the switch, so that APP:CLOSED below has a channel and an endpoint to
    // remove whatever disabling did to the first ones.
    admitPhone("127.0.0.2");
    const double activity = receiver.channels.lastMobileActivityTime;
    const std::size_t permissionReads = h.log.count("permissions.accessibility");
    for (const char* text : {"NEXT", "LASER:0.5:0.5", "SCROLL:40", "laser:off"}) {
        send(text);
    }
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_FALSE(isPointerShown());
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, activity);
    EXPECT_EQ(h.log.count("permissions.accessibility"), permissionReads);
    EXPECT_EQ(receiver.published().lastAction, "Receiver Disabled");

    // The only controller closes its app: its channel goes and the receiver shows it is paused.
    receiver.setStatusMessage("Something else", true);
    send("APP:CLOSED");
    EXPECT_FALSE(receiver.channels.activityByChannel.contains(kPhoneChannel));
    EXPECT_FALSE(receiver.udp.activeUDPClientEndpoints.contains("127.0.0.2"));
    // An enabled receiver would say it is ready at this point; the status text follows the switch
    // even when the last controller has left.
    EXPECT_EQ(receiver.published().statusMessage, "Paused — Not Listening");
    EXPECT_EQ(receiver.published().lastAction, "Mobile App Closed");
}

TEST_F(CommandDispatcherTest, AppClosedOfTheLastControllerForgetsTheActivityAndStopsTheCapture) {
    presentFromThePhone();
    // Set to now, so that going back to kDistantPast shows as a change.
    receiver.capture.lastHTTPPreviewServedTime = h.clock.uptime();
    receiver.udp.lastUDPClientSeenTime = h.clock.uptime();

    send("APP:CLOSED");
    EXPECT_TRUE(receiver.channels.activityByChannel.empty());
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, kDistantPast);
    EXPECT_EQ(receiver.channels.lastClientActiveTime, kDistantPast);
    EXPECT_EQ(receiver.capture.lastHTTPPreviewServedTime, kDistantPast);
    EXPECT_EQ(receiver.udp.lastUDPClientSeenTime, kDistantPast);
    EXPECT_EQ(receiver.published().screenCaptureStatusText, "Standby (Starts on Phone Connect)");
    EXPECT_FALSE(isPointerShown());
    EXPECT_EQ(receiver.published().statusMessage, "Ready for Watch & iPhone");
    EXPECT_EQ(receiver.published().lastAction, "Mobile App Closed");
}

TEST_F(CommandDispatcherTest, AppClosedWithAnotherControllerLiveOnlyReportsTheDisconnect) {
    admitPhone("127.0.0.3");
    presentFromThePhone();

    send("APP:CLOSED");
    EXPECT_FALSE(receiver.channels.activityByChannel.contains(kPhoneChannel));
    EXPECT_TRUE(receiver.channels.activityByChannel.contains("ip:127.0.0.3"));
    // The remaining phone keeps the receiver active: activity time, capture and pointer all stay,
    // although the phone that closed was the one pointing.
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, h.clock.uptime());
    EXPECT_EQ(receiver.published().screenCaptureStatusText, "Streaming");
    EXPECT_TRUE(isPointerShown());
    EXPECT_EQ(receiver.published().statusMessage, "Ana's Phone Connected (Wi-Fi)");
    EXPECT_EQ(receiver.published().lastAction, "Mobile Device Disconnected");
}

TEST_F(CommandDispatcherTest, LockedMachineHidesTheOverlayAndPostsNothing) {
    admitPhone("127.0.0.2");
    send("LASER:0.5:0.5");
    const double activity = receiver.channels.lastMobileActivityTime;
    h.reportLocked(true);
    // Without this step a renewed activity time would equal the old one and go unnoticed.
    h.clock.advance(1);

    for (const char* text : {"NEXT", "BLACKOUT", "SCROLL:40", "LASER:0.6:0.6"}) {
        send(text);
    }
    EXPECT_TRUE(h.input.calls.empty());
    EXPECT_TRUE(receiver.laserOverlay().isSuppressedForLockOrSleep);
    EXPECT_FALSE(isPointerShown());
    EXPECT_EQ(receiver.channels.lastMobileActivityTime, activity);
    // Still the text of the move made before the lock; none of the later lines changed it.
    EXPECT_EQ(receiver.published().lastAction, "Laser (DOT)");

    // Closing the app still goes through.
    send("APP:CLOSED");
    EXPECT_TRUE(receiver.channels.activityByChannel.empty());
}

TEST_F(CommandDispatcherTest, ScrollThatCannotBePostedSetsNoLastAction) {
    h.input.postsSucceed = false;
    send("SCROLL:40");
    // The fake notes a refused call as well, which shows that the scroll was tried and that its
    // failure is what withheld the last action.
    EXPECT_EQ(h.input.calls, (Calls{Scroll{-40}}));
    EXPECT_EQ(receiver.published().lastAction, "None");
}

TEST_F(CommandDispatcherTest, LaserMovesAndTheirFramesAreMeasuredInTheNamedPhase) {
    send("LASER:TELEM_PHASE:warm up|Warming up");
    send("LASER:0.5:0.5");
    h.clock.advance(0.02);
    // Comes 20 milliseconds after the first packet. It cannot be read as a move, but it ends the
    // gap that the telemetry reports as 20.
    send("LASER:0.2");
    nlohmann::json telemetry = h.telemetry.snapshotDictionary(true, std::nullopt);
    // A move that cannot be read counts as a packet but shows no frame.
    EXPECT_EQ(telemetry.at("udpLaserPackets"), 2);
    EXPECT_EQ(telemetry.at("cursorFramesRendered"), 1);
    EXPECT_GE(telemetry.at("uiQueueLagStatsMs").at("max").get<double>(), 0);
    EXPECT_EQ(telemetry.at("udpGapStatsMs").at("max"), 20);
    ASSERT_EQ(telemetry.at("phases").size(), 1u);
    EXPECT_EQ(telemetry.at("phases")[0].at("phase"), "warm up");
    EXPECT_EQ(telemetry.at("phases")[0].at("udpLaserPackets"), 2);

    // A suppressed overlay counts the packet and draws no frame; a phase of only "|" starts nothing.
    receiver.laserOverlay().isSuppressedForLockOrSleep = true;
    send("LASER:TELEM_PHASE:|");
    send("LASER:0.5:0.5");
    telemetry = h.telemetry.snapshotDictionary(false, std::nullopt);
    // The two packets of the earlier snapshot are no longer counted, so this is the suppressed
    // move alone.
    EXPECT_EQ(telemetry.at("udpLaserPackets"), 1);
    EXPECT_EQ(telemetry.at("cursorFramesRendered"), 0);
    EXPECT_TRUE(telemetry.at("phases").empty());
}

TEST_F(CommandDispatcherTest, OverlayCaptureSwitchLetsTheOverlayIntoCaptures) {
    const ScreenDescription screen{1, Rect{0, 0, 1920, 1080}, 69, Rect{0, 0, 1920, 1080}};
    h.screens.set({screen}, screen);
    send("LASER:0.5:0.5");
    // The list names the overlay windows to leave out of a capture. It has to be filled first, or
    // the empty list after the switch would prove nothing.
    ASSERT_FALSE(receiver.laserOverlay().prepareOverlayWindowIDsForExclusion().empty());
    send("LASER:DEBUG_CAPTURE:on");
    EXPECT_TRUE(h.telemetry.allowCapture());
    EXPECT_TRUE(receiver.laserOverlay().prepareOverlayWindowIDsForExclusion().empty());
    // The word yes is not taken for on: it turns the switch off, which puts the windows back on
    // the list.
    send("LASER:DEBUG_CAPTURE:yes");
    EXPECT_FALSE(h.telemetry.allowCapture());
    EXPECT_FALSE(receiver.laserOverlay().prepareOverlayWindowIDsForExclusion().empty());
}

}  // namespace
}  // namespace zovovazi::testing
