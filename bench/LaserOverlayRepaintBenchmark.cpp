// One laser move of a shown dot on a 1920 x 1080 overlay, offscreen: the move, the frame that follows it and
// the repaint of what that frame marked, done as Qt repaints a translucent window (the marked pixels cleared
// to transparent, then the scene painted clipped to them) into a 1920 x 1080 image with an alpha channel.
// With a compositing manager the frame marks the areas the dot left and entered, without one (a shaped
// window) the area it entered. Against the same move followed by a repaint of the whole window, as every
// move used to be drawn, measured in the same run. Prints the ratios; the goal is 0.1.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <memory>
#include <vector>

#include "bench/OffscreenQtRatios.h"
#include "overlay/MacLaserOverlayWindowController.h"
#include "overlay/qt/MacLaserOverlayView.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFrame = 1.0 / 60;
constexpr const char* kBaseline = "BM_MoveAndFullRepaint";
constexpr double kGoalRatio = 0.1;

QRegion toQRegion(const PixelRegion& region) {
    QRegion result;
    for (const PixelRect& rect : region) {
        result += QRect(rect.x, rect.y, rect.width, rect.height);
    }
    return result;
}

// The overlay controller over one 1920 x 1080 screen with the dot shown, and the window's content as an
// image.
struct ShownDot {
    explicit ShownDot(bool compositing) {
        const ScreenDescription screen{1, Rect{0, 0, kWidth, kHeight}, 1, Rect{0, 0, kWidth, kHeight}};
        screens.set({screen}, screen);
        compositor.set(compositing);
        controller = std::make_unique<MacLaserOverlayWindowController>(
            OverlayEnvironment{clock, queue, defaults, screens, compositor, factory, random, {}, {}});
        controller->showLaser(0.5, 0.5, LaserPointerStyle::dot, 0);
        content.fill(Qt::transparent);
        repaint(QRegion(0, 0, kWidth, kHeight));
    }

    // The next of a back-and-forth of moves across the middle of the screen, and the frame after it; gives
    // what the frame marked to be drawn.
    QRegion moveAndDrawFrame() {
        const double x = 0.3 + 0.4 * (step++ % 200) / 200.0;
        controller->showLaser(x, 0.5, LaserPointerStyle::dot, 0);
        queue.advance(kFrame);
        testing::FakeOverlayWindow& window = *factory.made.back();
        QRegion marked;
        for (const PixelRegion& region : window.redrawnRegions) {
            marked += toQRegion(region);
        }
        window.redrawnRegions.clear();
        return marked;
    }

    // As Qt repaints a translucent window: the pixels cleared, then the scene painted within them.
    void repaint(const QRegion& region) {
        QPainter painter(&content);
        painter.setClipRegion(region);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& rect : region) {
            painter.fillRect(rect, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintMacLaserOverlayView(painter, QSizeF(kWidth, kHeight), controller->state(), controller->laserTrail(),
                                 controller->catwhirl(), controller->backdrop());
    }

    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    testing::FakeScreenList screens;
    testing::FakeCompositorPresence compositor;
    testing::FakeLaserOverlayWindowFactory factory;
    SeededRandomSource random{1};
    std::unique_ptr<MacLaserOverlayWindowController> controller;
    QImage content{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    int step = 0;
};

void moveAndRepaintChanges(benchmark::State& state, bool compositing) {
    ShownDot scene(compositing);
    long long pixels = 0;
    for (auto _ : state) {
        const QRegion marked = scene.moveAndDrawFrame();
        scene.repaint(marked);
        for (const QRect& rect : marked) {
            pixels += static_cast<long long>(rect.width()) * rect.height();
        }
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}

void BM_MoveAndRepaintChanges_Composited(benchmark::State& state) {
    moveAndRepaintChanges(state, true);
}
BENCHMARK(BM_MoveAndRepaintChanges_Composited);

void BM_MoveAndRepaintChanges_Shaped(benchmark::State& state) {
    moveAndRepaintChanges(state, false);
}
BENCHMARK(BM_MoveAndRepaintChanges_Shaped);

void BM_MoveAndFullRepaint(benchmark::State& state) {
    ShownDot scene(true);
    const QRegion whole(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        scene.moveAndDrawFrame();
        scene.repaint(whole);
    }
    state.counters["pixels"] = kWidth * kHeight;
}
BENCHMARK(BM_MoveAndFullRepaint);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    using zovovazi::kBaseline;
    using zovovazi::kGoalRatio;
    return zovovazi::bench::runOffscreenQtBenchmarksWithRatios(
        argc, argv,
        {{"BM_MoveAndRepaintChanges_Composited", kBaseline, kGoalRatio},
         {"BM_MoveAndRepaintChanges_Shaped", kBaseline, kGoalRatio}});
}
