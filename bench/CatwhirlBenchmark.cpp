#include <benchmark/benchmark.h>

#include <cmath>

#include "overlay/CatwhirlCatController.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

constexpr double kStepSeconds = 1.0 / 60;
constexpr Size kStage{1440, 900};

// One simulation step with the most the stage can hold: a playing cat, a departing cat kept in flight and
// the sparkles kept at their cap. The dot circles the stage; the spotlight stands still.
void BM_CatwhirlStep(benchmark::State& state, LaserPointerStyle style) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    JsonUserDefaults defaults;
    defaults.setBoolean(kCatwhirlEnabledDefaultsKey, true);
    SeededRandomSource random(1);
    CatwhirlCatController catwhirl(clock, queue, defaults, random);
    const RgbColor red{1, 0.16, 0.16};
    catwhirl.updateLaserTarget(0.5, 0.5, kStage, red, style);
    catwhirl.handleLaserOff();
    catwhirl.updateLaserTarget(0.4, 0.5, kStage, red, style);

    const auto fillSparkles = [&catwhirl] {
        while (catwhirl.sparkles.size() < CatwhirlCatController::kMaxSparkles) {
            catwhirl.spawnSparkles(700, 400, false);
            catwhirl.sparkles.back().decay = 0;
        }
    };
    fillSparkles();
    int step = 0;
    for (auto _ : state) {
        clock.advance(kStepSeconds);
        if (style == LaserPointerStyle::dot) {
            const double angle = 0.05 * step;
            catwhirl.laserX = 720 + 400 * std::cos(angle);
            catwhirl.laserY = 450 + 250 * std::sin(angle);
        }
        catwhirl.departingCat->x = 720;
        catwhirl.stepSimulation();
        fillSparkles();
        ++step;
        benchmark::DoNotOptimize(catwhirl.activeCat->x);
    }
    state.counters["sparkles"] = static_cast<double>(catwhirl.sparkles.size());
}

BENCHMARK_CAPTURE(BM_CatwhirlStep, spotlight, LaserPointerStyle::spotlight);
BENCHMARK_CAPTURE(BM_CatwhirlStep, dot, LaserPointerStyle::dot);

}  // namespace
}  // namespace zovovazi
