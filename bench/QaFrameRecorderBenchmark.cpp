/*
 * Compares the two halves of recording one frame: composing the picture on the main thread, and
 * encoding and writing it on the I/O queue. RecordedScene sets up a presentation window and a
 * laser overlay on fakes and a manual queue, and both benchmarks compose from it. The I/O
 * benchmark composes its frame once, ahead of the timing. In main, the I/O time is the baseline
 * for composing, with and without the trail and cat.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/OffscreenQtRatios.h"
#include "overlay/MacLaserOverlayWindowController.h"
#include "platform/JsonUserDefaults.h"
#include "qa/MacQaFrameRecorder.h"
#include "qa/MacTestPresentationWindow.h"
#include "qa/RecordingFolder.h"
#include "qa/qt/QtQaFrameComposer.h"
#include "qa/qt/QtTestStageWindow.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCompositorPresence.h"
#include "tests/support/FakeOverlayWindow.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSyntheticInput.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

const ScreenDescription kScreen{1, Rect{0, 0, 1920, 1080}, 69, Rect{0, 0, 1920, 1080}};

// What a QA run records: the test presentation on screen and the laser over it after a second of moves;
// with trails, its etched trail and a cat chasing it.
struct RecordedScene {
    // The screen is set before the window is shown, and the trail and cat are switched on or off
    // before the first move, so that the whole second of movement reaches them. The 60 steps of
    // 1/60 s carry the pointer from x = 0.3 to about 0.69 while y swings around the middle.
    explicit RecordedScene(bool trails) {
        screens.set({kScreen}, kScreen);
        deck->showAndBringToFront();
        overlay.laserTrail().isEnabled = trails;
        overlay.catwhirl().isEnabled = trails;
        for (int i = 0; i < 60; ++i) {
            const double t = i / 60.0;
            overlay.showLaser(0.3 + 0.4 * t, 0.5 + 0.2 * std::sin(6 * t), LaserPointerStyle::dot,
                              clock.uptimeNanoseconds());
            queue.advance(1 / 60.0);
        }
    }

    // Declaration order matters: the deck and the overlay are built from the members above them,
    // so those must be initialised first and are destroyed later.
    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    QtTestStageWindowFactory stageWindows;
    testing::FakeSyntheticInput input;
    testing::FakeScreenList screens;
    std::shared_ptr<MacTestPresentationWindow> deck =
        MacTestPresentationWindow::create({stageWindows, input, screens});
    JsonUserDefaults defaults;
    testing::FakeCompositorPresence compositor;
    testing::FakeLaserOverlayWindowFactory overlayWindows;
    SeededRandomSource random{5};
    MacLaserOverlayWindowController overlay{
        OverlayEnvironment{clock, queue, defaults, screens, compositor, overlayWindows, random, {}, {}}};
    QtQaFrameComposer composer;
    // Formatted once per scene, so building the text is not part of the measured time; drawing it
    // is.
    const std::string caption = MacQaFrameRecorder::captionText(65.3, "1.0.1", 50);
};

// The main thread's part of a frame: stage, overlay and caption composed, the pixels copied.
void BM_RecorderFrameMainThread(benchmark::State& state, bool trails) {
    RecordedScene scene(trails);
    for (auto _ : state) {
        // The composed frame is a temporary, so allocating and releasing its pixels is timed along
        // with the drawing.
        benchmark::DoNotOptimize(scene.composer.composeFrame(&scene.overlay, scene.caption));
    }
}
BENCHMARK_CAPTURE(BM_RecorderFrameMainThread, pointer, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecorderFrameMainThread, pointer_trail_cat, true)->Unit(benchmark::kMillisecond);

// The I/O queue's part of the same frame: the JPEG at the recorder's quality, written as a new file.
void BM_RecorderFrameIo(benchmark::State& state) {
    RecordedScene scene(false);
    const std::optional<BgrxImage> image = scene.composer.composeFrame(&scene.overlay, scene.caption);
    testing::TemporaryDirectory temporary;
    const std::shared_ptr<const RecordingFolder> folder =
        RecordingFolder::prepare(temporary.path() + "/frames", {});
    // Both are dereferenced in the loop, so a failed composition or folder ends the benchmark with
    // an error here.
    if (!image || !folder) {
        state.SkipWithError("no frame or folder");
        return;
    }
    std::int64_t index = 0;
    for (auto _ : state) {
        // Passing the frame's own width asks for no reduction in size, so the full-size picture is
        // encoded.
        const std::optional<Bytes> jpeg =
            encodeResizedJPEG(*image, image->width, MacQaFrameRecorder::kJpegQuality);
        // The index advances only after a successful encoding, because the right-hand side is
        // otherwise skipped; each write thus gets a fresh file name.
        benchmark::DoNotOptimize(jpeg && folder->writeFile(recordingFrameFileName(index++), *jpeg));
    }
}
BENCHMARK(BM_RecorderFrameIo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    // The names join function and capture label with a slash, as BENCHMARK_CAPTURE registers them,
    // so renaming either means changing these strings too. A ratio of 1 lets composing take no
    // longer than the I/O work.
    return zovovazi::bench::runOffscreenQtBenchmarksWithRatios(
        argc, argv,
        {{"BM_RecorderFrameMainThread/pointer", "BM_RecorderFrameIo", 1},
         {"BM_RecorderFrameMainThread/pointer_trail_cat", "BM_RecorderFrameIo", 1}});
}
