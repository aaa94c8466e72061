/*
 * Drives the window controller through moves, hides, lock, screen changes and colour
 * demonstrations, using fakes for its surroundings and a clock that moves when told. Calls take
 * effect on the controller's state at once, while redraws of later moves, fades and demonstration
 * steps wait in the manual queue until a test advances it. The fixture records animation reports
 * and frame timings, and the fake window records its frame, visibility, shape and redrawn regions.
 * Many tests end by checking that the queue is empty, which shows that no timer keeps running
 * behind a hidden or idle overlay.
 */
#include "overlay/MacLaserOverlayWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

using testing::FakeClock;
using testing::FakeCompositorPresence;
using testing::FakeLaserOverlayWindowFactory;
using testing::FakeOverlayWindow;
using testing::FakeScreenList;
using testing::ManualMainQueue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A whole number of nanoseconds, turned into seconds. It is slightly longer than 1/60 of a second.
constexpr double kDemoFrame = 16'666'667 / 1e9;
// One frame of the screen, at 60 Hz.
constexpr double kFrame = 1.0 / 60;

// The two screens sit side by side and differ in size and display number, so a test can tell from
// the frame, the stage size or the number which one was chosen.
const ScreenDescription kLeftScreen{1, Rect{0, 0, 1920, 1080}, 69, Rect{0, 0, 1920, 1080}};
const ScreenDescription kRightScreen{2, Rect{1920, 0, 2560, 1440}, 70, Rect{1920, 0, 2560, 1440}};

class MacLaserOverlayWindowControllerTest : public ::testing::Test {
  protected:
    MacLaserOverlayWindowControllerTest() {
        screens.set({kLeftScreen}, kLeftScreen);
        makeController();
    }

    void makeController() {
        // The old controller is destroyed before its successor is built, so two never act on the
        // same fakes. Reports, frames and made windows are kept, so tests that count them after a
        // rebuild clear them or allow for the earlier ones.
        controller.reset();
        // The lambdas read and write the fixture when called, so a test can change
        // overlayCaptureAllowed without building a new controller.
        controller = std::make_unique<MacLaserOverlayWindowController>(OverlayEnvironment{
            clock, queue, defaults, screens, compositor, factory, random, [this] { return overlayCaptureAllowed; },
            [this](std::uint64_t enqueuedAtNs, double renderMs) {
                frames.push_back({enqueuedAtNs, renderMs});
            }});
        controller->onOverlayAnimationChanged = [this](bool animating) { reports.push_back(animating); };
    }

    void show(double x, double y, LaserPointerStyle style = LaserPointerStyle::dot) {
        controller->showLaser(x, y, style, clock.uptimeNanoseconds());
    }

    // The latest window made, by whichever controller, or null before the first. Tests that expect
    // a window check for it or cause it to be made first.
    FakeOverlayWindow* window() const { return factory.made.empty() ? nullptr : factory.made.back(); }
    Point point() const { return controller->state().normalizedPoint; }

    // The order matters: the queue is built on the clock, and the controller comes last so that it
    // is destroyed before the fakes it refers to.
    FakeClock clock;
    ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    FakeScreenList screens;
    FakeCompositorPresence compositor;
    FakeLaserOverlayWindowFactory factory;
    SeededRandomSource random{7};
    bool overlayCaptureAllowed = false;
    std::vector<bool> reports;
    struct Frame {
        std::uint64_t enqueuedAtNs;
        double renderMs;
    };
    std::vector<Frame> frames;
    std::unique_ptr<MacLaserOverlayWindowController> controller;
};

TEST_F(MacLaserOverlayWindowControllerTest, ClampsEachCoordinateToTheScreen) {
    struct Row {
        double x, y;
        Point expected;
    };
    const std::vector<Row> rows = {
        {0.25, 0.75, {0.25, 0.75}},      {-0.2, 1.7, {0, 1}},
        {kNaN, 0.3, {1, 0.3}},           {0.4, kNaN, {0.4, 1}},
        {kInfinity, -kInfinity, {1, 0}}, {1, 0, {1, 0}},
        {-0.0, 1.0000001, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << ", " << row.y);
        show(row.x, row.y);
        EXPECT_TRUE(controller->state().isActive);
        EXPECT_EQ(point(), row.expected);
    }
}

