// A captured 1920 x 1080 slide through the capture's frame path (the stream's scaling to its size, then the
// two encodes of the capture object) against the least that any such path must do: the same scalings and
// encodes straight on libyuv and TurboJPEG with every buffer reused. Prints the ratio; the goal is 1.3.
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>


#include "bench/BaselineRatio.h"
#include "control/MacContinuousScreenCapture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualWorkQueues.h"

namespace zovovazi {
namespace {

// All three sizes are 16:9, so no scaling changes the picture's shape: the first halves each side,
// the second divides it by 1.875 (960 to 512).
constexpr int kDisplayWidth = 1920;
constexpr int kDisplayHeight = 1080;
constexpr int kStreamWidth = 960;
constexpr int kStreamHeight = 540;
constexpr int kSmallWidth = 512;
constexpr int kSmallHeight = 288;

// The colour is 0xRRGGBB and is stored as blue, green, red: 0x1F3A68 becomes 68, 3A, 1F. A pixel's
// fourth byte stays as it was. Nothing clips the rectangle, so the caller must keep it inside the
// image.
void fill(BgrxImage& image, int x0, int y0, int width, int height, std::uint32_t color) {
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x) * 4;
            p[0] = color & 0xFF;
            p[1] = (color >> 8) & 0xFF;
            p[2] = (color >> 16) & 0xFF;
        }
    }
}

// A white slide with a title band, lines of "text" and a picture with a gradient.
BgrxImage slideLikeFrame() {
    BgrxImage frame = BgrxImage::ofSize(kDisplayWidth, kDisplayHeight);
    fill(frame, 0, 0, kDisplayWidth, kDisplayHeight, 0xFFFFFF);
    fill(frame, 0, 0, kDisplayWidth, 160, 0x1F3A68);
    for (int line = 0; line < 14; ++line) {
        for (int word = 0; word < 12; ++word) {
            // Widths run from 20 to 59 pixels at a pitch of 70, so words never touch; the last one
            // ends at x = 949 at most, left of the picture at 1100.
            fill(frame, 120 + word * 70, 240 + line * 52, 20 + (line * 7 + word * 13) % 40, 22, 0x202020);
        }
    }
    for (int y = 260; y < 900; ++y) {
        for (int x = 1100; x < 1780; ++x) {
            // Red grows to the right and green downwards, each from 0 to 254, over a fixed blue.
            // The product comes before the division because (x - 1100) / 680 alone would be 0 in
            // whole numbers.
            fill(frame, x, y, 1, 1, static_cast<std::uint32_t>(((x - 1100) * 255 / 680) << 16 | ((y - 260) * 255 / 640) << 8 | 0x60));
        }
    }
    return frame;
}

// Drawn on the first call and then kept, so both benchmarks scale the same pixels.
const BgrxImage& frame() {
    static const BgrxImage image = slideLikeFrame();
    return image;
}

void BM_CapturePath(benchmark::State& state) {
    testing::FakeClock clock;
    testing::ManualWorkQueues workQueues(clock);
    const auto capture = std::make_shared<MacContinuousScreenCapture>(workQueues, clock, &encodeResizedJPEG);
    std::size_t bytes = 0;
    capture->onEncodedFrames = [&](Bytes preview, Bytes small, std::uint64_t) { bytes = preview.size() + small.size(); };
    RecyclingScaler scaler;
    for (auto _ : state) {
        capture->encodeAndDeliver(*scaler.scale(frame(), kStreamWidth, kStreamHeight), 1);
        benchmark::DoNotOptimize(bytes);
    }
    // The size from one iteration, not a sum over all; the other benchmark fills the same counter,
    // so the two outputs can be compared.
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond);

void BM_MinimalLoop(benchmark::State& state) {
    tjhandle compressor = tjInitCompress();
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(kStreamWidth) * kStreamHeight * 4);
    std::vector<std::uint8_t> small(static_cast<std::size_t>(kSmallWidth) * kSmallHeight * 4);
    // Worst-case size for the larger of the two JPEGs, so one buffer serves both encodes.
    std::vector<unsigned char> output(tjBufSize(kStreamWidth, kStreamHeight, TJSAMP_420));
    std::size_t bytes = 0;
    for (auto _ : state) {
        libyuv::ARGBScale(frame().pixels.data(), frame().bytesPerRow, kDisplayWidth, kDisplayHeight, stream.data(),
                          kStreamWidth * 4, kStreamWidth, kStreamHeight, libyuv::kFilterBox);
        unsigned char* out = output.data();
        unsigned long size = output.size();
        tjCompress2(compressor, stream.data(), kStreamWidth, kStreamWidth * 4, kStreamHeight, TJPF_BGRX, &out, &size,
                    TJSAMP_420, 68, TJFLAG_NOREALLOC);
        bytes = size;
        // Scaled from the 960 x 540 picture rather than the full frame, which leaves a quarter of
        // the pixels to read.
        libyuv::ARGBScale(stream.data(), kStreamWidth * 4, kStreamWidth, kStreamHeight, small.data(), kSmallWidth * 4,
                          kSmallWidth, kSmallHeight, libyuv::kFilterBox);
        // The first encode replaced the capacity in size with its JPEG's length, so the capacity
        // is set again. The second JPEG overwrites the first, of which only the length is kept.
        size = output.size();
        tjCompress2(compressor, small.data(), kSmallWidth, kSmallWidth * 4, kSmallHeight, TJPF_BGRX, &out, &size,
                    TJSAMP_420, 50, TJFLAG_NOREALLOC);
        bytes += size;
        benchmark::DoNotOptimize(bytes);
    }
    tjDestroy(compressor);
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    return zovovazi::bench::runBenchmarksWithRatios(argc, argv, {{"BM_CapturePath", "BM_MinimalLoop", 1.3}});
}
