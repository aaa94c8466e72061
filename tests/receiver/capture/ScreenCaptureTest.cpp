/*
 * Drives the receiver against a fake capture service through starting, restarting, failing,
 * interrupting and ending a continuous screen stream. A test arranges the fakes, makes a request,
 * drains the queues with run(), then compares the receiver's capture state and published status
 * text with what the fake streams recorded. The parameterised fixtures derive from
 * ScreenCaptureTest and add a table of cases, so one body covers several causes with the same
 * outcome. The order of request, interruption and run() matters: work stays queued until run(),
 * and that gap is where the tests place a stop or a lost permission.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "tests/support/ReceiverHarness.h"
#include "tests/support/TestImages.h"

namespace zovovazi::testing {
namespace {

// These texts are compared character for character with the published status, so rewording one in
// the receiver means changing it here too.
constexpr const char* kActive = "Active (Live Stream)";
constexpr const char* kStandby = "Standby (Starts on Phone Connect)";
constexpr const char* kOff = "Off (Enable in menu for iPhone slide mirror)";
constexpr const char* kGrant = "⚠️ Grant Screen Capture in Settings";

// gtest builds a new fixture object for each test, so streams, counters and cached pictures never
// carry over from one test to the next.
class ScreenCaptureTest : public ::testing::Test {
  protected:
    // Runs the main queue and the work queues until neither has anything due.
    void run() {
        // The plus evaluates both sides on each pass, unlike a logical or, which could skip the
        // second queue. Work on one queue may post to the other, so the loop ends only after a
        // pass in which neither did anything. A task that keeps reposting itself as due at once
        // would keep it from ending.
        while (h.workQueues.runAll() + h.queue.runUntilIdle() > 0) {
        }
    }
    // Requests a stream and carries it as far as the fakes allow. Tests that need to act between
    // the request and its queued work call ensureContinuousScreenStream directly instead.
    void ensure(std::optional<std::uint32_t> display = std::nullopt) {
        receiver.ensureContinuousScreenStream(display, false);
        run();
    }
    // Returns a reference to the published text, not a snapshot. A test that compares the text
    // before and after a step has to copy it first.
    const std::string& status() const { return receiver.published().screenCaptureStatusText; }
    FakeScreenCapture& service() { return h.screenCapture; }
    // One new picture from the stream, handed to the receiver.
    bool deliverFrame(FakeCaptureStream& stream, std::uint32_t color = 0x3060C0) {
        // The result only says whether the fake stream let the picture through; what the receiver
        // made of it shows in the caches and the status after run().
        const bool passed = stream.tickWith(std::make_shared<const BgrxImage>(filledImage(64, 36, color)));
        run();
        return passed;
    }
    // Works through the optional content, so it must not be called after a case has reset that
    // content. It has to come before the request that is meant to see the new list.
    void setContentDisplays(std::vector<CaptureDisplay> displays) { service().content->displays = std::move(displays); }

    // Members are initialised in order of declaration, so the harness has to stay above the
    // reference that its start() supplies.
    ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

TEST_F(ScreenCaptureTest, StartsAStreamOfTheTargetDisplayAtTheDesiredWidth) {
    ensure();
    ASSERT_EQ(service().streams.size(), 1u);
    const FakeCaptureStream& stream = service().latest();
    EXPECT_TRUE(stream.startRequested);
    EXPECT_EQ(stream.filter.display.displayID, 1u);
    EXPECT_EQ(stream.configuration.width, 960);
    EXPECT_EQ(stream.configuration.height, 540);
    EXPECT_EQ(stream.configuration.minimumFrameInterval, 0.5);
    // The receiver must hold the very stream the service made; later tests use this identity to
    // tell a current stream from a replaced one.
    EXPECT_EQ(receiver.capture.activeScreenStream.get(), service().streams.front().get());
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 1u);
    EXPECT_EQ(receiver.capture.lastCapturedWidth, 960);
    // This flag has to drop once the start is over, because requests made while a start is in
    // flight do not begin another one.
    EXPECT_FALSE(receiver.capture.isStartingScreenStream);
    EXPECT_EQ(status(), kActive);
    EXPECT_TRUE(receiver.published().hasScreenRecordingPermission);
}

// The first three numbers are the input, the last two the stream size expected from them.
struct WidthCase {
    int desired;
    int displayWidth;
    int displayHeight;
    int width;
    int height;

    // gtest finds this function through the argument's type and uses it to describe the case in
    // its output, instead of dumping the bytes of the struct.
    friend void PrintTo(const WidthCase& c, std::ostream* os) {
        *os << c.desired << " on " << c.displayWidth << "x" << c.displayHeight;
    }
};

class CaptureWidthTest : public ScreenCaptureTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(CaptureWidthTest, ClampsTheWidthAndKeepsTheDisplaysProportions) {
    const WidthCase& c = GetParam();
    setContentDisplays({CaptureDisplay{1, 0, 0, c.displayWidth, c.displayHeight}});
    receiver.capture.desiredCaptureWidth = c.desired;
    ensure();
    ASSERT_EQ(service().streams.size(), 1u);
    EXPECT_EQ(service().latest().configuration.width, c.width);
    EXPECT_EQ(service().latest().configuration.height, c.height);
    EXPECT_EQ(receiver.capture.lastCapturedWidth, c.width);
    // The encoder's target width is read under the lock that guards it. The guard lives until the
    // end of the test, so steps that drive the receiver belong above it.
    std::lock_guard lock(receiver.continuousCapture().laserLock);
    EXPECT_EQ(receiver.continuousCapture().encodeTargetWidth, c.width);
}

// A desired 700 is raised to 960 and 2000 is lowered to 1600, while 1300 lies between and is kept.
// The height follows the display: 1300 * 1080 / 1920 = 731.25 gives 731, and 960 * 982 / 1512 =
// 623.49 gives 623. A display that reports 0 by 0 has no proportions to follow, and the height
// then comes out as 2 rather than 0.
INSTANTIATE_TEST_SUITE_P(Widths, CaptureWidthTest,
                         ::testing::Values(WidthCase{700, 1920, 1080, 960, 540}, WidthCase{2000, 1920, 1080, 1600, 900},
                                           WidthCase{1300, 1920, 1080, 1300, 731}, WidthCase{960, 1512, 982, 960, 623},
                                           WidthCase{960, 0, 0, 960, 2}));

TEST_F(ScreenCaptureTest, SameDisplayAndWidthDoNothingAnotherWidthOrDisplayRestarts) {
    setContentDisplays({CaptureDisplay{1, 0, 0, 1920, 1080}, CaptureDisplay{2, 1920, 0, 1280, 800}});
    ensure(1);
    ensure(1);
    // The repeated request ends before it even asks for the shareable content, so the query count
    // stays at one along with the stream count.
    EXPECT_EQ(service().contentQueries, 1);
    ASSERT_EQ(service().streams.size(), 1u);

    // Setting the width alone restarts nothing; the next request notices that it differs from the
    // width last captured.
    receiver.capture.desiredCaptureWidth = 1300;
    ensure(1);
    ASSERT_EQ(service().streams.size(), 2u);
    EXPECT_TRUE(service().streams[0]->stopped);
    EXPECT_EQ(service().streams[1]->configuration.width, 1300);
    EXPECT_EQ(receiver.capture.lastCapturedWidth, 1300);

    ensure(2);
    ASSERT_EQ(service().streams.size(), 3u);
    // A replacement also has to stop its predecessor, otherwise two streams would go on delivering
    // pictures.
    EXPECT_TRUE(service().streams[1]->stopped);
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 2u);
    EXPECT_EQ(receiver.capture.activeScreenStream.get(), service().streams[2].get());
    EXPECT_FALSE(service().streams[2]->stopped);
}

struct DisplayCase {
    // Becomes part of the gtest test name, so it must be unique within the table and free of
    // spaces and punctuation.
    const char* name;
    std::vector<std::uint32_t> listed;
    std::uint32_t requested;
    std::uint32_t chosen;

    friend void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureDisplayTest : public ScreenCaptureTest, public ::testing::WithParamInterface<DisplayCase> {};

// The main display is 3 in each case. Asking for 9 with 2 and 3 listed gives 3; asking for 9 with
// 5 and 6 listed finds neither 9 nor 3 and gives 5. Asking for 4 while it is listed gives 4,
// although the main display is listed as well.
TEST_P(CaptureDisplayTest, AnUnlistedDisplayFallsBackToTheMainOneThenTheFirst) {
    std::vector<CaptureDisplay> displays;
    for (const std::uint32_t id : GetParam().listed) {
        displays.push_back(CaptureDisplay{id, 0, 0, 1280, 800});
    }
    setContentDisplays(displays);
    h.screens.setMainDisplayID(3);
    ensure(GetParam().requested);
    ASSERT_EQ(service().streams.size(), 1u);
    EXPECT_EQ(service().latest().filter.display.displayID, GetParam().chosen);
    // What gets remembered is the display actually captured, not the one asked for.
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Displays, CaptureDisplayTest,
                         ::testing::Values(DisplayCase{"Requested", {2, 3, 4}, 4, 4},
                                           DisplayCase{"Main", {2, 3}, 9, 3},
                                           DisplayCase{"First", {5, 6}, 9, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, NoDisplayStartsNothing) {
    setContentDisplays({});
    ensure();
    EXPECT_TRUE(service().streams.empty());
    // Giving up for lack of a display must clear the starting flag too, or later requests would
    // wait for a start that never finishes.
    EXPECT_FALSE(receiver.capture.isStartingScreenStream);
    EXPECT_EQ(status(), kStandby);
}

TEST_F(ScreenCaptureTest, LeavesOutTheOwnWindowsAndTheOverlaysInTheContentsOrder) {
    const std::string own = MacBluetoothReceiver::ownBundleIdentifier(h.bundleInfo);
    const ScreenDescription screen{1, Rect{0, 0, 1920, 1080}, 1, Rect{0, 0, 1920, 1080}};
    h.screens.set({screen}, screen);
    receiver.laserOverlay().warmUpOverlayWindow();
    ASSERT_NE(receiver.laserOverlay().laserWindow(), nullptr);
    const auto overlay = static_cast<std::uint32_t>(receiver.laserOverlay().laserWindow()->windowNumber());
    // Windows 41 and 43 carry the receiver's own bundle identifier and are left out. Window 40
    // belongs to another application and 42 has no identifier at all; both stay in the picture.
    service().content->windows = {CaptureWindow{40, "org.example.deck"}, CaptureWindow{41, own},
                                  CaptureWindow{42, std::nullopt}, CaptureWindow{43, own}};
    ensure();
    ASSERT_EQ(service().streams.size(), 1u);
    // The overlay window is not listed while it is not shown; it is left out by its number.
    EXPECT_EQ(service().latest().filter.excludedWindowIDs, (std::vector<std::uint32_t>{41, 43, overlay}));

    // Now the overlay is listed as well, without a bundle identifier. The expected list is
    // unchanged, so its number must appear once and not twice.
    service().content->windows.push_back(CaptureWindow{overlay, std::nullopt});
    // The new width forces a second stream. With the same display and width the request would do
    // nothing, and the check would read the old filter again.
    receiver.capture.desiredCaptureWidth = 1200;
    ensure();
    EXPECT_EQ(service().latest().filter.excludedWindowIDs, (std::vector<std::uint32_t>{41, 43, overlay}));
}

// A start request that fails on its way, and what the menu then shows.
struct FailureCase {
    const char* name;
    // Runs on the harness before the request is made, so whatever it breaks is already broken when
    // the receiver makes its first check.
    std::function<void(ReceiverHarness&)> arrange;
    const char* status;
    bool permission;

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureFailureTest : public ScreenCaptureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailureTest, LeavesTheStreamStoppedAndTheNextRequestTriesAgain) {
    GetParam().arrange(h);
    // The ensure() helper would drain the queues at once and leave no room to withdraw the
    // permission between the request and its queued work.
    receiver.ensureContinuousScreenStream(std::nullopt, false);
    // The permission may go away once the request has passed its own check.
    if (std::string(GetParam().name).ends_with("WithoutPermission")) {
        h.permissions.screenCaptureAccess = false;
    }
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    // The remembered display goes back to 0 after a failure. A leftover display and width could
    // make the next request look like a repeat with nothing to do.
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 0u);
    EXPECT_FALSE(receiver.capture.isStartingScreenStream);
    EXPECT_EQ(status(), GetParam().status);
    EXPECT_EQ(receiver.published().hasScreenRecordingPermission, GetParam().permission);

    // Undoes whatever any of the cases may have broken, so one recovery check serves them all. A
    // new case that breaks something else needs its repair added here.
    h.permissions.screenCaptureAccess = true;
    service().content = ShareableContent{{CaptureDisplay{1, 0, 0, 1920, 1080}}, {}};
    service().makeStreamFails = false;
    service().startSucceeds = true;
    ensure();
    EXPECT_NE(receiver.capture.activeScreenStream, nullptr);
    EXPECT_EQ(status(), kActive);
}

// The same lack of permission shows two texts, depending on when it is found. Missing at the time
// of the request it gives kOff; missing when a later step fails it gives kGrant. A failure with
// the permission still in place falls back to kStandby.
INSTANTIATE_TEST_SUITE_P(
    Failures, CaptureFailureTest,
    ::testing::Values(
        FailureCase{"NoPermission", [](auto& h) { h.permissions.screenCaptureAccess = false; }, kOff, false},
        FailureCase{"ContentUnreadable", [](auto& h) { h.screenCapture.content.reset(); }, kStandby, true},
        FailureCase{"ContentUnreadableWithoutPermission", [](auto& h) { h.screenCapture.content.reset(); }, kGrant,
                    false},
        FailureCase{"StreamNotMade", [](auto& h) { h.screenCapture.makeStreamFails = true; }, kStandby, true},
        FailureCase{"StartFailedWithoutPermission", [](auto& h) { h.screenCapture.startSucceeds = false; }, kGrant,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, StoppingShowsWhetherTheCaptureMayStartAgain) {
    ensure();
    receiver.stopContinuousScreenStream(true);
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    EXPECT_TRUE(service().latest().stopped);
    EXPECT_EQ(status(), kStandby);

    // From here on the stops find no running stream, yet each one still refreshes the status. The
    // receiver is also disabled while the permission is missing, so the last check shows that
    // "Paused" takes precedence over kOff.
    h.permissions.screenCaptureAccess = false;
    receiver.stopContinuousScreenStream(true);
    EXPECT_EQ(status(), kOff);
    receiver.setReceiverEnabled(false);
    receiver.stopContinuousScreenStream(true);
    EXPECT_EQ(status(), "Paused");
}

TEST_F(ScreenCaptureTest, NothingStartsWhileDisabledOrLocked) {
    receiver.setReceiverEnabled(false);
    ensure();
    // Enabled again before the lock is reported, so that the second refusal can come only from the
    // lock.
    receiver.setReceiverEnabled(true);
    h.reportLocked(true);
    ensure();
    // Counting content queries is stricter than counting streams: the request has to be turned
    // down before the service is asked for anything.
    EXPECT_EQ(service().contentQueries, 0);
}

// What overtakes a start while it waits for the stream to start.
struct InterruptionCase {
    const char* name;
    std::function<void(MacBluetoothReceiver&)> interrupt;
    const char* status;

    friend void PrintTo(const InterruptionCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureInterruptionTest : public ScreenCaptureTest, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(CaptureInterruptionTest, AStopDuringAStartWins) {
    // Keeps the new stream waiting in its start until completeStart is called, which opens the gap
    // the interruptions need.
    service().startsAtOnce = false;
    ensure();
    ASSERT_EQ(service().streams.size(), 1u);
    GetParam().interrupt(receiver);
    run();
    // Requests while the start is still in flight wait for it.
    receiver.ensureContinuousScreenStream(std::nullopt, false);
    run();
    // Still one query: the request made after the interruption did not open a second start beside
    // the pending one.
    EXPECT_EQ(service().contentQueries, 1);

    // The start succeeds only after the interruption. The receiver then has to stop this stream
    // instead of adopting it, or the capture would run on after the user or the lock had ended it.
    service().latest().completeStart(true);
    run();
    EXPECT_TRUE(service().latest().stopped);
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 0u);
    EXPECT_FALSE(receiver.capture.isStartingScreenStream);
    EXPECT_EQ(status(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, CaptureInterruptionTest,
    ::testing::Values(InterruptionCase{"Stop", [](auto& r) { r.stopContinuousScreenStream(true); }, kStandby},
                      InterruptionCase{"Disable", [](auto& r) { r.setReceiverEnabled(false); }, "Paused"},
                      InterruptionCase{"Lock", [](auto& r) { r.suspendForLockOrSleep(); }, kStandby}),
    [](const auto& info) { return std::string(info.param.name); });

// What ends a running capture.
struct EndCase {
    const char* name;
    std::function<void(ReceiverHarness&)> end;
    const char* status;

    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureEndTest : public ScreenCaptureTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CaptureEndTest, StopsTheGrabs) {
    ensure();
    ASSERT_NE(receiver.capture.activeScreenStream, nullptr);
    GetParam().end(h);
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    EXPECT_TRUE(service().latest().stopped);
    EXPECT_EQ(status(), GetParam().status);
}

// The idle case works by time: no channel is seeded, the clock moves on by 40, and the prune finds
// nobody left to keep the stream for. The other cases end the capture directly. Disabling is the
// only one that reads "Paused"; the rest leave the capture ready to start again.
INSTANTIATE_TEST_SUITE_P(
    Ends, CaptureEndTest,
    ::testing::Values(EndCase{"IdlePrune",
                              [](auto& h) {
                                  h.clock.advance(40);
                                  h.receiver().pruneStaleChannels();
                              },
                              kStandby},
                      EndCase{"AppClosed",
                              [](auto& h) { h.receiver().handleIncomingWatchPacket("APP:CLOSED", "sim:loopback"); },
                              kStandby},
                      EndCase{"Disable", [](auto& h) { h.receiver().setReceiverEnabled(false); }, "Paused"},
                      EndCase{"Lock", [](auto& h) { h.receiver().suspendForLockOrSleep(); }, kStandby}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, AStopBeforeTheContentArrivesMakesNoStreamAndTheNextRequestStarts) {
    receiver.ensureContinuousScreenStream(std::nullopt, false);
    // The stop comes before run(), while the request's work is still queued. When that work runs
    // it must notice that it has been overtaken and make no stream.
    receiver.stopContinuousScreenStream(true);
    run();
    EXPECT_TRUE(service().streams.empty());
    EXPECT_FALSE(receiver.capture.isStartingScreenStream);
    ensure();
    EXPECT_NE(receiver.capture.activeScreenStream, nullptr);
}

TEST_F(ScreenCaptureTest, FramesFillTheCachesAndShowTheCaptureActive) {
    ensure();
    // The start already set the active text. Replacing it first means that the final check can
    // pass only if the frame itself set the text again.
    receiver.setScreenCaptureStatus("something else", true);
    ASSERT_TRUE(deliverFrame(service().latest(), 0x3060C0));
    const auto preview = decodeJpeg(receiver.capture.cachedSlideJPEG);
    const auto small = decodeJpeg(receiver.capture.cachedBLESlideJPEG);
    ASSERT_TRUE(preview && small);
    // The 64 by 36 picture is scaled to both sizes with its 16:9 shape kept: 15 times for the
    // preview, 8 times for the small one.
    EXPECT_EQ(std::pair(preview->width, preview->height), std::pair(960, 540));
    EXPECT_EQ(std::pair(small->width, small->height), std::pair(512, 288));
    // JPEG is lossy, so the centre pixel is compared with a tolerance of 8 instead of exactly.
    EXPECT_TRUE(colorsMatch(preview->colorAt(480, 270), 0x3060C0, 8));
    EXPECT_EQ(status(), kActive);
}

TEST_F(ScreenCaptureTest, FramesGiveWayToTheVisibleTestPresentation) {
    // The simulator is live, so the polls keep the stream; each frame comes after the encoder's pause.
    receiver.seedChannelIfNeeded("sim:loopback");
    ensure();
    ASSERT_TRUE(deliverFrame(service().latest(), 0x3060C0));
    const Bytes screen = receiver.capture.cachedSlideJPEG;
    const Bytes small = receiver.capture.cachedBLESlideJPEG;
    receiver.ensureTestDeckWindow()->showAndBringToFront();
    FakeTestStageWindow& window = *h.fakeTestStageWindows.last();
    // The stage colour differs from both screen colours used here, so a decoded preview reveals
    // which source it came from.
    window.stageColor = {0x20, 0xA0, 0x40};

    // The screen's frames are dropped; a preview that is there stays.
    h.clock.advance(0.5);
    ASSERT_TRUE(deliverFrame(service().latest(), 0xC03060));
    EXPECT_EQ(receiver.capture.cachedSlideJPEG, screen);
    EXPECT_EQ(receiver.capture.cachedBLESlideJPEG, small);
    EXPECT_EQ(status(), kActive);

    // An empty preview is filled with the stage.
    receiver.capture.cachedSlideJPEG.clear();
    h.clock.advance(0.5);
    ASSERT_TRUE(deliverFrame(service().latest(), 0xC03060));
    const auto stage = decodeJpeg(receiver.capture.cachedSlideJPEG);
    ASSERT_TRUE(stage);
    // The stage is 960 by 600 where the screen was 960 by 540, so the size alone already tells the
    // two apart.
    EXPECT_EQ(std::pair(stage->width, stage->height), std::pair(960, 600));
    EXPECT_TRUE(colorsMatch(stage->colorAt(480, 300), 0x20A040, 8));
    EXPECT_EQ(receiver.capture.cachedBLESlideJPEG, small);

    // Hidden, it no longer stands in.
    window.hide();
    h.clock.advance(0.5);
    ASSERT_TRUE(deliverFrame(service().latest(), 0xC03060));
    EXPECT_TRUE(colorsMatch(decodeJpeg(receiver.capture.cachedSlideJPEG)->colorAt(480, 270), 0xC03060, 8));
}

// What makes a frame pair late.
struct LateFrameCase {
    const char* name;
    // Ends or blocks the capture after one good frame has filled the cache; the test then sends
    // the pair that should have no effect.
    std::function<void(ReceiverHarness&)> makeLate;

    friend void PrintTo(const LateFrameCase& c, std::ostream* os) { *os << c.name; }
};

class LateFrameTest : public ScreenCaptureTest, public ::testing::WithParamInterface<LateFrameCase> {};

TEST_P(LateFrameTest, ALateFramePairChangesNothing) {
    ensure();
    ASSERT_TRUE(deliverFrame(service().latest(), 0x102030));
    const Bytes cached = receiver.capture.cachedSlideJPEG;
    GetParam().makeLate(h);
    // Moves past the encoder's pause. Without it the late frame could be dropped merely for coming
    // too soon, and the test would pass for the wrong reason.
    h.clock.advance(1);
    run();
    // A copy on purpose: held as a reference it would follow the published text and always equal
    // it.
    const std::string before = status();
    // The frame was under way when the stream stopped: it comes past the gate and the stopped flag.
    service().streams.front()->output->streamDidOutputFrame(
        CapturedFrame{CapturedFrame::Status::complete, std::make_shared<const BgrxImage>(filledImage(64, 36, 0xF0F0F0))});
    run();
    EXPECT_EQ(receiver.capture.cachedSlideJPEG, cached);
    EXPECT_EQ(status(), before);
    EXPECT_NE(status(), kActive);
}

// Two cases write a status of their own. A stream that fails by itself leaves the active text
// standing, and a lock reported without its event is not followed by a suspend call here. The
// marker text lets the last checks notice a frame that sets the active text again.
INSTANTIATE_TEST_SUITE_P(
    Late, LateFrameTest,
    ::testing::Values(LateFrameCase{"Stopped", [](auto& h) { h.receiver().stopContinuousScreenStream(true); }},
                      LateFrameCase{"Disabled", [](auto& h) { h.receiver().setReceiverEnabled(false); }},
                      LateFrameCase{"LockedWithoutAnEvent",
                                    [](auto& h) {
                                        h.reportLocked(true);
                                        h.receiver().setScreenCaptureStatus("Locked", true);
                                    }},
                      LateFrameCase{"StoppedByItself",
                                    [](auto& h) {
                                        h.screenCapture.latest().failWithError();
                                        h.receiver().setScreenCaptureStatus("Ended", true);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenCaptureTest, AnOldStreamsStopClearsNothingTheCurrentOnesClearsTheStream) {
    ensure();
    receiver.capture.desiredCaptureWidth = 1200;
    ensure();
    ASSERT_EQ(service().streams.size(), 2u);
    // The first stream was already replaced, so its late error must not clear the state that now
    // belongs to the second.
    service().streams[0]->failWithError();
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream.get(), service().streams[1].get());
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 1u);

    service().streams[1]->failWithError();
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    // Clearing the remembered display is what lets the next request, with the same display and
    // width, start a third stream instead of being taken for a repeat.
    EXPECT_EQ(receiver.capture.lastCapturedDisplayID, 0u);
    EXPECT_EQ(status(), kActive);
    ensure();
    EXPECT_EQ(service().streams.size(), 3u);
    EXPECT_EQ(receiver.capture.activeScreenStream.get(), service().streams[2].get());
}

TEST_F(ScreenCaptureTest, ASnapshotWithPushWhileAPhonePullsPreviewsStartsTheStreamAndOwesNothing) {
    // A preview served 3 ago counts as a phone that is still pulling. The snapshot then starts the
    // stream but leaves no push pending, neither before nor after the first frame.
    receiver.capture.lastHTTPPreviewServedTime = h.clock.uptime() - 3;
    receiver.captureLatestSlideSnapshot(true, false);
    run();
    EXPECT_NE(receiver.capture.activeScreenStream, nullptr);
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
    ASSERT_TRUE(deliverFrame(service().latest()));
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
}

TEST_F(ScreenCaptureTest, ASnapshotWithPushBeforeTheFirstFrameOwesThePushToIt) {
    receiver.captureLatestSlideSnapshot(true, false);
    run();
    // Nobody is pulling previews here and there is no picture yet, so the push is remembered in
    // this flag. The first frame settles the debt and clears it.
    EXPECT_TRUE(receiver.capture.hasPendingBLERetransmit);
    ASSERT_TRUE(deliverFrame(service().latest()));
    EXPECT_FALSE(receiver.capture.hasPendingBLERetransmit);
}

TEST_F(ScreenCaptureTest, ASnapshotWhileLockedStopsTheStreamAndHidesTheOverlay) {
    ensure();
    h.reportLocked(true);
    receiver.captureLatestSlideSnapshot(true, false);
    run();
    EXPECT_EQ(receiver.capture.activeScreenStream, nullptr);
    EXPECT_TRUE(service().latest().stopped);
    EXPECT_TRUE(receiver.laserOverlay().isSuppressedForLockOrSleep);

    h.reportLocked(false);
    // The lock is lifted first, so that the second snapshot is turned down for the missing
    // permission and not for the lock.
    h.permissions.screenCaptureAccess = false;
    receiver.captureLatestSlideSnapshot(false, false);
    run();
    EXPECT_EQ(status(), kOff);
    EXPECT_FALSE(receiver.published().hasScreenRecordingPermission);
    // The single query belongs to the ensure() at the start; neither snapshot reached the service.
    EXPECT_EQ(service().contentQueries, 1);
}

}  // namespace
}  // namespace zovovazi::testing
