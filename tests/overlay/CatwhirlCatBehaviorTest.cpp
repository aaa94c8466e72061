/*
 * Runs the cat controller in small time steps and checks how one cat chases, crouches, pounces,
 * swats, runs off and circles a spotlight. A test sets up the rig, puts laser and cat at known
 * points, then runs steps or calls one controller method, and reads mode, pose, position and
 * velocity back from the live cat. Order matters in the setup: defaults before make, make before
 * place, and a test's own timers after place, which resets several of them. Coordinates are points
 * with y growing downwards, and a cat's x and y mark its feet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

#include "overlay/CatwhirlCatController.h"
#include "tests/overlay/CatwhirlRig.h"

namespace zovovazi {
namespace {

using testing::CatwhirlRig;
using testing::kCatStep;

// Half the body box at pixel scale 5.
constexpr double kBoxHalfWidth = 80;
// The whole box is 160 by 125 points, or 32 by 25 sprite pixels.
constexpr double kBoxHalfHeight = 62.5;

// How far the cat's body box is from the laser.
double boxDistance(const CatwhirlVisitingCat& cat, double laserX, double laserY) {
    const double centreX = cat.x;
    // The feet are the box's lower edge, so its centre lies half a box higher, and a jump lifts it
    // further: feet at 500 on the ground give 437.5.
    const double centreY = cat.y - kBoxHalfHeight - cat.jumpZ;
    // Clamping the laser to the box gives the box point nearest to it. A laser inside the box is
    // its own nearest point, so the distance is 0; one at x 780 beside a cat at 600 is 780 - 680 =
    // 100 away.
    const double nearX = std::clamp(laserX, centreX - kBoxHalfWidth, centreX + kBoxHalfWidth);
    const double nearY = std::clamp(laserY, centreY - kBoxHalfHeight, centreY + kBoxHalfHeight);
    return std::hypot(nearX - laserX, nearY - laserY);
}

// A rig with one playing cat placed as the row asks, the laser detected and held still, and a draw of 0.5
// for everything random.
class CatwhirlCatBehaviorTest : public ::testing::Test {
  protected:
    // A chasing cat whose feet are at (x, y), facing right, with the laser at (laserX, laserY).
    CatwhirlVisitingCat& place(double x, double y, double laserX, double laserY,
                               LaserPointerStyle style = LaserPointerStyle::dot) {
        // This comes first because a detected laser is what brings the cat in, and activeCat is
        // dereferenced on the next line.
        rig.laserAt(laserX, laserY, style);
        CatwhirlVisitingCat& cat = *rig.cat().activeCat;
        cat.x = x;
        cat.y = y;
        cat.facing = 1;
        // A pounce is possible at once; tests that want to rule it out set this to 5 afterwards.
        cat.pounceCooldown = 0;
        // 100 seconds is longer than a test runs, so no blink changes the pose unasked.
        cat.blinkTimer = 100;
        return cat;
    }

    // Looks the cat up anew on each call, and may only be used while there is an active cat.
    CatwhirlVisitingCat& cat() { return *rig.cat().activeCat; }

    // Runs steps until the condition holds, at most limit of them; returns how many ran.
    int stepUntil(const std::function<bool()>& done, int limit = 600) {
        int count = 0;
        // The condition is tested before a step, so one that already holds gives 0. A return value
        // equal to limit may mean it was never met, so callers check the state themselves.
        while (!done() && count < limit) {
            rig.steps(1);
            ++count;
        }
        return count;
    }

    CatwhirlRig rig;
};

TEST_F(CatwhirlCatBehaviorTest, StillDotMakesTheCatCrouchAndPounceOntoIt) {
    struct Row {
        const char* name;
        bool dotMovesAway;
        std::size_t burst;
    };
    for (const Row& row : {Row{"landing on the dot", false, 5}, Row{"dot gone", true, 0}}) {
        SCOPED_TRACE(row.name);
        rig.make();
        // Mouth at (650, 500), the dot's ground 100 points ahead of it.
        place(600, 500, 750, 490);
        // Makes the dot count as still without waiting. It has to follow place, because a laser
        // move of more than 2.5 points sets the still time back to 0.
        rig.cat().stationaryTime = 0.25;
        rig.steps(1);
        ASSERT_EQ(cat().mode, CatwhirlBehaviorMode::crouching);
        EXPECT_EQ(cat().animState, CatwhirlAnimState::crouchWiggle);
        // The crouch starts with its full time; the step that began it takes nothing off.
        EXPECT_EQ(cat().crouchTimer, 0.4);

        const int crouchSteps = stepUntil([&] { return cat().mode != CatwhirlBehaviorMode::crouching; });
        ASSERT_EQ(cat().mode, CatwhirlBehaviorMode::pouncing);
        EXPECT_NEAR(crouchSteps * kCatStep, 0.4, kCatStep);
        EXPECT_EQ(cat().animState, CatwhirlAnimState::pounceLeap);
        EXPECT_EQ(cat().jumpVZ, 256.5);
        // The feet aim at 705, which is 45 points short of the dot at 750. Covering 105 points in
        // a flight of 0.38 s takes about 276 points per second.
        EXPECT_NEAR(cat().vx, (705 - 600) / 0.38, 1e-9);
        // The dot leaves after take-off. The cat must still land at 705, as the flight keeps its
        // aim, but without sparkles.
        if (row.dotMovesAway) {
            rig.laserAt(1200, 300);
        }

        int flightSteps = 0;
        bool fell = false;
        while (cat().mode == CatwhirlBehaviorMode::pouncing && flightSteps < 100) {
            rig.steps(1);
            ++flightSteps;
            // The mode is tested again after the step, because the landing step already ends the
            // pounce and its pose.
            if (cat().mode == CatwhirlBehaviorMode::pouncing) {
                EXPECT_EQ(cat().animState, CatwhirlAnimState::pounceLeap);
                // The second frame belongs to the fall, once the downward speed has reached 40.
                EXPECT_EQ(cat().animFrame, cat().jumpVZ <= -40 ? 1 : 0);
                EXPECT_GT(cat().jumpZ, 0);
                fell |= cat().animFrame == 1;
            }
        }
        EXPECT_TRUE(fell);
        EXPECT_NEAR(flightSteps * kCatStep, 0.38, kCatStep);
        EXPECT_EQ(cat().mode, CatwhirlBehaviorMode::chasing);
        EXPECT_EQ(cat().pounceCooldown, 1.15);
        EXPECT_EQ(cat().jumpZ, 0);
        // At 276 points per second a step covers about 4.6 points, so the landing may be one step
        // off.
        EXPECT_NEAR(cat().x, 705, 5);
        // A burst is five sparkles, thrown only when the dot is still there at the landing.
        EXPECT_EQ(rig.cat().sparkles.size(), row.burst);
    }
}

TEST_F(CatwhirlCatBehaviorTest, CrouchEndsWhenTheDotJumpsFarOrClose) {
    struct Row {
        // Written as the mouth's x plus the distance. The crouch survives 100 and 289 points but
        // not 33 or 291, so its far limit lies between 289 and 291.
        double laserX;
        CatwhirlBehaviorMode mode;
    };
    // The mouth is at (650, 500) and the dot's ground at y 500.
    for (const Row& row :
         {Row{650 + 291, CatwhirlBehaviorMode::chasing}, Row{650 + 33, CatwhirlBehaviorMode::chasing},
          Row{650 + 100, CatwhirlBehaviorMode::crouching}, Row{650 + 289, CatwhirlBehaviorMode::crouching}}) {
        SCOPED_TRACE(row.laserX);
        rig.make();
        CatwhirlVisitingCat& crouching = place(600, 500, row.laserX, 490);
        // The crouch is set by hand with 0.4 s left, so within the single step only the distance
        // can end it.
        crouching.mode = CatwhirlBehaviorMode::crouching;
        crouching.crouchTimer = 0.4;
        rig.steps(1);
        EXPECT_EQ(cat().mode, row.mode);
    }
}

TEST_F(CatwhirlCatBehaviorTest, CloseDotIsSwattedOrWatched) {
    struct Row {
        const char* name;
        // The dot at x 670, 688 and 700 is 20, 38 and 50 points from the mouth. In the hovering
        // rows 5 points make a pixel: y 425 is 75 points or 15 pixels above the feet, and x 535 is
        // 65 points or 13 pixels to the side.
        double laserX, laserY;
        bool blink;
        CatwhirlAnimState state;
    };
    // The cat stands at (600, 500) facing right, its mouth at (650, 500).
    const std::vector<Row> rows = {
        {"within 38", 670, 490, false, CatwhirlAnimState::pawSwat},
        {"within 48", 688, 490, false, CatwhirlAnimState::sitIdle},
        {"within 48, blinking", 688, 490, true, CatwhirlAnimState::sitBlink},
        {"beyond 48", 700, 490, false, CatwhirlAnimState::gallop},
        {"hovering 15 pixels above the feet", 600, 425, false, CatwhirlAnimState::pawSwat},
        {"hovering 27 pixels above, 12 to the side", 660, 365, false, CatwhirlAnimState::pawSwat},
        {"30 pixels above", 600, 350, false, CatwhirlAnimState::gallop},
        {"13 pixels to the side", 535, 425, false, CatwhirlAnimState::gallop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.make();
        // The long cooldown rules out a pounce, which leaves swatting, sitting and running.
        place(600, 500, row.laserX, row.laserY).pounceCooldown = 5;
        if (row.blink) {
            // The timer runs out within the one step, so the eyes are closed when the pose is
            // read.
            cat().blinkTimer = 0.001;
        }
        rig.steps(1);
        EXPECT_EQ(cat().mode, CatwhirlBehaviorMode::chasing);
        EXPECT_EQ(cat().animState, row.state);
    }
}

TEST_F(CatwhirlCatBehaviorTest, SwatThrowsOneSparkleAtMostEvery042Seconds) {
    place(600, 500, 670, 490).pounceCooldown = 5;
    std::set<std::uint64_t> seen;
    std::vector<double> sparkleTimes;
    int frameOnes = 0;
    int lastFrame = cat().animFrame;
    // 120 steps are about two seconds, time for several rounds of the swat animation.
    for (int step = 1; step <= 120; ++step) {
        rig.steps(1);
        ASSERT_EQ(cat().animState, CatwhirlAnimState::pawSwat);
        // Counts the change to frame 1, not the steps spent on it, since a frame lasts several
        // steps.
        const bool frameBecameOne = cat().animFrame == 1 && lastFrame != 1;
        frameOnes += frameBecameOne ? 1 : 0;
        int made = 0;
        for (const CatwhirlSparkle& sparkle : rig.cat().sparkles) {
            // Sparkles live on for many steps; the set of seen ids tells a new one from one
            // already counted.
            if (seen.insert(sparkle.id).second) {
                ++made;
                EXPECT_DOUBLE_EQ(sparkle.x, 670);
                EXPECT_DOUBLE_EQ(sparkle.y, 490);
            }
        }
        if (made > 0) {
            EXPECT_EQ(made, 1);
            EXPECT_TRUE(frameBecameOne);
            sparkleTimes.push_back(step * kCatStep);
        }
        lastFrame = cat().animFrame;
    }
    // Frame 1 comes every 3 / 8.5 s, so every other one falls within the cooldown.
    EXPECT_EQ(frameOnes, 6);
    // Throws at every frame 1 would be 0.353 s apart, less than 0.42. So the 1st, 3rd and 5th
    // throw, about 0.706 s apart.
    ASSERT_EQ(sparkleTimes.size(), 3u);
    for (std::size_t i = 1; i < sparkleTimes.size(); ++i) {
        EXPECT_GE(sparkleTimes[i] - sparkleTimes[i - 1], 0.42);
    }
}

TEST_F(CatwhirlCatBehaviorTest, FastDotIsChasedEvenWhenClose) {
    struct Row {
        const char* name;
        // Points the dot moves off its line, up and down in turn. With 15 it jumps 30 points per
        // step, about 1800 points per second.
        double wobble;
        CatwhirlAnimState state;
    };
    for (const Row& row :
         {Row{"still", 0, CatwhirlAnimState::pawSwat}, Row{"darting", 15, CatwhirlAnimState::gallop}}) {
        SCOPED_TRACE(row.name);
        rig.make();
        place(600, 500, 670, 490).pounceCooldown = 5;
        for (int step = 0; step < 20; ++step) {
            // The dot keeps 20 points ahead of the mouth, darting up and down.
            const double mouthX = cat().x + 50;
            // Set from the cat's present position before each step, so the dot stays equally close
            // in both rows and speed is the only difference.
            rig.laserAt(mouthX + 20, cat().y - 10 + (step % 2 == 0 ? row.wobble : -row.wobble));
            rig.steps(1);
        }
        EXPECT_EQ(cat().animState, row.state);
        // The smoothed speed has to pass 250 for the darting dot and stay below it for the still
        // one.
        EXPECT_EQ(rig.cat().laserSpeed >= 250, row.wobble > 0);
    }
}

TEST_F(CatwhirlCatBehaviorTest, SlowRunIsASitPose) {
    struct Row {
        double startVx;
        CatwhirlAnimState state;
        int frame;
    };
    for (const Row& row : {Row{-60, CatwhirlAnimState::sitIdle, 0}, Row{0, CatwhirlAnimState::gallop, 2}}) {
        SCOPED_TRACE(row.startVx);
        rig.make();
        // The dot 60 points from the mouth: the cat runs at 60 / 65 of its speed, starting from startVx.
        CatwhirlVisitingCat& runner = place(600, 500, 710, 490);
        runner.pounceCooldown = 5;
        // Starting at -60, the step is partly spent cancelling the backward run, so the cat ends
        // up slower than one starting from rest.
        runner.vx = row.startVx;
        runner.animFrame = 1;
        // The frame is nearly over, so a gallop that goes on moves from frame 1 to 2, while a
        // change to the sit pose starts again at frame 0.
        runner.animTimer = 0.99;
        rig.steps(1);
        EXPECT_EQ(cat().animState, row.state);
        EXPECT_EQ(cat().animFrame, row.frame);
    }
}

TEST_F(CatwhirlCatBehaviorTest, FlightAndCrouchFollowTheZoomies) {
    struct Row {
        bool zoomies;
        double topSpeed;
        // The zoomies factor divides the crouch and multiplies the speed: 0.4 s becomes about
        // 0.253 s, and 490 becomes 774.2.
        double crouchSeconds;
    };
    for (const Row& row : {Row{false, 490, 0.4}, Row{true, 490 * 1.58, 0.4 / 1.58}}) {
        SCOPED_TRACE(row.zoomies ? "zoomies" : "calm");
        // Must come before make, because a controller reads the setting once when it is built.
        rig.defaults.setBoolean(kCatwhirlZoomiesDefaultsKey, row.zoomies);
        rig.make();
        place(600, 500, 750, 490);
        rig.cat().stationaryTime = 0.25;
        rig.steps(1);
        ASSERT_EQ(cat().mode, CatwhirlBehaviorMode::crouching);
        const int crouchSteps = stepUntil([&] { return cat().mode != CatwhirlBehaviorMode::crouching; });
        EXPECT_NEAR(crouchSteps * kCatStep, row.crouchSeconds, kCatStep);

        // Off the stage at the side nearer to it, never faster than the top speed.
        rig.make();
        place(600, 500, 750, 490);
        rig.cat().handleLaserOff();
        // How far outside the stage a cat may get before it is removed: 5 points times 36 columns
        // times 0.65, plus 24, is 141.
        const double margin = 5 * 36 * 0.65 + 24;
        double fastest = 0;
        double lastX = cat().x;
        while (rig.cat().activeCat) {
            // Read before the step, since the step may remove the cat. After the loop lastX is the
            // last position it was seen at.
            lastX = cat().x;
            fastest = std::max(fastest, std::abs(cat().vx));
            // At x 600 the cat is left of the stage's middle at 720, so it runs left.
            EXPECT_LE(cat().vx, 0);
            rig.steps(1);
        }
        EXPECT_LE(fastest, row.topSpeed + 1e-9);
        EXPECT_GT(fastest, row.topSpeed * 0.95);
        EXPECT_GE(lastX, -margin);
        // Together with the check above this pins the removal to the first step past the margin:
        // the last seen position is inside it, and one more step at top speed, with 1 % to spare,
        // goes beyond.
        EXPECT_LT(lastX - row.topSpeed * kCatStep * 1.01, -margin);
    }
}

TEST_F(CatwhirlCatBehaviorTest, SpotlightStopsACrouchOrAPounceOnTheGround) {
    for (const CatwhirlBehaviorMode mode :
         {CatwhirlBehaviorMode::crouching, CatwhirlBehaviorMode::pouncing}) {
        rig.make();
        CatwhirlVisitingCat& cat = place(300, 500, 900, 400, LaserPointerStyle::spotlight);
        cat.mode = mode;
        // The cat is caught 20 points up and still rising, and the height must be gone after one
        // step.
        cat.jumpZ = 20;
        cat.jumpVZ = 100;
        rig.steps(1);
        // The local reference named cat hides the fixture's method, hence this->.
        EXPECT_EQ(this->cat().mode, CatwhirlBehaviorMode::chasing);
        EXPECT_EQ(this->cat().jumpZ, 0);
        EXPECT_EQ(this->cat().jumpVZ, 0);
        EXPECT_EQ(this->cat().animState, CatwhirlAnimState::gallop);
        EXPECT_TRUE(this->cat().spotlightOrbitInitialized);
    }
}

TEST_F(CatwhirlCatBehaviorTest, SpotlightOrbitKeepsOutOfTheLitDiscAndTurnsAtTheEdges) {
    struct Row {
        double laserX, laserY;
        bool zoomies;
    };
    for (const Row& row :
         {Row{200, 450, false}, Row{1300, 700, false}, Row{720, 450, true}, Row{250, 200, true}}) {
        SCOPED_TRACE(::testing::Message() << row.laserX << ", " << row.laserY);
        rig.defaults.setBoolean(kCatwhirlZoomiesDefaultsKey, row.zoomies);
        rig.make();
        rig.laserAt(row.laserX, row.laserY, LaserPointerStyle::spotlight);
        int reversals = 0;
        double lastDir = 0;
        double lastAngle = 0;
        double travelled = 0;
        double closest = 1e9;
        std::set<CatwhirlAnimState> states;
        for (int step = 0; step < 1200; ++step) {
            rig.steps(1);
            const CatwhirlVisitingCat& orbiting = cat();
            // The first step has no earlier angle to compare with. A change of 0.2 or more is a
            // jump in the number, as when an angle wraps round, and is not counted as distance
            // travelled.
            if (step > 0 && std::abs(orbiting.spotlightOrbitAngle - lastAngle) < 0.2) {
                travelled += std::abs(orbiting.spotlightOrbitAngle - lastAngle);
            }
            lastAngle = orbiting.spotlightOrbitAngle;
            // Measured to the controller's own laser position and not the row's, over all 1200
            // steps, so one step too close is enough to fail.
            closest = std::min(closest, boxDistance(orbiting, rig.cat().laserX, rig.cat().laserY));
            states.insert(orbiting.animState);
            // A direction of 0 means none has been noted yet, so the first one is not a reversal.
            if (lastDir != 0 && orbiting.spotlightOrbitDir != lastDir) {
                ++reversals;
            }
            lastDir = orbiting.spotlightOrbitDir;
        }
        EXPECT_GE(closest, 148 - 1e-6);
        // The cat must have moved through at least one full turn in sum, which shows it does not
        // keep its distance by standing still.
        EXPECT_GT(travelled, 2 * std::numbers::pi);
        EXPECT_EQ(states, (std::set<CatwhirlAnimState>{CatwhirlAnimState::gallop}));
        EXPECT_EQ(cat().mode, CatwhirlBehaviorMode::chasing);
        // Only an orbit that reaches past the stage edges turns back.
        EXPECT_EQ(reversals > 0, row.laserX != 720) << reversals;
    }
}

TEST_F(CatwhirlCatBehaviorTest, SpotlightLandingOnTheCatPushesItOutAtOnce) {
    for (const double x : {300.0, 1100.0}) {
        SCOPED_TRACE(x);
        rig.make();
        place(x, 500, x, 500 - kBoxHalfHeight, LaserPointerStyle::spotlight);
        // Puts the controller's own laser position at the cat's x before the step, so the step
        // begins with the laser inside the box.
        rig.cat().laserX = x;
        rig.steps(1);
        // Straight out sideways, the way it had started to run, clear of the laser by 148 points.
        EXPECT_NEAR(std::abs(cat().x - x), 228, 1e-6);
        // The sideways 228 is half the box width, 80, plus the 148 to keep clear; the height must
        // not change.
        EXPECT_NEAR(cat().y, 500, 1e-6);
        for (int step = 0; step < 120; ++step) {
            rig.steps(1);
            ASSERT_GE(boxDistance(cat(), rig.cat().laserX, rig.cat().laserY), 148 - 1e-6) << "step " << step;
        }
    }
}

TEST_F(CatwhirlCatBehaviorTest, KeepOutPushesTheBodyBoxAway) {
    struct Row {
        const char* name;
        double catX;
        double laserX, laserY;
        double vx, vy;
        // Expected results. The box ends 148 points from the laser: 80 + 148 = 228 sideways from
        // the centre, 62.5 + 148 = 210.5 upwards. At a gap of 100 only the missing 48 are added,
        // and at 150 nothing moves. The speed towards the laser becomes 0, while the other axis
        // and a speed away from it stay.
        double x, y, expectedVx, expectedVy;
    };
    // The cat's feet on y 500: its box is 160 wide, from y 375 to 500, centred on y 437.5.
    const std::vector<Row> rows = {
        {"laser at the centre, left half", 600, 600, 437.5, -100, 30, 600 + 228, 500, 0, 30},
        {"laser at the centre, right half", 900, 900, 437.5, 100, 30, 900 - 228, 500, 0, 30},
        {"laser inside, right of the centre", 600, 640, 437.5, 50, 0, 640 - 228, 500, 0, 0},
        {"laser inside, below the centre", 600, 600, 480, 0, 50, 600, 480 - 210.5 + 62.5, 0, 0},
        {"laser 100 right of the box", 600, 780, 437.5, 50, 20, 600 - 48, 500, 0, 20},
        {"laser 100 below the box", 600, 600, 600, 10, 40, 600, 500 - 48, 10, 0},
        {"laser moving away is not slowed", 600, 780, 437.5, -50, 20, 600 - 48, 500, -50, 20},
        {"laser 150 beside the box", 600, 830, 437.5, 50, 20, 600, 500, 50, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.make();
        CatwhirlVisitingCat& cat = place(row.catX, 500, row.laserX, row.laserY, LaserPointerStyle::spotlight);
        // Both coordinates are set directly, since no step runs in this test.
        rig.cat().laserX = row.laserX;
        rig.cat().laserY = row.laserY;
        cat.vx = row.vx;
        cat.vy = row.vy;
        // Called alone, without a step, so no steering or movement mixes into the expected
        // numbers.
        rig.cat().enforceSpotlightKeepOut(cat);
        EXPECT_DOUBLE_EQ(cat.x, row.x);
        EXPECT_DOUBLE_EQ(cat.y, row.y);
        EXPECT_DOUBLE_EQ(cat.vx, row.expectedVx);
        EXPECT_DOUBLE_EQ(cat.vy, row.expectedVy);
    }
}

TEST_F(CatwhirlCatBehaviorTest, PounceOnAStageThatShrankBelow80PointsAimsAtItsMiddle) {
    // The cat is placed while the stage still has room, and the stage shrinks under the crouching
    // cat afterwards.
    rig.cat().setStageSize(Size{300, 400});
    CatwhirlVisitingCat& crouching = place(100, 300, 240, 290);
    crouching.mode = CatwhirlBehaviorMode::crouching;
    // Runs out in the next step, which then has to choose the landing point on the narrow stage.
    crouching.crouchTimer = 0.001;
    rig.cat().setStageSize(Size{60, 400});
    rig.steps(1);
    EXPECT_EQ(cat().mode, CatwhirlBehaviorMode::pouncing);
    // The middle of the 60 points is 30, so the cat at 100 leaps backwards, at about -184 points
    // per second.
    EXPECT_DOUBLE_EQ(cat().vx, (30 - 100) / 0.38);
}

}  // namespace
}  // namespace zovovazi