TEST_F(MacLaserOverlayWindowControllerTest, PenInkKeepsTheLast120MovesAndEmptiesOnStyleChange) {
    // The 121 moves run from 0 to 0.6. The first is pushed out by the last, which leaves 1/200 at
    // the front.
    for (int i = 0; i < 121; ++i) {
        show(i / 200.0, 0.5, LaserPointerStyle::pen);
    }
    // A reference into the controller's state, so the checks further down see the ink as later
    // moves change it.
    const auto& ink = controller->state().trailPoints;
    ASSERT_EQ(ink.size(), 120u);
    EXPECT_EQ(ink.front(), (Point{1 / 200.0, 0.5}));
    EXPECT_EQ(ink.back(), (Point{120 / 200.0, 0.5}));

    // A repeated position is still ink.
    show(120 / 200.0, 0.5, LaserPointerStyle::pen);
    EXPECT_EQ(ink.size(), 120u);
    // The repeat took a place of its own and pushed out another old point.
    EXPECT_EQ(ink.front(), (Point{2 / 200.0, 0.5}));

    show(0.3, 0.3, LaserPointerStyle::dot);
    EXPECT_TRUE(ink.empty());
    // Returning to the pen starts a new line; the ink from before the change doesn't come back.
    show(0.4, 0.4, LaserPointerStyle::pen);
    EXPECT_EQ(ink, (std::vector<Point>{{0.4, 0.4}}));
    show(0.5, 0.5, LaserPointerStyle::spotlight);
    EXPECT_TRUE(ink.empty());
    EXPECT_EQ(controller->state().style, LaserPointerStyle::spotlight);
}

TEST_F(MacLaserOverlayWindowControllerTest, FirstMoveShowsTheWindowOverTheScreenAndLaterMovesOnlyRedraw) {
    show(0.5, 0.5);
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(window()->frame(), kLeftScreen.frame);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->orderFrontCount, 1);
    EXPECT_EQ(controller->laserTrail().stageSize, (Size{1920, 1080}));
    EXPECT_EQ(controller->catwhirl().stageSize, (Size{1920, 1080}));

    const int redraws = window()->redrawRequests;
    show(0.6, 0.5);
    // The redraw of a later move waits for the next frame, so the count would not have to change
    // before this.
    queue.advance(kFrame);
    EXPECT_GT(window()->redrawRequests, redraws);
    EXPECT_EQ(window()->orderFrontCount, 1);
    EXPECT_EQ(window()->frameChanges, 0);

    // Trails and cat are off here, so even a hide that isn't immediate has nothing to wait for.
    // The window is kept for the next move instead of being made again.
    controller->hideLaser(false);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(controller->hasActiveOverlayAnimation());
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(MacLaserOverlayWindowControllerTest, AnimatingReportGoesOutOnlyOnChange) {
    show(0.1, 0.1);
    show(0.2, 0.2);
    controller->hideLaser(false);
    controller->hideLaser(true);
    show(0.3, 0.3);
    controller->hideLaser(true);
    // Five calls give four reports: the second move doesn't change the answer, and neither does
    // the second hide.
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));
}

TEST_F(MacLaserOverlayWindowControllerTest, FadingTrailKeepsTheWindowUpUntilItIsGone) {
    // Set before the controller is built, and the loop builds a new one for both rows.
    defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, true);
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "fading");
        makeController();
        reports.clear();
        show(0.2, 0.5);
        // The second move gives the trail a length, so there is something left to fade.
        show(0.3, 0.5);
        controller->hideLaser(immediate);
        if (!immediate) {
            EXPECT_TRUE(window()->isVisible());
            EXPECT_TRUE(controller->hasActiveOverlayAnimation());
            EXPECT_EQ(reports, (std::vector<bool>{true}));
            const int redraws = window()->redrawRequests;
            // The fade outlasts 1.4 seconds and is over by 1.5. The window must stay up until
            // then, because hiding it earlier would cut the trail off.
            queue.advance(1.4);
            EXPECT_TRUE(window()->isVisible());
            EXPECT_GT(window()->redrawRequests, redraws);  // Each step redraws the fading trail.
            queue.advance(0.1);
        }
        EXPECT_FALSE(window()->isVisible());
        EXPECT_FALSE(controller->hasActiveOverlayAnimation());
        EXPECT_EQ(reports, (std::vector<bool>{true, false}));
        // The fade steps have to stop scheduling themselves once the trail is gone.
        EXPECT_EQ(queue.pendingTaskCount(), 0u);
    }
}

