/*
 * Drives the laser trail engine with laser moves and timed steps and checks the samples and
 * particles it keeps. The clock, the queue and the random draws are all test doubles, so
 * positions, lifetimes and the number of steps can be computed by hand. A move adds samples or
 * particles and starts the timer; advancing the queue then runs the steps that age them, until the
 * trail is empty and the timer stops. Some tests instead place particles directly and call a
 * single step. The engine takes its settings from the stored defaults when it is built, so these
 * must be set before makeEngine().
 */
#include "overlay/LaserTrailController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ScriptedRandomSource.h"

namespace zovovazi {
namespace {

using testing::FakeClock;
using testing::ManualMainQueue;
using testing::ScriptedRandomSource;
using Kind = LaserTrailParticle::Kind;

constexpr Size kStage{1440, 900};
// The timer's period in seconds, about a sixtieth: advancing the queue by ten of these gives ten
// steps.
constexpr double kStep = 0.016667;

class LaserTrailControllerTest : public ::testing::Test {
  protected:
    LaserTrailControllerTest() {
        // Trails are off when this key is absent, so it has to be set before the engine is built.
        defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, true);
        makeEngine();
    }

    // Gives a test a blank engine, also in the middle of a table loop. The old one is destroyed
    // before the new one is built, so the two never share the queue, and the callbacks are set
    // again because they belonged to the old engine. The counters, the clock and the random script
    // carry over.
    void makeEngine() {
        engine.reset();
        engine = std::make_unique<LaserTrailController>(clock, queue, defaults, random);
        engine->onVisibilityChanged = [this] { ++visibilityCalls; };
        engine->onStepTick = [this] { ++stepTicks; };
    }

    // A laser move to the given stage point.
    void move(double x, double y, LaserPointerStyle style = LaserPointerStyle::dot,
              LaserColorPreset preset = LaserColorPreset::classicRed) {
        // The engine takes positions as fractions of the stage, so x 400 goes in as 400 / 1440 and
        // is scaled back inside.
        engine->updateLaserPoint(x / kStage.width, y / kStage.height, kStage, preset, style);
    }

    // The laser goes away, as the overlay controller tells it.
    void laserOff() {
        // Existing samples and particles stay and age. Without the reset of the last point, the
        // next move would continue the old stroke across the gap.
        engine->laserActive = false;
        engine->lastPoint.reset();
    }

