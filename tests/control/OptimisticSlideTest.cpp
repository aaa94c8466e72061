/*
 * Checks that optimisticSlide predicts the slide after a step of delta, keeping the result at one
 * or above and a forward step within the known total.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "control/SlideStepping.h"

namespace zovovazi {
namespace {

TEST(OptimisticSlideTest, OneFurtherWithinOneAndTheKnownTotal) {
    struct Case {
        std::int64_t current;
        std::int64_t total;
        int delta;
        std::int64_t slide;
    };
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // A total of 0 sets no upper limit, so 3 becomes 4, while 11 of 12 stops at 12. Delta 0
    // returns 5 even with a total of 3: a zero step does not clamp to the total.
    for (const Case& c : std::vector<Case>{{3, 0, 1, 4},
                                           {11, 12, 1, 12},
                                           {12, 12, 1, 12},
                                           {15, 12, 1, 12},
                                           {kLargest, 0, 1, kLargest},
                                           {3, 12, -1, 2},
                                           {1, 12, -1, 1},
                                           {0, 0, -1, 1},
                                           {std::numeric_limits<std::int64_t>::min(), 0, -1, 1},
                                           {5, 3, 0, 5}}) {
        EXPECT_EQ(optimisticSlide(c.current, c.total, c.delta), c.slide)
            << c.current << "/" << c.total << " by " << c.delta;
    }
}

}  // namespace
}  // namespace zovovazi
