/*
 * Checks what the cat controller keeps track of: its settings, the measures derived from the
 * stage, which cat comes and from which side, flights, sparkles, laser speed and the step timer.
 * Laser updates bring a cat in and start the timer; advancing the hand-driven queue runs the
 * steps; the timer stops once neither laser nor visible things are left. The rig holds the queue,
 * the defaults, the random source and the counts of steps and visibility changes, and its make
 * builds a new controller on the same defaults. Scripted draws must be set before the call that
 * uses them.
 */
#include "overlay/CatwhirlCatController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/overlay/CatwhirlRig.h"

namespace zovovazi {
namespace {

using testing::CatwhirlRig;
using testing::kCatStep;

TEST(CatwhirlCatControllerTest, ReadsCatModeAndZoomiesOnceAndMissingAsOff) {
    CatwhirlRig rig;
    EXPECT_TRUE(rig.cat().isEnabled);
    EXPECT_FALSE(rig.cat().zoomiesMode);
    EXPECT_EQ(rig.cat().zoomiesFactor(), 1);
    // A change of the stored value does not reach the living controller; the one built by make
    // below picks it up.
    rig.defaults.setBoolean(kCatwhirlZoomiesDefaultsKey, true);
    EXPECT_FALSE(rig.cat().zoomiesMode);
    rig.make();
    EXPECT_EQ(rig.cat().zoomiesFactor(), 1.58);

    // With the keys gone both settings must read as off, although cat mode was on a moment ago.
    rig.defaults.remove(kCatwhirlEnabledDefaultsKey);
    rig.defaults.remove(kCatwhirlZoomiesDefaultsKey);
    rig.make();
    EXPECT_FALSE(rig.cat().isEnabled);
    EXPECT_FALSE(rig.cat().zoomiesMode);
    EXPECT_EQ(rig.cat().laserColor, kCatwhirlDefaultLaserColor);
    EXPECT_EQ(rig.cat().stageSize, (Size{1440, 900}));
    // Before any laser position is known it is taken to be the middle of the default stage, 1440 /
    // 2 and 900 / 2.
    EXPECT_EQ(rig.cat().laserX, 720);
    EXPECT_EQ(rig.cat().laserY, 450);
    EXPECT_FALSE(rig.cat().hasVisibleEntities());
    EXPECT_FALSE(rig.timerRuns());
}

TEST(CatwhirlCatControllerTest, DerivedQuantitiesFollowTheStage) {
    struct Row {
        Size stage;
        double scale, groundMin, groundMax, margin;
    };
    const std::vector<Row> rows = {
        {{540, 900}, 5, 156, 882, 90}, {{539, 900}, 4, 128, 882, 72}, {{1440, 900}, 5, 156, 882, 90},
        {{540, 100}, 5, 156, 166, 90}, {{539, 100}, 4, 128, 138, 72},
    };
    CatwhirlRig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.stage.width << " x " << row.stage.height);
        rig.cat().setStageSize(row.stage);
        // The scale changes between widths 539 and 540: 4 below, 5 from 540 on.
        EXPECT_EQ(rig.cat().pixelScale(), row.scale);
        // The numbers fit 28 points per unit of scale plus 16: 5 gives 156 and 4 gives 128.
        EXPECT_EQ(rig.cat().groundMin(), row.groundMin);
        // Normally 18 points above the stage's lower edge, 900 - 18 = 882. At height 100 that
        // would lie above the minimum, so the range is kept 10 points deep instead: 156 to 166, or
        // 128 to 138.
        EXPECT_EQ(rig.cat().groundMax(), row.groundMax);
        // Half the width of a 36 column frame: 90 points at scale 5 and 72 at scale 4.
        EXPECT_EQ(rig.cat().entryMargin(), row.margin);
        EXPECT_EQ(rig.cat().groundClamp(0), row.groundMin);
        EXPECT_EQ(rig.cat().groundClamp(1e6), row.groundMax);
    }
}

