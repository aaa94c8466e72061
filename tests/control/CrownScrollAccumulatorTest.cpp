/*
 * Replays timed sequences of crown packets through the scroll accumulator and checks which packet
 * gives a step. Pixels add up until they reach a threshold; after a step comes a cooldown, then a
 * coasting phase in which more pixels are needed, until a clearly larger packet or a reversal
 * starts a new turn. The smallest packet seen sets what counts as larger, so the outcome depends
 * on the order and timing of the whole sequence.
 */
#include "control/CrownScrollAccumulator.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace zovovazi {
namespace {

// The lower limit has no positive counterpart in 32 bits, so taking its magnitude without
// saturation would overflow.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One crown packet, the seconds since the one before, and the step it should give.
struct Packet {
    double afterSeconds;
    std::int32_t pixels;
    // Empty means no step; 1 is a step forward and -1 a step back.
    std::optional<int> step;
};
using Packets = std::vector<Packet>;

// Takes the first list by value, so the shared sequences below are extended as copies and stay
// unchanged.
Packets concat(Packets first, const Packets& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Four 30 px packets 50 ms apart step forward; the step leaves a minimum of 30.
const Packets kStepWith30 = {{0, 30, {}}, {0.05, 30, {}}, {0.05, 30, {}}, {0.05, 30, 1}};
// The crown's tail within the cooldown after a step: swallowed.
const Packets kTailOf30 = {{0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}};

TEST(CrownAccumulatorTest, PacketSequencesStepWhereTheThresholdsSay) {
    struct Sequence {
        const char* name;
        Packets packets;
    };
    // A step outside coasting needs 95 px: in the 1.65 x 10 case 17 + 77 = 94 gives none, and 1 px
    // more does. While coasting it needs 150: 50 + 50 + 49 = 149 gives none. The zero-pixel case
    // proves its point by time: the 5 px packet comes 0.2 s after the 90, so the sum starts over;
    // had the zero packet moved the time, 90 + 5 would have stepped there. In the reversal case
    // the sum is already -100 at 0.25 s after the step, but only the packet at 0.30 s is past the
    // cooldown.
    const std::vector<Sequence> sequences = {
        {"the tail of a step only lowers the minimum (to 20: a new turn is above 33)",
         concat(kStepWith30, {{0.05, 30, {}},
                              {0.05, 20, {}},
                              {0.1, 30, {}},
                              {0.1, 30, {}},
                              {0.1, 30, {}},
                              {0.1, 34, {}},  // The new turn, not counted.
                              {0.1, 40, {}},
                              {0.1, 40, {}},
                              {0.1, 20, 1}})},
        {"coasting sums packets up to the threshold and steps at 150",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, 1}})},
        {"1.65 x 30 rounds to 50, which is no new turn yet",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 50, {}}, {0.1, 50, {}}, {0.1, 49, {}}, {0.1, 10, 1}})},
        {"a packet above the threshold starts a new turn without counting",
         concat(concat(kStepWith30, kTailOf30), {{0.1, 60, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 40, 1}})},
        {"a packet under 10 px while coasting is ignored and lowers the threshold to 15",
         concat(concat(kStepWith30, kTailOf30),
                {{0.1, 9, {}}, {0.1, 16, {}}, {0.1, 40, {}}, {0.1, 40, {}}, {0.1, 20, 1}})},
        {"the threshold is never below 12",
         concat(concat(kStepWith30, {{0.1, 5, {}}, {0.1, 30, {}}, {0.1, 30, {}}, {0.1, 30, {}}}),
                {{0.1, 12, {}}, {0.1, 13, {}}, {0.1, 80, {}}, {0.1, 2, {}}, {0.1, 1, 1}})},
        {"1.65 x 10 rounds half away from zero to 17",
         {{0, 50, {}},
          {0.05, 40, {}},
          {0.05, 10, 1},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 10, {}},
          {0.1, 17, {}},  // Summed while coasting.
          {0.1, 18, {}},  // A new turn: not counted, and the sum of 17 stays.
          {0.1, 77, {}},
          {0.1, 1, 1}}},
        {"a reversal while coasting ends it; the reversal cooldown is 0.26 s",
         {{0, 50, {}}, {0.05, 50, 1}, {0.05, -20, {}}, {0.1, -40, {}}, {0.1, -40, {}}, {0.05, -5, -1}}},
        {"the same direction waits 0.48 s after a step",
         {{0, 100, 1},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, {}},
          {0.1, 100, 1}}},
        {"a pause of more than 0.14 s starts over", {{0, 60, {}}, {0.2, 60, {}}, {0.13, 60, 1}}},
        {"a packet against the sum starts over", {{0, 50, {}}, {0.05, -50, {}}, {0.05, -50, -1}}},
        {"zero pixels change nothing, not even the packet time",
         {{0, 90, {}}, {0.1, 0, {}}, {0.1, 5, {}}, {0.05, 90, 1}}},
        {"values at the 32-bit limits saturate",
         {{0, kMax, 1},
          {0.05, kMax, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.05, kMin, -1},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, {}},
          {0.1, kMin, -1},
          {0.1, kMax, {}}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A fresh accumulator for each sequence, since the sum, the minimum and the cooldown carry
        // over from packet to packet.
        CrownScrollAccumulator crown;
        // A large starting time, as a real clock gives. Doubles are still finer than a microsecond
        // here, and the gaps in the sequences keep clear of the time limits, so rounding cannot
        // tip a case.
        double now = 1.7e9;
        for (std::size_t i = 0; i < sequence.packets.size(); ++i) {
            const Packet& packet = sequence.packets[i];
            now += packet.afterSeconds;
            // Checks every packet, not just the last, so a step that comes too early fails at its
            // own index.
            EXPECT_EQ(crown.consume(packet.pixels, now), packet.step)
                << "packet " << i << " of " << packet.pixels << " px";
        }
    }
}

}  // namespace
}  // namespace zovovazi
