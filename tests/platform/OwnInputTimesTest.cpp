#include "platform/OwnInputTimes.h"

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

TEST(OwnInputTimesTest, KeepsTheLatestSixteenDistinctTimes) {
    OwnInputTimes times;
    EXPECT_FALSE(times.contains(0));
    times.note(100);
    times.note(100);  // one press seen by a widget and its parent
    for (InputEventTime time = 101; time < 116; ++time) {
        times.note(time);
    }
    EXPECT_TRUE(times.contains(100));
    EXPECT_TRUE(times.contains(115));
    EXPECT_FALSE(times.contains(0));

    times.note(116);
    EXPECT_FALSE(times.contains(100));
    EXPECT_TRUE(times.contains(101));
    EXPECT_TRUE(times.contains(116));
    // The clock wraps around: the largest time is a time like any other.
    times.note(0xffffffff);
    EXPECT_TRUE(times.contains(0xffffffff));
    EXPECT_FALSE(times.contains(101));
}

}  // namespace
}  // namespace zovovazi
