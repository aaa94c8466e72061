#include <benchmark/benchmark.h>

#include "tests/support/ReceiverHarness.h"

namespace zovovazi {
namespace {

constexpr const char* kPhoneChannel = "ip:127.0.0.2";

// A receiver on fakes with one admitted phone, the sender of the commands.
struct DispatchFixture {
    DispatchFixture() {
        receiver.udp.activeUDPClientEndpoints["127.0.0.2"] = sockaddr_in{};
        receiver.seedChannelIfNeeded(kPhoneChannel);
    }

    // What the fakes recorded, and the re-polls that slide steps left on the queue, go outside the timing.
    void settle(benchmark::State& state) {
        state.PauseTiming();
        h.queue.advance(0.2);
        h.input.calls.clear();
        h.log.clear();
        state.ResumeTiming();
    }

    testing::ReceiverHarness h;
    MacBluetoothReceiver& receiver = h.start();
};

constexpr int kSettleEvery = 1024;

// One move of a pointer that already shows: the laser hot path.
void BM_DispatchLaserMove(benchmark::State& state) {
    DispatchFixture fixture;
    fixture.receiver.handleIncomingWatchPacket("LASER:0.5:0.5", kPhoneChannel);
    const std::string moves[] = {"LASER:0.25:0.75", "LASER:0.75:0.25:SPOT"};
    int step = 0;
    for (auto _ : state) {
        fixture.receiver.handleIncomingWatchPacket(moves[step++ & 1], kPhoneChannel);
        if (step % kSettleEvery == 0) {
            fixture.settle(state);
        }
    }
    benchmark::DoNotOptimize(fixture.receiver.laserOverlay().state().normalizedPoint);
}
BENCHMARK(BM_DispatchLaserMove);

// One "NEXT": poll, guard, key and the scheduling of the re-poll, which itself runs outside the timing.
void BM_DispatchNext(benchmark::State& state) {
    DispatchFixture fixture;
    int step = 0;
    for (auto _ : state) {
        fixture.receiver.handleIncomingWatchPacket("NEXT", kPhoneChannel);
        if (++step % kSettleEvery == 0) {
            fixture.settle(state);
        }
    }
}
BENCHMARK(BM_DispatchNext);

}  // namespace
}  // namespace zovovazi