TEST(CatwhirlCatControllerTest, CatEntersAtTheSideTheDrawChooses) {
    struct Row {
        double laserX, laserY;
        Size stage;
        double draw;
        bool fromLeft;
        // The laser's y after clamping to the ground range, before the random offset is added.
        double groundedLaserY;
    };
    const std::vector<Row> rows = {
        // Laser in the left half: the cat comes from the left with probability 0.3.
        {360, 450, {1440, 900}, 0.29, true, 450},
        {360, 450, {1440, 900}, 0.31, false, 450},
        {720, 450, {1440, 900}, 0.29, true, 450},
        // Laser in the right half: from the left with probability 0.7.
        {1080, 450, {1440, 900}, 0.69, true, 450},
        {1080, 450, {1440, 900}, 0.71, false, 450},
        // The feet line keeps to the ground, the jitter goes on top.
        {100, 20, {1440, 900}, 0.0, true, 156},
        {1300, 900, {1440, 900}, 0.99, false, 882},
        {100, 20, {539, 400}, 0.0, true, 128},
        {400, 400, {539, 400}, 0.9, false, 382},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.laserX << ", " << row.laserY << " draw " << row.draw);
        CatwhirlRig rig;
        rig.cat().setStageSize(row.stage);
        // One scripted value serves the side, the height offset and the blink timer alike, so the
        // expectations below all use row.draw. It must be set before laserAt, which creates the
        // cat.
        rig.random.script({row.draw});
        rig.laserAt(row.laserX, row.laserY);
        ASSERT_TRUE(rig.cat().activeCat);
        const CatwhirlVisitingCat& cat = *rig.cat().activeCat;
        const double margin = rig.cat().entryMargin();
        // The cat starts out of sight, 24 points beyond the entry margin: at -114 or at 1554 on a
        // stage 1440 wide.
        EXPECT_EQ(cat.x, row.fromLeft ? -24 - margin : row.stage.width + margin + 24);
        EXPECT_EQ(cat.facing, row.fromLeft ? 1 : -1);
        // The offset runs from -30 to 30, so a draw of 0.29 gives 450 - 30 + 17.4 = 437.4. It is
        // added after clamping, so the start may lie outside the ground range, as with 156 - 30 =
        // 126.
        EXPECT_DOUBLE_EQ(cat.y, row.groundedLaserY - 30 + 60 * row.draw);
        EXPECT_EQ(cat.mode, CatwhirlBehaviorMode::chasing);
        EXPECT_EQ(cat.animState, CatwhirlAnimState::gallop);
        EXPECT_EQ(cat.pounceCooldown, 0.9);
        // Between 1.8 and 4.2 seconds until the first blink.
        EXPECT_DOUBLE_EQ(cat.blinkTimer, 1.8 + 2.4 * row.draw);
        EXPECT_EQ(cat.profile.name,
                  CatwhirlSpriteAtlas::roster()[static_cast<std::size_t>(cat.rosterIdx)].name);
    }

    // A forced side needs no draw.
    CatwhirlRig rig;
    // 0.99 lies above both entry probabilities and would bring the cat from the right, so facing 1
    // below shows that the forced side wins.
    rig.random.script({0.99});
    EXPECT_EQ(rig.cat().createVisitingCat(true).facing, 1);
    EXPECT_EQ(rig.cat().createVisitingCat(false).facing, -1);
}