TEST_F(MacLaserOverlayWindowControllerTest, LockSuppressionHidesAtOnceAndReportsFalseOnce) {
    show(0.2, 0.8, LaserPointerStyle::pen);
    show(0.3, 0.8, LaserPointerStyle::pen);
    controller->forceHideAllForLockScreen();
    EXPECT_TRUE(controller->isSuppressedForLockOrSleep);
    EXPECT_FALSE(controller->state().isActive);
    // The ink is dropped as well, so an old line can't reappear after unlocking.
    EXPECT_TRUE(controller->state().trailPoints.empty());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // Nothing shows while suppressed, and nothing more is reported.
    show(0.5, 0.5);
    controller->forceHideAllForLockScreen();
    controller->syncAllScreens();
    controller->setColorPreset(LaserColorPreset::magenta, true);
    controller->showBriefLaserDemo(1'200'000'000, false);
    EXPECT_FALSE(controller->state().isActive);
    EXPECT_FALSE(controller->isShowingColorPreview);
    // The position is still that of the last move before the lock, so the suppressed move and
    // demonstration left the state alone.
    EXPECT_EQ(point(), (Point{0.3, 0.8}));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    // Once the receiver clears the flag, the next move shows again.
    controller->isSuppressedForLockOrSleep = false;
    show(0.5, 0.5);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST_F(MacLaserOverlayWindowControllerTest, EachShownMoveReportsItsFrameWithThePacketsArrival) {
    controller->showLaser(0.2, 0.2, LaserPointerStyle::dot, 123'456);
    // This moves the clock without running the queue. Both reports must therefore come from within
    // showLaser, not from a later redraw.
    clock.advance(0.5);
    controller->showLaser(0.3, 0.2, LaserPointerStyle::pen, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].enqueuedAtNs, 123'456u);
    // An arrival time of 0 is passed on as it is, like any other value.
    EXPECT_EQ(frames[1].enqueuedAtNs, 0u);
    // The virtual clock stands still while a move is shown.
    EXPECT_EQ(frames[0].renderMs, 0);
    EXPECT_EQ(frames[1].renderMs, 0);

    // A suppressed move shows nothing and so reports no frame.
    controller->forceHideAllForLockScreen();
    show(0.5, 0.5);
    EXPECT_EQ(frames.size(), 2u);
}

TEST_F(MacLaserOverlayWindowControllerTest, WithoutAnyScreenMovesUseTheDefaultStageAndMakeNoWindow) {
    screens.set({}, std::nullopt);
    screens.setMainDisplayID(5);
    // The fixture's first controller was made with a screen attached, so a new one is needed to
    // start without.
    makeController();
    controller->warmUpOverlayWindow();
    show(0.7, 0.2);
    EXPECT_TRUE(controller->state().isActive);
    EXPECT_EQ(point(), (Point{0.7, 0.2}));
    EXPECT_EQ(controller->laserTrail().stageSize, (Size{1440, 900}));
    EXPECT_EQ(controller->catwhirl().stageSize, (Size{1440, 900}));
    EXPECT_TRUE(factory.made.empty());
    // The state is active, but with no window there is nothing animating on screen to report.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(controller->currentTargetDisplayID(), 5u);
    EXPECT_TRUE(controller->prepareOverlayWindowIDsForExclusion().empty());
}

TEST_F(MacLaserOverlayWindowControllerTest, ActiveScreenIsTheMainOneElseTheRememberedOneElseTheFirst) {
    screens.set({kLeftScreen, kRightScreen}, kRightScreen);
    show(0.5, 0.5);
    EXPECT_EQ(window()->frame(), kRightScreen.frame);
    EXPECT_EQ(controller->currentTargetDisplayID(), 70u);

    // No main screen: the remembered one stays while it is attached, also when it is no longer first.
    screens.change({kLeftScreen, kRightScreen}, std::nullopt);
    queue.runUntilIdle();
    EXPECT_EQ(window()->frame(), kRightScreen.frame);

    // The display that held the pointer is unplugged: the window moves to the remaining screen.
    screens.change({kLeftScreen}, std::nullopt);
    // The change is handled in a queued step, so the window hasn't moved yet. It does once the
    // queue has run.
    EXPECT_EQ(window()->frame(), kRightScreen.frame);
    queue.runUntilIdle();
    EXPECT_EQ(window()->frame(), kLeftScreen.frame);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(controller->laserTrail().stageSize, (Size{1920, 1080}));

    // A screen without a display number gives the system's main display.
    const ScreenDescription unnumbered{3, Rect{0, 0, 800, 600}, std::nullopt, Rect{0, 0, 800, 600}};
    screens.set({unnumbered}, unnumbered);
    screens.setMainDisplayID(9);
    EXPECT_EQ(controller->currentTargetDisplayID(), 9u);
    // The one window was moved between the screens throughout, not replaced.
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(MacLaserOverlayWindowControllerTest, WarmUpMakesTheWindowHiddenAndUnreported) {
    controller->warmUpOverlayWindow();
    // A second warm-up finds the window already there, and the move below uses it too.
    controller->warmUpOverlayWindow();
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(window()->frame(), kLeftScreen.frame);
    EXPECT_EQ(controller->laserTrail().stageSize, (Size{1920, 1080}));
    EXPECT_TRUE(reports.empty());
    show(0.5, 0.5);
    EXPECT_EQ(factory.made.size(), 1u);
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(MacLaserOverlayWindowControllerTest, WarmUpBakesTheSpritesFirstAlsoWithoutAScreen) {
    controller->warmUpOverlayWindow();
    EXPECT_EQ(factory.spriteWarmUps, 1);
    screens.set({}, std::nullopt);
    makeController();
    controller->warmUpOverlayWindow();
    // The factory counts across controllers. The sprites are prepared again although no screen is
    // attached, while the number of windows stays at the one from before.
    EXPECT_EQ(factory.spriteWarmUps, 2);
    EXPECT_EQ(factory.made.size(), 1u);
}

TEST_F(MacLaserOverlayWindowControllerTest, FleeingCatKeepsTheWindowUpUntilItHasLeft) {
    defaults.setBoolean(kCatwhirlEnabledDefaultsKey, true);
    // The controller made by the fixture predates the setting, so it is replaced by one that
    // starts with the cat enabled.
    makeController();
    show(0.5, 0.6);
    ASSERT_TRUE(controller->catwhirl().activeCat);
    EXPECT_EQ(controller->catwhirl().stageSize, (Size{1920, 1080}));
    EXPECT_EQ(controller->catwhirl().laserColor, LaserColorPreset(LaserColorPreset::classicRed).baseColor());
    // Lets the cat run a little and settles waiting redraws, so the count taken next is a fair
    // base for the fleeing steps.
    queue.advance(0.1);
    const int redraws = window()->redrawRequests;

    controller->hideLaser(false);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(controller->catwhirl().activeCat->mode, CatwhirlBehaviorMode::fleeing);
    EXPECT_EQ(reports, (std::vector<bool>{true}));
    queue.advance(0.1);
    EXPECT_GT(window()->redrawRequests, redraws);
    // The bound of 1000 steps, about 16.7 seconds, turns a cat that never leaves into a failed
    // check instead of an endless loop.
    for (int step = 0; step < 1000 && controller->catwhirl().hasVisibleEntities(); ++step) {
        queue.advance(kDemoFrame);
    }
    EXPECT_FALSE(controller->catwhirl().hasVisibleEntities());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    // An immediate hide takes the cat at once.
    show(0.5, 0.6);
    // No queue time passes after this hide, so the cat can't have run off; it has to be removed
    // within the call.
    controller->hideLaser(true);
    EXPECT_FALSE(controller->catwhirl().hasVisibleEntities());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(MacLaserOverlayWindowControllerTest, ExclusionListsTheWindowUnlessOverlayCaptureIsAllowed) {
    // No move came before, so the call itself has to make the window, and it must do so without
    // showing it.
    EXPECT_EQ(controller->prepareOverlayWindowIDsForExclusion(), (std::set<std::uint32_t>{4242}));
    EXPECT_FALSE(window()->isVisible());

    overlayCaptureAllowed = true;
    screens.set({kRightScreen}, kRightScreen);
    EXPECT_TRUE(controller->prepareOverlayWindowIDsForExclusion().empty());
    // With capture allowed there is nothing to exclude, so the call returns early and the window
    // keeps the frame of the screen that is gone.
    EXPECT_EQ(window()->frame(), kLeftScreen.frame);  // Not synced.

    overlayCaptureAllowed = false;
    // A window number of 0 is left out of the list. The number is handed out when a window is
    // made, so a new controller is needed to pick it up.
    factory.nextWindowNumber = 0;
    makeController();
    EXPECT_TRUE(controller->prepareOverlayWindowIDsForExclusion().empty());
}

TEST_F(MacLaserOverlayWindowControllerTest, ColourChangeWithoutPreviewRecoloursOnly) {
    controller->setColorPreset(LaserColorPreset::electricCyan, false);
    EXPECT_EQ(controller->state().colorPreset, LaserColorPreset::electricCyan);
    // The trail holds its own copy of the colour, and a change has to reach both.
    EXPECT_EQ(controller->laserTrail().colorPreset, LaserColorPreset::electricCyan);
    EXPECT_FALSE(controller->state().isActive);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(MacLaserOverlayWindowControllerTest, StartsWithTheSavedColour) {
    defaults.setString(kLaserColorPresetDefaultsKey, "GREEN");
    // The saved text is read during construction, so it has to be stored before this.
    makeController();
    EXPECT_EQ(controller->state().colorPreset, LaserColorPreset::emeraldGreen);
}

TEST_F(MacLaserOverlayWindowControllerTest, StillDemonstrationShowsTheDotForItsDurationThenHides) {
    // Leaves pen style and another position behind, so the demonstration has to set both itself
    // rather than inherit them.
    show(0.2, 0.2, LaserPointerStyle::pen);
    controller->hideLaser(true);
    reports.clear();

    controller->setColorPreset(LaserColorPreset::goldYellow, true);
    EXPECT_TRUE(controller->isShowingColorPreview);
    EXPECT_TRUE(controller->state().isActive);
    EXPECT_EQ(controller->state().style, LaserPointerStyle::dot);
    EXPECT_EQ(point(), (Point{0.5, 0.53}));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true}));

    // The demonstration lasts 1.2 seconds: at 1.19 it is still there, at 1.21 it is gone.
    queue.advance(1.19);
    EXPECT_TRUE(controller->state().isActive);
    EXPECT_EQ(point(), (Point{0.5, 0.53}));
    queue.advance(0.02);
    EXPECT_FALSE(controller->state().isActive);
    EXPECT_FALSE(controller->isShowingColorPreview);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(MacLaserOverlayWindowControllerTest, ArcDemonstrationDrawsOneFigureOfEightWhenTrailsOrCatAreOn) {
    for (const bool trails : {true, false}) {
        SCOPED_TRACE(trails ? "trails" : "cat");
        makeController();
        controller->laserTrail().isEnabled = trails;
        controller->catwhirl().isEnabled = !trails;
        controller->setColorPreset(LaserColorPreset::magenta, true);
        // The first position is the left end of the figure, 0.5 - 0.09. From the first queued step
        // on, the position follows from the elapsed time.
        EXPECT_EQ(point(), (Point{0.41, 0.53}));

        const double start = clock.uptime();
        double elapsed = 0;
        while (controller->isShowingColorPreview) {
            const double before = clock.uptime();
            queue.advance(kDemoFrame);
            // Updated before the loop is left, so that the step in which the demonstration ends
            // counts towards its length.
            elapsed = before + kDemoFrame - start;
            if (!controller->isShowingColorPreview) {
                break;
            }
            // One turn takes 1.9 seconds and y swings twice as fast as x, which crosses the path
            // in the middle. At 0.2375 seconds a is a quarter of pi, giving about (0.564, 0.58);
            // at 0.475 it is half of pi, giving (0.59, 0.53).
            const double a = 2 * std::numbers::pi * (clock.uptime() - start) / 1.9;
            EXPECT_NEAR(point().x, 0.5 + 0.09 * std::sin(a), 1e-9);
            EXPECT_NEAR(point().y, 0.53 + 0.05 * std::sin(2 * a), 1e-9);
            ASSERT_LT(elapsed, 2.0);
        }
        // The end can fall on a step just before or after 1.9 seconds, so one frame of difference
        // is accepted. 114 steps come to 1.900000038 seconds.
        EXPECT_NEAR(elapsed, 1.9, kDemoFrame + 1e-9);
        EXPECT_FALSE(controller->state().isActive);
        // What came with the demonstration leaves before the window withdraws: the trail fades out, the
        // cat runs off.
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(controller->laserTrail().hasVisibleTrail(), trails);
        EXPECT_EQ(controller->catwhirl().hasVisibleEntities(), !trails);
        for (int step = 0; step < 1000 && controller->hasActiveOverlayAnimation(); ++step) {
            queue.advance(kDemoFrame);
        }
        EXPECT_FALSE(window()->isVisible());
        EXPECT_EQ(queue.pendingTaskCount(), 0u);
    }
}

TEST_F(MacLaserOverlayWindowControllerTest, LaserMoveEndsADemonstrationAndItsEndStepNeverRuns) {
    for (const bool arc : {false, true}) {
        SCOPED_TRACE(arc ? "arc" : "still");
        makeController();
        reports.clear();
        controller->showBriefLaserDemo(arc ? 1'900'000'000 : 1'200'000'000, arc);
        queue.advance(0.5);
        show(0.2, 0.3);
        EXPECT_FALSE(controller->isShowingColorPreview);
        // Runs past the end of both demonstrations. A step left in the queue would move the point
        // away from (0.2, 0.3), and a leftover end step would hide the laser in use.
        queue.advance(3);
        EXPECT_TRUE(controller->state().isActive);
        EXPECT_EQ(point(), (Point{0.2, 0.3}));
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(reports, (std::vector<bool>{true}));
        EXPECT_EQ(queue.pendingTaskCount(), 0u);
    }
}

TEST_F(MacLaserOverlayWindowControllerTest, RestartedDemonstrationRunsItsFullLength) {
    controller->showBriefLaserDemo(1'200'000'000, false);
    queue.advance(1.0);
    controller->showBriefLaserDemo(1'200'000'000, false);
    // The time is now 2.1 seconds. The first end would have been at 1.2; the restart at 1.0 moves
    // it to 2.2, which the last advance passes by 0.01.
    queue.advance(1.1);  // Past the first demonstration's end.
    EXPECT_TRUE(controller->isShowingColorPreview);
    EXPECT_TRUE(controller->state().isActive);
    queue.advance(0.11);
    EXPECT_FALSE(controller->state().isActive);
}

TEST_F(MacLaserOverlayWindowControllerTest, DemonstrationNeverInterruptsARealLaser) {
    show(0.8, 0.1, LaserPointerStyle::pen);
    controller->setColorPreset(LaserColorPreset::signalOrange, true);
    controller->showBriefLaserDemo(1'900'000'000, true);
    // The laser was active, so both requests are refused, yet the colour of the first one is taken
    // over.
    EXPECT_FALSE(controller->isShowingColorPreview);
    EXPECT_EQ(point(), (Point{0.8, 0.1}));
    EXPECT_EQ(controller->state().style, LaserPointerStyle::pen);
    EXPECT_EQ(controller->state().trailPoints.size(), 1u);
    EXPECT_EQ(controller->state().colorPreset, LaserColorPreset::signalOrange);
    // Only the recoloured frame was waiting.
    queue.advance(kFrame);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(MacLaserOverlayWindowControllerTest, HideOrLockDuringADemonstrationCancelsIt) {
    controller->showBriefLaserDemo(1'900'000'000, true);
    controller->hideLaser(false);
    EXPECT_FALSE(controller->isShowingColorPreview);
    // Trails and cat are off, so the cancelled demonstration leaves no fade or flight that would
    // need the queue.
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    controller->showBriefLaserDemo(1'200'000'000, false);
    controller->forceHideAllForLockScreen();
    EXPECT_FALSE(controller->isShowingColorPreview);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));
}

TEST_F(MacLaserOverlayWindowControllerTest, QueuedWorkDoesNothingOnceTheControllerIsGone) {
    controller->showBriefLaserDemo(1'900'000'000, true);
    // Adds a queued screen update to the waiting demonstration step, so two kinds of work outlive
    // the controller.
    screens.change({kRightScreen}, kRightScreen);
    controller.reset();
    // The tasks still run, but must notice that their controller is gone before touching it, and
    // must not schedule more.
    queue.advance(3);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

// The pixel lies in one of the regions.
bool anyHolds(const std::vector<PixelRegion>& regions, int x, int y) {
    return std::any_of(regions.begin(), regions.end(),
                       [&](const PixelRegion& region) { return regionContains(region, x, y); });
}

TEST_F(MacLaserOverlayWindowControllerTest, MovesAreDrawnAtMostOncePerFrameOfTheScreen) {
    show(0.1, 0.5);
    const std::size_t before = window()->redrawnRegions.size();
    // A thousand moves a second for a second.
    for (int i = 1; i <= 1000; ++i) {
        show(0.1 + 0.0008 * i, 0.5);
        queue.advance(0.001);
    }
    const std::size_t frames = window()->redrawnRegions.size() - before;
    EXPECT_GE(frames, 59u);
    EXPECT_LE(frames, 61u);
    // The frame after the last move shows it.
    queue.advance(kFrame);
    ASSERT_TRUE(window()->shape);
    // The last move is at 0.1 + 0.8 = 0.9, so x is 0.9 * 1920 = 1728. The pixel 100 to the left
    // belonged to earlier moves and must have left the shape.
    EXPECT_TRUE(regionContains(*window()->shape, 1728, 540));
    EXPECT_FALSE(regionContains(*window()->shape, 1728 - 100, 540));
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(MacLaserOverlayWindowControllerTest, MoveRedrawsWhereThePointerWasAndIsNotTheWholeWindow) {
    compositor.set(true);
    show(0.25, 0.5);
    queue.advance(kFrame);
    // The first move is fully drawn by now; clearing the record leaves just what the second one
    // causes.
    window()->redrawnRegions.clear();
    show(0.75, 0.5);
    EXPECT_TRUE(window()->redrawnRegions.empty());  // Not before the next frame.
    queue.advance(kFrame);
    const std::vector<PixelRegion>& redrawn = window()->redrawnRegions;
    EXPECT_TRUE(anyHolds(redrawn, 480, 540));       // The old dot is cleared,
    EXPECT_TRUE(anyHolds(redrawn, 480 - 34, 540));  // with its glow.
    EXPECT_TRUE(anyHolds(redrawn, 1440, 540));      // The new one is drawn,
    EXPECT_TRUE(anyHolds(redrawn, 1440 + 34, 540 + 5));
    // Halfway between the two dots nothing is redrawn, so the old and new places are separate
    // areas and not one box around both.
    EXPECT_FALSE(anyHolds(redrawn, 960, 540));
    EXPECT_FALSE(anyHolds(redrawn, 0, 0));
    long long pixels = 0;
    for (const PixelRegion& region : redrawn) {
        pixels += regionPixelCount(region);
    }
    // The limit is 41,472 pixels, 2 percent of the screen. Overlapping regions count twice in the
    // sum, so it can't understate the work.
    EXPECT_LT(pixels, 1920 * 1080 / 50);
    EXPECT_FALSE(window()->shape);  // With a compositing manager the whole window shows.
}

TEST_F(MacLaserOverlayWindowControllerTest, WithoutCompositingTheWindowIsCutToWhatTheSceneDraws) {
    struct Row {
        const char* name;
        LaserPointerStyle style;
        std::vector<Point> moves;
        std::vector<std::pair<int, int>> shown;
        std::vector<std::pair<int, int>> hidden;
    };
    const std::vector<Row> rows = {
        {"dot", LaserPointerStyle::dot, {{0.5, 0.5}}, {{960, 540}, {960 + 34, 540}}, {{960 + 40, 540}, {1160, 540}}},
        {"pen ink",
         LaserPointerStyle::pen,
         {{0.25, 0.5}, {0.5, 0.5}},
         {{720, 540}, {720, 540 + 8}, {480 - 8, 540}},
         {{720, 540 + 20}, {720, 540 - 20}, {1200, 540}}},
        {"spotlight",
         LaserPointerStyle::spotlight,
         {{0.5, 0.5}},
         {{960 + 140, 540}, {960, 540 - 141}},
         {{960, 540}, {960 + 130, 540}, {960 + 150, 540}, {0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeController();
        for (const Point& move : row.moves) {
            show(move.x, move.y, row.style);
            // A frame passes after each move so that the shape checked below includes the last
            // one.
            queue.advance(kFrame);
        }
        ASSERT_TRUE(window()->shape);
        // Cut before it was shown, so that it never covered the screen.
        ASSERT_TRUE(window()->shapeWhenShown);
        // The shape at the moment of showing must already hold the first position. The spotlight
        // is exempt because its centre is a hole.
        EXPECT_TRUE(regionContains(*window()->shapeWhenShown, static_cast<int>(row.moves.front().x * 1920),
                                   static_cast<int>(row.moves.front().y * 1080)) ||
                    row.style == LaserPointerStyle::spotlight);
        for (const auto& [x, y] : row.shown) {
            EXPECT_TRUE(regionContains(*window()->shape, x, y)) << x << ", " << y;
        }
        for (const auto& [x, y] : row.hidden) {
            EXPECT_FALSE(regionContains(*window()->shape, x, y)) << x << ", " << y;
        }
        controller->hideLaser(true);
        EXPECT_FALSE(window()->isVisible());
    }
}

TEST_F(MacLaserOverlayWindowControllerTest, CompositorStartingOrStoppingRedrawsForTheNewBackdropAtOnce) {
    show(0.5, 0.5, LaserPointerStyle::spotlight);
    EXPECT_EQ(controller->backdrop(), OverlayBackdrop::shaped);
    ASSERT_TRUE(window()->shape);
    EXPECT_FALSE(regionContains(*window()->shape, 0, 0));

    const int redraws = window()->redrawRequests;
    // The queue isn't run between this and the checks, so the switch must take effect within the
    // notification and not wait for a frame.
    compositor.set(true);
    EXPECT_EQ(controller->backdrop(), OverlayBackdrop::composited);
    EXPECT_FALSE(window()->shape);
    EXPECT_GT(window()->redrawRequests, redraws);
    // The dimmer covers the screen now.
    EXPECT_TRUE(regionContains(window()->redrawnRegions.back(), 0, 0));

    compositor.set(false);
    // The cut has to be back at once as well, or the uncovered part of the window would hide the
    // screen.
    ASSERT_TRUE(window()->shape);
    EXPECT_TRUE(regionContains(*window()->shape, 960 + 140, 540));
    EXPECT_FALSE(regionContains(*window()->shape, 0, 0));
}

TEST_F(MacLaserOverlayWindowControllerTest, MovesAskForTheActiveScreenAtMostOncePerFrame) {
    show(0.1, 0.1);
    const int afterFirst = screens.mainScreenQueries;
    for (int i = 0; i < 100; ++i) {
        show(0.2 + i * 0.001, 0.2);
    }
    // The clock stood still during these 100 moves, so they all fall into the frame of the first
    // and use its answer.
    EXPECT_EQ(screens.mainScreenQueries, afterFirst);
    for (int i = 0; i < 1000; ++i) {
        show(0.2 + i * 0.0005, 0.3);
        queue.advance(0.001);
    }
    // Still asked every frame or so, so that the pointer moving to another screen is followed.
    EXPECT_LE(screens.mainScreenQueries - afterFirst, 61);
    EXPECT_GE(screens.mainScreenQueries - afterFirst, 50);

    // A change of the screens counts at the next move, within the same frame.
    screens.change({kLeftScreen, kRightScreen}, kRightScreen);
    // No time passes after the change, so the remembered answer is still fresh by the clock. The
    // notification has to discard it, or this move would be placed on the left screen.
    show(0.5, 0.5);
    EXPECT_EQ(controller->laserTrail().stageSize, kRightScreen.frame.size());
}

}  // namespace
}  // namespace zovovazi
