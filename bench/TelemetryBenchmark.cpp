#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BaselineRatio.h"
#include "qa/MacDebugTelemetry.h"
#include "tests/support/FakeProcessUsage.h"

namespace zovovazi {
namespace {

using testing::FakeProcessUsage;

constexpr std::size_t kFull = MacDebugTelemetry::FrameRing::kCapacity;

// A clock that costs nothing to read, so that the benchmark measures the telemetry's own work.
class SteadyClock final : public Clock {
  public:
    double now() const override { return 0; }
    double absoluteTime() const override { return 0; }
    double uptime() const override { return static_cast<double>(ns) / 1e9; }
    std::uint64_t uptimeNanoseconds() const override { return ns; }
    std::uint64_t ns = 1'000'000'000;
};

// A telemetry whose window and one current phase hold full rings of varied values, like a long session.
struct FullTelemetry {
    FullTelemetry() {
        telemetry.setCurrentPhase("steady");
        std::mt19937 random(42);
        std::uniform_int_distribution<std::uint64_t> gapNs(1'000'000, 100'000'000);
        std::uniform_real_distribution<double> renderMs(0.05, 4);
        for (std::size_t i = 0; i < kFull; ++i) {
            clock.ns += gapNs(random);
            const std::uint64_t arrival = telemetry.recordUdpLaserPacket();
            clock.ns += 500'000;
            telemetry.recordCursorFrameRendered(arrival, renderMs(random));
        }
        // One more packet, so that the gap ring is full as well.
        clock.ns += 10'000'000;
        telemetry.recordUdpLaserPacket();
    }

    SteadyClock clock;
    FakeProcessUsage usage;
    MacDebugTelemetry telemetry{clock, usage};
};

// What one laser move costs at the least: one uncontended lock and a few stores.
void BM_MutexWithThreeStores(benchmark::State& state) {
    std::mutex mutex;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    double c = 0;
    for (auto _ : state) {
        mutex.lock();
        ++a;
        b = a;
        c += 0.5;
        mutex.unlock();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_MutexWithThreeStores);

// One laser packet and its frame, in the window and the phase, once every ring is full.
void BM_PacketAndFrameIntoFullRings(benchmark::State& state) {
    FullTelemetry full;
    const std::size_t allocationsBefore = bench::allocationCount();
    for (auto _ : state) {
        full.telemetry.recordCursorFrameRendered(full.telemetry.recordUdpLaserPacket(), 0.5);
    }
    state.counters["allocationsPerMove"] = static_cast<double>(bench::allocationCount() - allocationsBefore) /
                                           static_cast<double>(state.iterations());
}
BENCHMARK(BM_PacketAndFrameIntoFullRings);

std::vector<double> randomValues() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0, 100);
    std::vector<double> values(kFull);
    std::ranges::generate(values, [&] { return value(random); });
    return values;
}

// What a snapshot must do at the least: sort one series.
void BM_SortOneFullSeries(benchmark::State& state) {
    const std::vector<double> values = randomValues();
    std::vector<double> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = values;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortOneFullSeries)->Unit(benchmark::kMillisecond);

// A snapshot of full rings in the window and one phase: six series to sort.
void BM_SnapshotOfFullRingsWithOnePhase(benchmark::State& state) {
    FullTelemetry full;
    for (auto _ : state) {
        benchmark::DoNotOptimize(full.telemetry.snapshotDictionary(false, std::nullopt));
    }
}
BENCHMARK(BM_SnapshotOfFullRingsWithOnePhase)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    return zovovazi::bench::runBenchmarksWithRatios(
        argc, argv,
        {{"BM_PacketAndFrameIntoFullRings", "BM_MutexWithThreeStores", 3},
         {"BM_SnapshotOfFullRingsWithOnePhase", "BM_SortOneFullSeries", 8}});
}