TEST(CatwhirlCatControllerTest, BagBringsEveryCatOncePerFillAndNeverTheSameTwice) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    JsonUserDefaults defaults;
    for (const std::uint64_t seed : {1u, 2u, 3u, 42u}) {
        SCOPED_TRACE(seed);
        // A seeded source gives real shuffles that repeat from run to run; the rig's scripted
        // draws would not vary enough here.
        SeededRandomSource random(seed);
        CatwhirlCatController controller(clock, queue, defaults, random);
        std::vector<int> picks;
        for (int i = 0; i < 200; ++i) {
            // Passing nullopt leaves the side to chance, so side and offset draws fall between the
            // picks as in normal use.
            picks.push_back(controller.createVisitingCat(std::nullopt).rosterIdx);
            EXPECT_EQ(controller.lastRosterIdx, picks.back());
        }
        // Goes through the 22 complete fills in 200 picks; the two picks left over are not checked
        // as a group.
        for (std::size_t start = 0; start + 9 <= picks.size(); start += 9) {
            std::vector<int> fill(picks.begin() + static_cast<std::ptrdiff_t>(start),
                                  picks.begin() + static_cast<std::ptrdiff_t>(start + 9));
            // Sorting removes the order within the fill, so the check is just that 0 to 8 occur
            // once each.
            std::sort(fill.begin(), fill.end());
            EXPECT_EQ(fill, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8})) << "fill from " << start;
        }
        for (std::size_t i = 1; i < picks.size(); ++i) {
            // Within a fill a repeat is impossible, so this matters where two fills meet, such as
            // between picks 8 and 9.
            EXPECT_NE(picks[i], picks[i - 1]) << "cat " << i;
        }
    }
}

