#include <benchmark/benchmark.h>

#include "bench/OffscreenQtRatios.h"
#include "qa/MacTestPresentationWindow.h"
#include "qa/qt/QtTestStageWindow.h"
#include "tests/support/FakeScreenList.h"
#include "tests/support/FakeSyntheticInput.h"

namespace zovovazi {
namespace {

constexpr int kWidth = 960;
constexpr double kQuality = 0.72;

// The test presentation in PDF mode a page down, as a QA run shows it, with its Qt window.
struct PdfDeck {
    PdfDeck() {
        deck->setDeckMode(true);
        deck->handleVirtualKey(kKeyCodePageDown, 0);
        deck->setQaBanner("Phase 2 | Scroll");
    }

    QtTestStageWindowFactory windows;
    testing::FakeSyntheticInput input;
    testing::FakeScreenList screens;
    std::shared_ptr<MacTestPresentationWindow> deck =
        MacTestPresentationWindow::create({windows, input, screens});
};

// The JPEG encoding alone, of the same stage drawn once beforehand.
void BM_EncodeReadyStage(benchmark::State& state) {
    PdfDeck pdf;
    QtTestStageWindow window(pdf.deck);
    BgrxImage stage = BgrxImage::ofSize(kWidth, 600);
    window.drawStage(stage, 1, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeResizedJPEG(stage, kWidth, kQuality));
    }
}
BENCHMARK(BM_EncodeReadyStage)->Unit(benchmark::kMillisecond);

// What the state-change hook does on every key and wheel step: draw the stage and encode it.
void BM_CaptureStageJpegInPdfMode(benchmark::State& state) {
    PdfDeck pdf;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pdf.deck->captureStageJPEG(kWidth, kQuality));
    }
}
BENCHMARK(BM_CaptureStageJpegInPdfMode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    return zovovazi::bench::runOffscreenQtBenchmarksWithRatios(
        argc, argv, {{"BM_CaptureStageJpegInPdfMode", "BM_EncodeReadyStage", 3}});
}
