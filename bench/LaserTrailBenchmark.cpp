#include <benchmark/benchmark.h>

#include <cmath>

#include "overlay/LaserTrailController.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

// One continuing move and one step of an etch trail at its caps. Moves of about 27 to 43 points around an
// ellipse add 6 to 9 samples and 3 or 4 sparks each; with 1 ms between steps nothing ages out, so the
// lists stay full and every move drops the oldest.
void BM_LaserTrailStep(benchmark::State& state) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    JsonUserDefaults defaults;
    defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, true);
    SeededRandomSource random(1);
    LaserTrailController trail(clock, queue, defaults, random);
    trail.style = LaserTrailStyle::etch;
    int step = 0;
    const auto moveAndStep = [&] {
        const double angle = 0.1 * step++;
        clock.advance(0.001);
        trail.updateLaserPoint(0.5 + 0.3 * std::cos(angle), 0.5 + 0.3 * std::sin(angle), Size{1440, 900},
                               LaserColorPreset::classicRed, LaserPointerStyle::dot);
        trail.stepSimulation();
    };
    for (int i = 0; i < 200; ++i) {
        moveAndStep();
    }
    if (trail.samples.size() != kMaxLaserTrailSamples || trail.particles.size() != kMaxLaserTrailParticles) {
        state.SkipWithError("the trail is not at its caps");
        return;
    }
    for (auto _ : state) {
        moveAndStep();
        benchmark::DoNotOptimize(trail.particles.data());
    }
    state.counters["samples"] = static_cast<double>(trail.samples.size());
    state.counters["particles"] = static_cast<double>(trail.particles.size());
}
BENCHMARK(BM_LaserTrailStep);

}  // namespace
}  // namespace zovovazi