TEST(CatwhirlCatControllerTest, RefillThatWouldRepeatTheLastCatSwapsItAway) {
    // Top draws leave the first fill in order, so cat 0 comes last; bottom draws then shuffle cat 0 to
    // the end of the second fill, where the last draw swaps it with the cat at index 4.
    CatwhirlRig rig;
    // Shuffling nine entries takes eight draws. A draw near 1 swaps an entry with itself, which
    // leaves 0 to 8 in order, and cats are taken from the end: 8 first, 0 last.
    std::vector<double> draws(8, 0.999);
    draws.insert(draws.end(), 8, 0.0);
    // Needed only when the shuffled fill would start with the cat shown last: it picks one of the
    // other eight, 0.5 * 8 = 4.
    draws.push_back(0.5);
    rig.random.script(draws);
    std::vector<int> picks;
    for (int i = 0; i < 18; ++i) {
        picks.push_back(rig.cat().pickNextRandomCatIndex());
    }
    EXPECT_EQ(std::vector<int>(picks.begin(), picks.begin() + 9),
              (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_NE(picks[9], 0);
    // The swap must not lose or double a cat, so the second fill still holds nine different ones.
    EXPECT_EQ(std::set<int>(picks.begin() + 9, picks.end()).size(), 9u);
    // Eight draws for each shuffle and one for the swap. The first fill takes no swap draw, having
    // no earlier cat to avoid.
    EXPECT_EQ(rig.random.drawsTaken(), 17u);
}

TEST(CatwhirlCatControllerTest, LaserBackDuringAFlightBringsANewCatBesideTheDepartingOne) {
    CatwhirlRig rig;
    rig.laserAt(300, 500);
    // Copied as a number, because activeCat will hold another cat after the laser's return.
    const int first = rig.cat().activeCat->rosterIdx;
    rig.steps(3);
    // The cat that runs off stays in activeCat for now; only a returning laser moves it to
    // departingCat.
    rig.cat().handleLaserOff();
    EXPECT_EQ(rig.cat().activeCat->mode, CatwhirlBehaviorMode::fleeing);

    rig.laserAt(900, 500);
    ASSERT_TRUE(rig.cat().departingCat);
    EXPECT_EQ(rig.cat().departingCat->rosterIdx, first);
    EXPECT_EQ(rig.cat().departingCat->mode, CatwhirlBehaviorMode::fleeing);
    ASSERT_TRUE(rig.cat().activeCat);
    const int second = rig.cat().activeCat->rosterIdx;
    // The departing cat was the last one picked, so the new one must be another.
    EXPECT_NE(second, first);
    EXPECT_EQ(rig.cat().activeCat->mode, CatwhirlBehaviorMode::chasing);

    // A further move leaves both where they are.
    rig.laserAt(905, 500);
    EXPECT_EQ(rig.cat().activeCat->rosterIdx, second);
    EXPECT_EQ(rig.cat().departingCat->rosterIdx, first);

    // The second cat flees too, and the laser's return replaces the departing cat with it.
    rig.steps(2);
    rig.cat().handleLaserOff();
    rig.laserAt(700, 500);
    // There is one place for a departing cat, so the first cat gives way here even if it was still
    // on its way out.
    EXPECT_EQ(rig.cat().departingCat->rosterIdx, second);
    EXPECT_NE(rig.cat().activeCat->rosterIdx, second);

    // Chasing stays allowed for the new cat while the departing one keeps running.
    rig.steps(20);
    EXPECT_EQ(rig.cat().activeCat->mode, CatwhirlBehaviorMode::chasing);
    EXPECT_EQ(rig.cat().departingCat->mode, CatwhirlBehaviorMode::fleeing);
}

TEST(CatwhirlCatControllerTest, FlightRunsToTheNearerSideAndCountsItsSteps) {
    struct Row {
        double laserX;
        // -1 runs off to the left, 1 to the right; the stage's middle is at 720.
        int direction;
    };
    for (const Row& row : {Row{400, -1}, Row{1000, 1}}) {
        SCOPED_TRACE(row.laserX);
        CatwhirlRig rig;
        rig.laserAt(row.laserX, 500);
        // Stand the cat near the laser, as if it had come to it.
        rig.cat().activeCat->x = row.laserX;
        rig.steps(4);
        rig.cat().handleLaserOff();
        ASSERT_TRUE(rig.cat().activeCat);
        const CatwhirlVisitingCat& cat = *rig.cat().activeCat;
        EXPECT_EQ(cat.fleeDir, row.direction);
        EXPECT_EQ(cat.facing, row.direction);
        EXPECT_EQ(cat.animState, CatwhirlAnimState::gallop);
        // A flight starts with its counters at 0, and steps run before the laser went off do not
        // count.
        EXPECT_EQ(rig.cat().lastFleeStepCount, 0);
        EXPECT_EQ(rig.cat().lastFleeMaxDtMs, 0);

        const int ticksBefore = rig.stepTicks;
        rig.steps(10);
        const int flightTicks = rig.stepTicks - ticksBefore;
        // Compared with the rig's own count of step ticks, so the check does not depend on how
        // many ticks the ten steps produce.
        EXPECT_EQ(rig.cat().lastFleeStepCount, flightTicks);
        EXPECT_EQ(rig.cat().currentFleeSteps, flightTicks);
        // The longest step of the flight in milliseconds, rounded to one decimal.
        EXPECT_EQ(rig.cat().lastFleeMaxDtMs, 16.7);

        // A second laser-off changes nothing of the flight.
        rig.cat().handleLaserOff();
        EXPECT_EQ(rig.cat().lastFleeStepCount, flightTicks);
        EXPECT_EQ(rig.cat().currentFleeSteps, flightTicks);

        // The cat is removed once it is more than 5 * 36 * 0.65 + 24 = 141 points outside the
        // stage.
        const double margin = 5 * 36 * 0.65 + 24;
        double lastX = rig.cat().activeCat->x;
        while (rig.cat().activeCat) {
            rig.steps(1);
            // The step may have removed the cat, so it is looked up again before its position is
            // read.
            if (rig.cat().activeCat) {
                const double x = rig.cat().activeCat->x;
                // The cat must get nearer to its chosen side in every step, without a pause or a
                // turn.
                EXPECT_EQ(x > lastX, row.direction > 0);
                EXPECT_TRUE(x >= -margin && x <= 1440 + margin);
                lastX = x;
            }
        }
        // The step that found the cat gone is counted too, and the counters stay afterwards.
        EXPECT_EQ(rig.cat().lastFleeStepCount, rig.stepTicks - ticksBefore + 1);
        // The last position seen lies within one step at top speed, about 8 points, of the removal
        // line on either side.
        EXPECT_TRUE(lastX < -margin + 490 * kCatStep || lastX > 1440 + margin - 490 * kCatStep);
        EXPECT_FALSE(rig.timerRuns());
        const int counted = rig.cat().lastFleeStepCount;
        // A reset clears what is on the stage but leaves the numbers of the last flight readable.
        rig.cat().resetImmediately();
        EXPECT_EQ(rig.cat().lastFleeStepCount, counted);
    }
}

TEST(CatwhirlCatControllerTest, SparklesAreCappedAndDecayAway) {
    CatwhirlRig rig;
    // Eight bursts of five make 40 sparkles, numbered 0 to 39.
    for (int burst = 0; burst < 8; ++burst) {
        rig.cat().spawnSparkles(100, 200, true);
    }
    ASSERT_EQ(rig.cat().sparkles.size(), CatwhirlCatController::kMaxSparkles);
    // 37 are kept and the oldest three are dropped from the front, so the list runs from 3 to 39.
    EXPECT_EQ(rig.cat().sparkles.front().id, 3u);
    EXPECT_EQ(rig.cat().sparkles.back().id, 39u);
    std::set<std::uint64_t> ids;
    for (const CatwhirlSparkle& sparkle : rig.cat().sparkles) {
        ids.insert(sparkle.id);
        EXPECT_EQ(sparkle.life, 1);
        EXPECT_EQ(sparkle.color, kCatwhirlDefaultLaserColor);
    }
    EXPECT_EQ(ids.size(), 37u);

    // With every draw at 0.5: angle pi, burst speed 67.5, no offset, burst decay 3.2, single decay 4.25.
    rig.cat().sparkles.clear();
    rig.cat().spawnSparkles(100, 200, true);
    rig.cat().spawnSparkles(300, 200, false);
    ASSERT_EQ(rig.cat().sparkles.size(), 6u);
    // At angle pi the whole speed points left, since the cosine is -1.
    EXPECT_DOUBLE_EQ(rig.cat().sparkles[0].vx, -67.5);
    // A single sparkle gets a third of the burst's speed.
    EXPECT_DOUBLE_EQ(rig.cat().sparkles[5].vx, -22.5);
    EXPECT_EQ(rig.cat().sparkles[5].decay, 4.25);
    EXPECT_EQ(rig.cat().sparkles[5].x, 300);
    EXPECT_EQ(rig.cat().sparkles[5].y, 200);
    EXPECT_TRUE(rig.cat().hasVisibleEntities());

    // The sparkles were spawned directly, without a laser move that would have started the timer.
    rig.cat().ensureLoopRunning();
    rig.steps(1);
    EXPECT_NEAR(rig.cat().sparkles[0].x, 100 - 67.5 * kCatStep, 1e-4);
    EXPECT_NEAR(rig.cat().sparkles[0].life, 1 - 3.2 * kCatStep, 1e-5);
    // At 0.27 s the single sparkle, which lasts 1 / 4.25 = 0.235 s, is gone, while the burst lasts
    // 1 / 3.2 = 0.3125 s. The step already run is taken off the time.
    rig.queue.advance(0.27 - kCatStep);
    ASSERT_EQ(rig.cat().sparkles.size(), 5u);
    const int changes = rig.visibilityChanges;
    // This reaches 0.35 s, past the end of the burst, so the timer has nothing left to run for.
    rig.queue.advance(0.08);
    EXPECT_TRUE(rig.cat().sparkles.empty());
    EXPECT_FALSE(rig.timerRuns());
    // The change is told once, when the last sparkle goes, and not for each one that fades.
    EXPECT_EQ(rig.visibilityChanges, changes + 1);
}

TEST(CatwhirlCatControllerTest, TimerRunsWhileALaserOrACatIsThere) {
    // Cat mode off: colour, style and stage are kept, nothing else happens.
    CatwhirlRig off(false);
    off.cat().updateLaserTarget(0.5, 0.5, Size{1920, 1080}, CatwhirlRig::kLaserColor,
                                LaserPointerStyle::spotlight);
    EXPECT_EQ(off.cat().laserColor, CatwhirlRig::kLaserColor);
    EXPECT_EQ(off.cat().currentLaserStyle, LaserPointerStyle::spotlight);
    EXPECT_EQ(off.cat().stageSize, (Size{1920, 1080}));
    // With cat mode off the laser is not even noted as present, so nothing keeps the timer alive.
    EXPECT_FALSE(off.cat().laserDetected);
    EXPECT_FALSE(off.cat().activeCat);
    EXPECT_FALSE(off.timerRuns());
    EXPECT_EQ(off.visibilityChanges, 0);

    CatwhirlRig rig;
    rig.laserAt(500, 500);
    EXPECT_TRUE(rig.cat().laserDetected);
    EXPECT_TRUE(rig.timerRuns());
    EXPECT_EQ(rig.visibilityChanges, 1);
    rig.laserAt(510, 500);
    // A second move must not start a second timer, which would run the steps twice as often.
    EXPECT_EQ(rig.queue.pendingTaskCount(), 1u);
    EXPECT_EQ(rig.visibilityChanges, 1);
    // The extra half step keeps the fifth tick clear of the boundary, so rounding cannot drop it
    // or add a sixth.
    rig.queue.advance(5 * kCatStep + kCatStep / 2);
    EXPECT_EQ(rig.stepTicks, 5);

    rig.cat().handleLaserOff();
    EXPECT_EQ(rig.queue.pendingTaskCount(), 1u);
    // The running cat is still visible, so switching the laser off is not yet a change.
    EXPECT_EQ(rig.visibilityChanges, 1);
    // Ends the loop after 1000 rounds if the cat should fail to leave, so the test fails instead
    // of hanging.
    int guard = 0;
    while (rig.cat().hasVisibleEntities() && ++guard < 1000) {
        rig.steps(1);
    }
    EXPECT_FALSE(rig.timerRuns());
    // One change when the cat came and one when it had gone.
    EXPECT_EQ(rig.visibilityChanges, 2);

    // Nothing to run off: a laser-off starts nothing, a reset tells nothing.
    rig.cat().handleLaserOff();
    rig.cat().resetImmediately();
    EXPECT_FALSE(rig.timerRuns());
    EXPECT_EQ(rig.visibilityChanges, 2);

    // A reset takes cats and sparkles at once and stops the timer.
    rig.laserAt(700, 500);
    rig.cat().spawnSparkles(700, 500, true);
    rig.steps(2);
    // Off and on again puts one cat in each place, so the reset below has an active cat, a
    // departing cat and sparkles to clear.
    rig.cat().handleLaserOff();
    rig.laserAt(900, 500);
    ASSERT_TRUE(rig.cat().departingCat);
    const int ticks = rig.stepTicks;
    rig.cat().resetImmediately();
    EXPECT_FALSE(rig.cat().hasVisibleEntities());
    EXPECT_FALSE(rig.cat().laserDetected);
    EXPECT_FALSE(rig.timerRuns());
    // The third change was the cat coming in and the fourth is the reset. The second cat and the
    // sparkles added none, because something was visible already.
    EXPECT_EQ(rig.visibilityChanges, 4);
    rig.steps(10);
    EXPECT_EQ(rig.stepTicks, ticks);
}

TEST(CatwhirlCatControllerTest, LaserSpeedAndStillTimeFollowTheMoves) {
    CatwhirlRig rig;
    rig.laserAt(500, 500);
    rig.queue.advance(kCatStep);
    // The first position after a pause has no earlier one to be measured against, so it gives no
    // speed.
    EXPECT_EQ(rig.cat().laserSpeed, 0);
    EXPECT_NEAR(rig.cat().stationaryTime, kCatStep, 1e-6);

    // 5 points in one step: 0.28 of 5 / dt, and the still time starts again.
    rig.laserAt(505, 500);
    EXPECT_EQ(rig.cat().stationaryTime, 0);
    rig.queue.advance(kCatStep);
    // The speed is smoothed: a new measurement counts for 0.28. With steps of about 1/60 s, 5
    // points give 300 points per second, of which 84 are taken over.
    EXPECT_NEAR(rig.cat().laserSpeed, 0.28 * 5 / kCatStep, 0.01);
    // 84 is above 48, so the dot counts as moving and the still time does not grow.
    EXPECT_EQ(rig.cat().stationaryTime, 0);

    // A move of 2.5 points or less keeps the still time; it grows once the speed has decayed below 48.
    rig.laserAt(507, 500);
    rig.queue.advance(20 * kCatStep);
    EXPECT_LT(rig.cat().laserSpeed, 48);
    const double still = rig.cat().stationaryTime;
    EXPECT_GT(still, 0);
    rig.laserAt(509, 501);
    // From (507, 500) to (509, 501) is about 2.24 points, below the 2.5 that would start the still
    // time again.
    EXPECT_EQ(rig.cat().stationaryTime, still);

    // After a laser-off the first position far away gives no speed spike.
    rig.cat().handleLaserOff();
    EXPECT_EQ(rig.cat().laserSpeed, 0);
    rig.laserAt(1300, 200);
    rig.queue.advance(kCatStep);
    // The new position is about 846 points from the old one; measured as a move it would have
    // given a speed in the thousands.
    EXPECT_EQ(rig.cat().laserSpeed, 0);
}

TEST(CatwhirlCatControllerTest, StageSizeIsTakenOnlyAbove10PointsAndGroundsTheActiveCat) {
    CatwhirlRig rig;
    rig.laserAt(700, 850);
    ASSERT_TRUE(rig.cat().activeCat);
    // The rig's default draw of 0.5 makes the height offset 0, so the feet are exactly at the
    // laser's y.
    EXPECT_EQ(rig.cat().activeCat->y, 850);
    struct Row {
        Size size;
        Size stage;
        double y;
    };
    const std::vector<Row> rows = {
        {{10, 500}, {1440, 900}, 850}, {{500, 10}, {1440, 900}, 850},   {{1440, 600}, {1440, 600}, 582},
        {{11, 11}, {11, 11}, 138},     {{1440, 900}, {1440, 900}, 156}, {{539, 100}, {539, 100}, 138},
    };
    // The rows build on one another, since the same cat is moved along: the 1440 by 900 row finds
    // it at 138 and lifts the value to that stage's minimum of 156. Sides of exactly 10 are
    // refused, and 11 is accepted.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.size.width << " x " << row.size.height);
        rig.cat().setStageSize(row.size);
        EXPECT_EQ(rig.cat().stageSize, row.stage);
        EXPECT_EQ(rig.cat().activeCat->y, row.y);
    }
    // The laser's screen size follows the same rule.
    rig.cat().updateLaserTarget(0.5, 0.5, Size{10, 500}, CatwhirlRig::kLaserColor, LaserPointerStyle::dot);
    // The width of 10 is refused, so the last accepted size remains.
    EXPECT_EQ(rig.cat().stageSize, (Size{539, 100}));
}

TEST(CatwhirlCatControllerTest, TimerOfADestroyedControllerRunsNothing) {
    CatwhirlRig rig;
    rig.laserAt(700, 500);
    rig.steps(2);
    ASSERT_TRUE(rig.timerRuns());
    const int ticks = rig.stepTicks;
    const int changes = rig.visibilityChanges;
    // The controller goes while its timer is still armed; the queue and the rig's counters outlive
    // it.
    rig.controller.reset();
    // A full second would bring about 60 steps if the pending task still did its work.
    rig.queue.advance(1);
    EXPECT_EQ(rig.stepTicks, ticks);
    EXPECT_EQ(rig.visibilityChanges, changes);
    EXPECT_FALSE(rig.timerRuns());
}

}  // namespace
}  // namespace zovovazi
