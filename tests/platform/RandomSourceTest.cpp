/*
 * Checks how the helpers turn a draw from 0 to 1 into a number, a coin toss or an index, using
 * scripted draws, and then checks that the seeded source is repeatable.
 */
#include <gtest/gtest.h>

#include "platform/RandomSource.h"
#include "tests/support/ScriptedRandomSource.h"

namespace zovovazi {
namespace {

TEST(RandomSourceTest, HelpersMapTheUnitDrawIntoTheirRanges) {
    struct Case {
        double draw;
        double uniformTwoToSix;
        bool coin;
        std::size_t indexBelowNine;
    };
    const Case cases[] = {
        {0.0, 2.0, true, 0},
        {0.4999, 3.9996, true, 4},
        {0.5, 4.0, false, 4},
        {1.0, 6.0, false, 8},  // the top of the range stays below the count
    };
    for (const Case& c : cases) {
        // Holds the same draw three times, so each helper sees the same value. For 0.4999 the
        // range gives 2 + 0.4999 * 4 = 3.9996 and the index is 4.4991 rounded down to 4.
        testing::ScriptedRandomSource random({c.draw, c.draw, c.draw});
        EXPECT_NEAR(random.uniform(2.0, 6.0), c.uniformTwoToSix, 1e-9) << c.draw;
        EXPECT_EQ(random.coin(), c.coin) << c.draw;
        EXPECT_EQ(random.index(9), c.indexBelowNine) << c.draw;
    }
    testing::ScriptedRandomSource random({0.7});
    // An empty range gives 0, which callers must not use as an index.
    EXPECT_EQ(random.index(0), 0u);
}

TEST(RandomSourceTest, SeededSourceRepeatsForTheSameSeedAndStaysInTheUnitRange) {
    SeededRandomSource first(42);
    SeededRandomSource second(42);
    for (int i = 0; i < 1000; ++i) {
        const double value = first.nextUnit();
        EXPECT_EQ(value, second.nextUnit());
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

}  // namespace
}  // namespace zovovazi