    // The last accepted point, up to the rounding of normalising and scaling.
    ::testing::AssertionResult lastPointIs(double x, double y) const {
        if (!engine->lastPoint) {
            return ::testing::AssertionFailure() << "no last point";
        }
        if (std::abs(engine->lastPoint->x - x) > 1e-9 || std::abs(engine->lastPoint->y - y) > 1e-9) {
            return ::testing::AssertionFailure()
                   << "last point (" << engine->lastPoint->x << ", " << engine->lastPoint->y << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // The engine is declared last and so destroyed first, while the clock, queue, defaults and
    // random source it was given, and the counters its callbacks write, still exist.
    FakeClock clock;
    ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    ScriptedRandomSource random;
    int visibilityCalls = 0;
    int stepTicks = 0;
    std::unique_ptr<LaserTrailController> engine;
};

TEST_F(LaserTrailControllerTest, StartsWithTheSavedSettingsAndNoTimer) {
    defaults.setString(kLaserTrailStyleDefaultsKey, "PLASMA");
    defaults.setString(kLaserColorPresetDefaultsKey, "CYAN");
    makeEngine();
    // Building the engine reads the settings but schedules nothing; the timer waits for the first
    // move.
    EXPECT_TRUE(engine->isEnabled);
    EXPECT_EQ(engine->style, LaserTrailStyle::plasma);
    EXPECT_EQ(engine->colorPreset, LaserColorPreset::electricCyan);
    EXPECT_EQ(engine->renderTimestamp, clock.uptime());
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    defaults.remove(kLaserTrailsEnabledDefaultsKey);
    makeEngine();
    EXPECT_FALSE(engine->isEnabled);
}

TEST_F(LaserTrailControllerTest, ContinuingMovesAddSamplesByDistance) {
    // The comet makes samples but no particles, so only the spacing rule is at work here.
    engine->style = LaserTrailStyle::comet;
    move(100, 100);
    ASSERT_EQ(engine->samples.size(), 1u);
    EXPECT_TRUE(engine->laserActive);
    EXPECT_TRUE(lastPointIs(100, 100));

    // 1 point adds nothing and keeps the accepted point; 0.5 more is 1.5 from it and adds one sample.
    move(101, 100);
    EXPECT_EQ(engine->samples.size(), 1u);
    EXPECT_TRUE(lastPointIs(100, 100));
    move(101.5, 100);
    ASSERT_EQ(engine->samples.size(), 2u);
    EXPECT_DOUBLE_EQ(engine->samples.back().x, 101.5);

    // 3 points: one sample at the new point.
    move(101.5, 103);
    ASSERT_EQ(engine->samples.size(), 3u);
    EXPECT_DOUBLE_EQ(engine->samples.back().y, 103);

    // A 100-point jump: 14 evenly spaced samples ending at it, all taken now.
    clock.advance(0.004);
    move(201.5, 103);
    // At the 5-point spacing of a 50-point move this jump would give 20 samples; it gives 14,
    // about 7.14 points apart, so one long jump adds a limited number.
    ASSERT_EQ(engine->samples.size(), 17u);
    for (int i = 1; i <= 14; ++i) {
        // Three samples exist before the jump, at indexes 0 to 2, so i = 1 is index 3 and i = 14
        // is index 16.
        const LaserTrailSample& sample = engine->samples[2 + static_cast<std::size_t>(i)];
        EXPECT_NEAR(sample.x, 101.5 + 100.0 * i / 14, 1e-9) << i;
        EXPECT_DOUBLE_EQ(sample.y, 103);
        EXPECT_EQ(sample.timestamp, clock.uptime());
    }
    EXPECT_TRUE(lastPointIs(201.5, 103));
}

// Samples and particles are independent: the comet has only the first and the particles style only
// the second, yet either alone counts as a visible trail.
TEST_F(LaserTrailControllerTest, EachStyleMakesItsSamplesAndParticles) {
    struct Row {
        LaserTrailStyle style;
        bool samples;
        bool particles;
    };
    const std::vector<Row> rows = {
        {LaserTrailStyle::etch, true, true},       {LaserTrailStyle::burn, true, true},
        {LaserTrailStyle::particles, false, true}, {LaserTrailStyle::comet, true, false},
        {LaserTrailStyle::plasma, true, true},
    };
    random.script({0.3});  // Below the plasma's chance of a spark.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style.rawValue());
        makeEngine();
        engine->style = row.style;
        for (int i = 0; i < 10; ++i) {
            move(200 + 20 * i, 300);
        }
        EXPECT_EQ(!engine->samples.empty(), row.samples);
        EXPECT_EQ(!engine->particles.empty(), row.particles);
        EXPECT_TRUE(engine->hasVisibleTrail());
    }
}

TEST_F(LaserTrailControllerTest, PenAndSpotlightMovesStopFeedingWhileTheTrailFades) {
    for (const LaserPointerStyle style : {LaserPointerStyle::pen, LaserPointerStyle::spotlight}) {
        SCOPED_TRACE(style.rawValue());
        makeEngine();
        move(100, 100);
        move(150, 100);
        // The count must stay the same after the pen or spotlight move: that move ends the stroke
        // but neither adds to the trail nor clears it.
        const std::size_t samples = engine->samples.size();
        move(200, 100, style);
        EXPECT_FALSE(engine->lastPoint);
        EXPECT_FALSE(engine->laserActive);
        EXPECT_EQ(engine->samples.size(), samples);

        // The running timer ages the trail away and then stops.
        queue.advance(1.4);
        EXPECT_TRUE(engine->hasVisibleTrail());
        // This move comes at 1.4 s, shortly before the samples reach their 1.45 s limit. It must
        // not renew them, so 0.1 s later the trail is gone.
        move(250, 100, style);
        queue.advance(0.1);
        EXPECT_FALSE(engine->hasVisibleTrail());
        EXPECT_EQ(queue.pendingTaskCount(), 0u);
    }
}

// The stage size and preset are taken even with trails off, while the move itself leaves no sample
// and starts no timer.
TEST_F(LaserTrailControllerTest, DisabledTrailsStillTakeStageSizeAndPreset) {
    engine->isEnabled = false;
    engine->updateLaserPoint(0.5, 0.5, Size{1920, 1080}, LaserColorPreset::magenta, LaserPointerStyle::dot);
    EXPECT_EQ(engine->stageSize, (Size{1920, 1080}));
    EXPECT_EQ(engine->colorPreset, LaserColorPreset::magenta);
    EXPECT_FALSE(engine->hasVisibleTrail());
    EXPECT_FALSE(engine->laserActive);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    // Sides of 10 points or less are not a stage.
    engine->updateLaserPoint(0.5, 0.5, Size{10, 800}, LaserColorPreset::goldYellow, LaserPointerStyle::dot);
    // One small side rejects the whole size, the 800 included, but the preset from the same call
    // is still taken.
    EXPECT_EQ(engine->stageSize, (Size{1920, 1080}));
    EXPECT_EQ(engine->colorPreset, LaserColorPreset::goldYellow);
}

TEST_F(LaserTrailControllerTest, SamplesKeepTheNewest260) {
    engine->style = LaserTrailStyle::comet;
    move(0, 450);
    for (int i = 1; i <= 26; ++i) {
        move(50.0 * i, 450);  // 10 samples each.
    }
    // The first move gives 1 sample and the 26 others 10 each, 261 in all, so exactly one has been
    // dropped.
    ASSERT_EQ(engine->samples.size(), 260u);
    const std::vector<LaserTrailSample> before = engine->samples;
    EXPECT_DOUBLE_EQ(before.front().x, 5);  // The first stroke's sample went first.

    move(1350, 450);  // 10 more: the 10 oldest go.
    ASSERT_EQ(engine->samples.size(), 260u);
    // The old samples from the eleventh on must now stand at the front, in the same order.
    EXPECT_TRUE(std::equal(before.begin() + 10, before.end(), engine->samples.begin()));
    EXPECT_DOUBLE_EQ(engine->samples.back().x, 1350);
}

TEST_F(LaserTrailControllerTest, ParticlesKeepTheNewest140) {
    engine->style = LaserTrailStyle::particles;
    random.script({0.2, 0.7, 0.4, 0.9, 0.1, 0.6});
    move(0, 450);  // 2 particles.
    for (int i = 1; i <= 23; ++i) {
        move(30.0 * i, 450);  // 6 each.
    }
    // 2 + 23 * 6 = 140: the list is exactly full and nothing has been dropped yet, so the next
    // move has to drop six.
    ASSERT_EQ(engine->particles.size(), 140u);
    const std::vector<LaserTrailParticle> before = engine->particles;

    move(30.0 * 24, 450);
    ASSERT_EQ(engine->particles.size(), 140u);
    EXPECT_TRUE(std::equal(before.begin() + 6, before.end(), engine->particles.begin()));
    // The newest particles are at the back. The last move runs from 690 to 720, and the limit of
    // 685 leaves 5 points for scatter.
    EXPECT_GE(engine->particles.back().x, 30.0 * 23 - 5);
}

// Every dot move after a pen move (or after the laser went off) starts a stroke; those first samples are
// trimmed too, so a phone alternating them cannot grow the trail.
TEST_F(LaserTrailControllerTest, StrokesOfOneMoveCannotGrowTheTrail) {
    // The clock stands still throughout, so no sample can expire: 600 strokes of one sample each
    // come down to 260 by trimming alone. The last has i = 599 and lies at 100 + 199 = 299.
    for (int i = 0; i < 600; ++i) {
        move(100 + i % 200, 300);
        if (i % 2 == 0) {
            move(100, 300, LaserPointerStyle::pen);
        } else {
            laserOff();
        }
    }
    ASSERT_EQ(engine->samples.size(), 260u);
    EXPECT_DOUBLE_EQ(engine->samples.back().x, 100 + 599 % 200);
}

// One fixed value serves as every random draw, so each row selects a known branch and a known
// size. The draws sit on both sides of the choices: an etch spark takes the base colour at 0.0 but
// gold at 0.5, and plasma throws a spark at 0.54 but none at 0.55.
TEST_F(LaserTrailControllerTest, FirstParticlesOfAStrokeFollowTheStyleTable) {
    const RgbColor orange = LaserColorPreset(LaserColorPreset::signalOrange).baseColor();
    const RgbColor orangeCore = LaserColorPreset(LaserColorPreset::signalOrange).penCoreColor();
    const RgbColor white{1, 1, 1};
    const RgbColor gold{1.0, 0.92, 0.58};
    const RgbColor dark{0.18, 0.14, 0.12};
    const RgbColor yellow{1.0, 0.78, 0.22};
    const RgbColor amber{1.0, 0.45, 0.08};
    struct Row {
        const char* name;
        LaserTrailStyle style;
        double draw;  // Every random draw.
        std::size_t count;
        Kind kind;
        RgbColor colour;
        bool isStar;
        // A size is a minimum plus a span times the draw. The dark ember's is 2.5 + 1.7 * 0.2 =
        // 2.84; the etch sizes 1.8, 2.5 and 3.2 are the two ends and the middle of one range.
        double size;
    };
    const std::vector<Row> rows = {
        {"etch spark, coin tails", LaserTrailStyle::etch, 0.5, 1, Kind::spark, gold, false, 2.5},
        {"etch spark, coin heads", LaserTrailStyle::etch, 0.0, 1, Kind::spark, orange, false, 1.8},
        {"etch spark, far end", LaserTrailStyle::etch, 1.0, 1, Kind::spark, gold, false, 3.2},
        {"dark ember", LaserTrailStyle::burn, 0.2, 1, Kind::ember, dark, false, 2.5 + 1.7 * 0.2},
        {"yellow ember", LaserTrailStyle::burn, 0.3, 1, Kind::ember, yellow, false, 2.0 + 1.8 * 0.3},
        {"orange ember", LaserTrailStyle::burn, 0.6, 1, Kind::ember, amber, false, 2.0 + 1.8 * 0.6},
        {"white star", LaserTrailStyle::particles, 0.1, 2, Kind::stardust, white, true, 2.6 + 3.6 * 0.1},
        {"base star", LaserTrailStyle::particles, 0.3, 2, Kind::stardust, orange, true, 2.6 + 3.6 * 0.3},
        {"base dot", LaserTrailStyle::particles, 0.5, 2, Kind::stardust, orange, false, 2.6 + 3.6 * 0.5},
        {"core dot", LaserTrailStyle::particles, 0.8, 2, Kind::stardust, orangeCore, false, 2.6 + 3.6 * 0.8},
        {"plasma spark", LaserTrailStyle::plasma, 0.54, 1, Kind::spark, white, false, 1.8 + 1.2 * 0.54},
        {"no plasma spark", LaserTrailStyle::plasma, 0.55, 0, Kind::spark, white, false, 0},
        {"comet", LaserTrailStyle::comet, 0.1, 0, Kind::spark, white, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        makeEngine();
        engine->style = row.style;
        random.script({row.draw});
        move(400, 300, LaserPointerStyle::dot, LaserColorPreset::signalOrange);
        // Where the count is 0 the loop below does not run, so the kind, colour and size in those
        // rows are only fillers.
        ASSERT_EQ(engine->particles.size(), row.count);
        for (const LaserTrailParticle& particle : engine->particles) {
            EXPECT_EQ(particle.kind, row.kind);
            EXPECT_EQ(particle.color, row.colour);
            EXPECT_EQ(particle.isStar, row.isStar);
            EXPECT_NEAR(particle.size, row.size, 1e-9);
            // The clock has not moved since the particle was made, so it still has its full life.
            EXPECT_EQ(particle.life, particle.maxLife);
            if (row.style == LaserTrailStyle::etch) {
                // Thrown backwards of a stroke that has no direction yet: to the left.
                EXPECT_LT(particle.vx, 0);
            }
            if (row.style == LaserTrailStyle::burn) {
                EXPECT_LT(particle.vy, 0);  // Rises.
            }
            if (row.style == LaserTrailStyle::plasma) {
                // Plasma sparks start exactly at the laser point, without scatter.
                EXPECT_DOUBLE_EQ(particle.x, 400);
                EXPECT_DOUBLE_EQ(particle.y, 300);
            }
        }
    }
}

TEST_F(LaserTrailControllerTest, EtchSparksFlyBackwardsWithAnUpwardKick) {
    // Every draw at the middle: no spread, speed 110, lift 25, life 0.26.
    random.script({0.5});
    move(400, 300);
    move(445, 300);  // 45 points to the right: four sparks, after the first stroke's one.
    ASSERT_EQ(engine->particles.size(), 5u);
    EXPECT_DOUBLE_EQ(engine->particles.front().x, 400);
    for (std::size_t i = 0; i < engine->particles.size(); ++i) {
        const LaserTrailParticle& spark = engine->particles[i];
        if (i > 0) {
            EXPECT_DOUBLE_EQ(spark.x, 445);  // At the end of the move.
        }
        EXPECT_DOUBLE_EQ(spark.y, 300);
        // One expectation fits all five sparks: the first has no direction to oppose and flies
        // left, and the others fly left because the stroke runs right. Stage y grows downwards, so
        // the upward lift is negative.
        EXPECT_NEAR(spark.vx, -110, 1e-9);
        EXPECT_NEAR(spark.vy, -25, 1e-9);
        EXPECT_NEAR(spark.life, 0.26, 1e-12);
        EXPECT_NEAR(spark.phase, 3.14, 1e-12);
    }
}

// Velocity changes first and the new velocity moves the particle. For the spark, vx becomes 50 *
// 0.95 = 47.5 and x becomes 100 + 47.5 * 0.02 = 100.95; the old velocity would give 101.
TEST_F(LaserTrailControllerTest, EachParticleKindMovesByItsRule) {
    constexpr double dt = 0.02;
    const auto particle = [](Kind kind) {
        LaserTrailParticle p;
        p.kind = kind;
        p.x = 100;
        p.y = 200;
        p.vx = 50;
        p.vy = -30;
        p.life = 0.3;
        p.maxLife = 0.4;
        p.phase = 1.5;
        return p;
    };
    struct Row {
        Kind kind;
        double vx;  // After the step; now is the step's time.
        double vy;
    };
    // The ember's sideways sway depends on the absolute time, so the expected value needs the
    // clock reading the step will see, taken before the clock moves.
    const double now = clock.uptime() + dt;
    const std::vector<Row> rows = {
        {Kind::spark, 50 * (1 - 2.5 * dt), -30 + 240 * dt},
        {Kind::ember, 50 + std::sin(1.5 + 7 * now) * 36 * dt, -30 - 18 * dt},
        {Kind::stardust, 50 * (1 - 3.2 * dt), -30 * (1 - 3.2 * dt)},
    };
    std::vector<LaserTrailParticle> start;
    for (const Row& row : rows) {
        start.push_back(particle(row.kind));
    }
    engine->particles = start;
    engine->particles.push_back(particle(Kind::spark));
    // A life of 0.01 s is used up by a step of 0.02 s, so this particle is removed. It stands
    // last, which keeps the others at the indexes of their rows.
    engine->particles.back().life = dt / 2;  // Its last step.
    engine->ensureLoopRunning();
    clock.advance(dt);
    // Called directly, so exactly one step of 0.02 s runs instead of the timer's shorter ones.
    engine->stepSimulation();

    ASSERT_EQ(engine->particles.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(rows[i].kind));
        const LaserTrailParticle& p = engine->particles[i];
        EXPECT_NEAR(p.vx, rows[i].vx, 1e-9);
        EXPECT_NEAR(p.vy, rows[i].vy, 1e-9);
        EXPECT_NEAR(p.x, 100 + rows[i].vx * dt, 1e-9);
        EXPECT_NEAR(p.y, 200 + rows[i].vy * dt, 1e-9);
        EXPECT_NEAR(p.life, 0.3 - dt, 1e-12);
        EXPECT_EQ(p.maxLife, 0.4);
        EXPECT_EQ(p.size, start[i].size);
    }
    EXPECT_EQ(engine->renderTimestamp, clock.uptime());
}

// The time a particle step uses is held between 0.001 and 0.05 s. After a pause of 1 s the
// particle loses only 0.05 of its 0.5 s life and moves 40 * 0.84 * 0.05 = 1.68 points, where the
// full second would have ended it.
TEST_F(LaserTrailControllerTest, ParticleStepsAreBoundedWhateverTheTimeBetweenSteps) {
    struct Row {
        double elapsed;
        double dt;
    };
    for (const Row& row : {Row{1.0, 0.05}, Row{0.05, 0.05}, Row{0.0002, 0.001}}) {
        SCOPED_TRACE(row.elapsed);
        makeEngine();
        LaserTrailParticle dust;
        dust.kind = Kind::stardust;
        dust.vx = 40;
        dust.life = dust.maxLife = 0.5;
        engine->particles = {dust};
        engine->ensureLoopRunning();
        clock.advance(row.elapsed);
        engine->stepSimulation();
        ASSERT_EQ(engine->particles.size(), 1u);
        EXPECT_NEAR(engine->particles[0].life, 0.5 - row.dt, 1e-9);
        EXPECT_NEAR(engine->particles[0].x, 40 * (1 - 3.2 * row.dt) * row.dt, 1e-9);
    }
}

// Samples expire by their timestamp, and only when a step runs. The 87th step comes at 87 *
// 0.016667 = 1.450029 s, the first one past the limit of 1.45 s.
TEST_F(LaserTrailControllerTest, TrailFadesAfterTheLaserWentOffAndThenStopsItsTimer) {
    move(400, 300);
    const double taken = engine->samples.back().timestamp;
    EXPECT_EQ(visibilityCalls, 1);
    laserOff();

    queue.advance(1.44);
    ASSERT_EQ(engine->samples.size(), 1u);
    EXPECT_TRUE(engine->particles.empty());  // The spark lived at most 0.36 s.
    // Brings the sample's age to 1.45 s, just short of that step.
    queue.advance(1.45 - (clock.uptime() - taken));
    EXPECT_EQ(engine->samples.size(), 1u);  // No step has run after 1.45 s yet.
    EXPECT_EQ(visibilityCalls, 1);
    const int ticks = stepTicks;

    queue.advance(kStep);  // The first step after 1.45 s.
    EXPECT_TRUE(engine->samples.empty());
    EXPECT_GT(engine->renderTimestamp - taken, 1.45);
    EXPECT_EQ(visibilityCalls, 2);
    // The step that empties the trail reports the change of visibility but no tick.
    EXPECT_EQ(stepTicks, ticks);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
    queue.advance(1);
    EXPECT_EQ(visibilityCalls, 2);
}

TEST_F(LaserTrailControllerTest, StepsTickOnlyWhileSomethingIsVisible) {
    engine->laserActive = true;
    engine->ensureLoopRunning();
    // The extra half period puts the later steps midway between the points where the queue stops,
    // so rounding cannot add or lose one.
    queue.advance(10.5 * kStep);
    EXPECT_EQ(stepTicks, 0);  // The laser feeds the trail, but nothing is visible yet.
    // An active laser keeps the timer going even with an empty trail.
    EXPECT_EQ(queue.pendingTaskCount(), 1u);
    move(400, 300);
    queue.advance(10 * kStep);
    EXPECT_EQ(stepTicks, 10);
}

TEST_F(LaserTrailControllerTest, ClearImmediatelyStopsTheTimerAndReportsOnlyAVisibleTrail) {
    engine->laserActive = true;
    engine->ensureLoopRunning();
    // Starting the loop already reports once, although nothing is visible yet, so the count is 1
    // before the clear.
    EXPECT_EQ(visibilityCalls, 1);
    engine->clearImmediately();
    EXPECT_EQ(visibilityCalls, 1);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
    EXPECT_FALSE(engine->laserActive);

    move(400, 300);
    move(450, 320);
    // Forgets the earlier reports, so that the 1 below comes from the clear alone.
    visibilityCalls = 0;
    engine->clearImmediately();
    EXPECT_EQ(visibilityCalls, 1);
    EXPECT_FALSE(engine->hasVisibleTrail());
    EXPECT_FALSE(engine->lastPoint);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);

    // The next move starts a new stroke and a new timer.
    move(600, 300);
    // A single sample shows that the move was not joined to the cleared stroke, which ended 150
    // points to the left.
    EXPECT_EQ(engine->samples.size(), 1u);
    EXPECT_EQ(queue.pendingTaskCount(), 1u);
}

TEST_F(LaserTrailControllerTest, EngineDestroyedWithARunningTimerLeavesNothingToRun) {
    move(400, 300);
    move(500, 300);
    EXPECT_EQ(queue.pendingTaskCount(), 1u);
    // Starting the timer has already reported once; from here on a call could only come from the
    // destroyed engine.
    visibilityCalls = 0;
    engine.reset();
    // Two seconds cover many timer periods and the whole life of a sample, so a step or a final
    // report left behind would show up in the counters.
    queue.advance(2);
    EXPECT_EQ(visibilityCalls, 0);
    EXPECT_EQ(stepTicks, 0);
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

}  // namespace
}  // namespace zovovazi
