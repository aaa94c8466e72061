/*
 * Runs scripted sequences of pixel scrolls through an accumulator and compares the whole clicks
 * that each scroll gives back. Every sequence is a test of its own with a fresh accumulator, so a
 * remainder passes from one step to the next but never into another sequence. The order of the
 * steps is therefore part of what is tested.
 */
#include "platform/linux/WheelClickAccumulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace zovovazi {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kCap = WheelClickAccumulator::kMaxClicksPerScroll;

struct Step {
    std::int32_t pixels;
    std::int32_t clicks;
};

struct Sequence {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::vector<Step> steps;

    friend void PrintTo(const Sequence& sequence, std::ostream* out) { *out << sequence.name; }
};

class WheelClickAccumulatorTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(WheelClickAccumulatorTest, ClicksOfEachScroll) {
    WheelClickAccumulator accumulator;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        EXPECT_EQ(accumulator.add(step.pixels), step.clicks)
            << "scroll " << i << " of " << step.pixels << " px";
    }
}

// A click is 120 pixels. After 100, a scroll of -10 drops the 100 and leaves -10; the next 100
// drops that again; then -110 and -10 add up to -120 and click once backwards. At the cap, 119
// carried plus kCap * 120 - 119 is exactly kCap clicks, and the following 119 gives none because
// nothing was left.
INSTANTIATE_TEST_SUITE_P(
    Scrolls, WheelClickAccumulatorTest,
    ::testing::Values(
        Sequence{"SmallScrollsAddUpToOneClick", {{40, 0}, {40, 0}, {40, 1}, {40, 0}}},
        Sequence{"OneClickPerWholeHundredTwentyPixels", {{120, 1}, {239, 1}, {1, 1}, {-120, -1}}},
        Sequence{"RemainderIsCarriedInTheSameDirection", {{-300, -2}, {-59, 0}, {-1, -1}, {-60, 0}}},
        Sequence{"ScrollTheOtherWayDropsTheRemainder", {{100, 0}, {-10, 0}, {100, 0}, {-110, 0}, {-10, -1}}},
        Sequence{"ZeroPixelsClickNotAndKeepTheRemainder", {{0, 0}, {100, 0}, {0, 0}, {20, 1}}},
        Sequence{"ExtremeValuesClickAtMostTheCapAndCarryNothing",
                 {{kMax, kCap}, {119, 0}, {kMin, -kCap}, {-119, 0}, {kMin, -kCap}, {kMax, kCap}}},
        Sequence{"CapAppliesToTheCarriedRemainderToo",
                 {{119, 0}, {kCap * 120 - 119, kCap}, {119, 0}, {kCap * 120 + 50, kCap}, {119, 0}}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; });

}  // namespace
}  // namespace zovovazi
