#include <benchmark/benchmark.h>

#include "overlay/MacLaserOverlayWindowController.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

// One laser move of a pointer that already shows, as the dispatcher sends them: the steady-state cost.
void showLaser(benchmark::State& state, LaserPointerStyle style) {
    testing::FakeClock clock;
    testing::ManualMainQueue queue(clock);
    JsonUserDefaults defaults;
    testing::FakeScreenList screens;
    const ScreenDescription screen{1, Rect{0, 0, 1920, 1080}, 1, Rect{0, 0, 1920, 1080}};
    screens.set({screen}, screen);
    testing::FakeCompositorPresence compositor;
    testing::FakeLaserOverlayWindowFactory factory;
    SeededRandomSource random(1);
    MacLaserOverlayWindowController controller(
        {clock, queue, defaults, screens, compositor, factory, random, {}, {}});
    // Fill the pen ink to its limit so that every move drops the oldest point.
    for (int i = 0; i < 200; ++i) {
        controller.showLaser(i / 200.0, 0.5, style, 0);
    }
    int step = 0;
    for (auto _ : state) {
        const double x = (step++ % 1000) / 1000.0;
        controller.showLaser(x, 1 - x, style, clock.uptimeNanoseconds());
        benchmark::DoNotOptimize(controller.state().normalizedPoint);
    }
}

void BM_ShowLaserDot(benchmark::State& state) {
    showLaser(state, LaserPointerStyle::dot);
}
BENCHMARK(BM_ShowLaserDot);

void BM_ShowLaserPen(benchmark::State& state) {
    showLaser(state, LaserPointerStyle::pen);
}
BENCHMARK(BM_ShowLaserPen);

}  // namespace
}  // namespace zovovazi
