/*
 * Checks the two steps behind a slide key: watchedSlideKeyMove turns a key code into a move, and
 * optimisticSlide turns a move, the current slide and the total into the expected slide number.
 */
#include <gtest/gtest.h>

#include <optional>

#include "control/WatchedSlideKeys.h"

namespace zovovazi {
namespace {

TEST(WatchedSlideKeysTest, EachSlideKeyMovesTheSlideItsWayAndOtherKeysAreNotWatched) {
    struct Case {
        VirtualKeyCode key;
        std::optional<SlideKeyMove> move;
    };
    // stay and nullopt are different answers: 53 is a watched key that leaves the slide where it
    // is, while 0 is not watched at all.
    const Case cases[] = {
        {124, SlideKeyMove::next},
        {125, SlideKeyMove::next},
        {49, SlideKeyMove::next},
        {121, SlideKeyMove::next},
        {36, SlideKeyMove::next},
        {45, SlideKeyMove::next},
        {123, SlideKeyMove::previous},
        {126, SlideKeyMove::previous},
        {116, SlideKeyMove::previous},
        {51, SlideKeyMove::previous},
        {35, SlideKeyMove::previous},
        {115, SlideKeyMove::first},
        {119, SlideKeyMove::last},
        {53, SlideKeyMove::stay},
        {0, std::nullopt},
        {11, std::nullopt},
        {76, std::nullopt},
        {117, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(watchedSlideKeyMove(c.key), c.move) << c.key;
    }
}

TEST(WatchedSlideKeysTest, OptimisticSlideOfEachMove) {
    struct Case {
        SlideKeyMove move;
        std::int64_t current;
        std::int64_t total;
        std::int64_t slide;
    };
    // A total of 0 sets no upper limit: next goes from 3 to 4, and last has no target, so it stays
    // at 7. With a total of 12, next stops at 12, and previous does not go below 1.
    const Case cases[] = {
        {SlideKeyMove::next, 3, 0, 4},      {SlideKeyMove::next, 11, 12, 12},
        {SlideKeyMove::next, 12, 12, 12},   {SlideKeyMove::previous, 3, 0, 2},
        {SlideKeyMove::previous, 1, 12, 1}, {SlideKeyMove::first, 7, 12, 1},
        {SlideKeyMove::last, 7, 12, 12},    {SlideKeyMove::last, 7, 0, 7},
        {SlideKeyMove::stay, 7, 12, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optimisticSlide(c.move, c.current, c.total), c.slide)
            << static_cast<int>(c.move) << " from " << c.current << "/" << c.total;
    }
}

}  // namespace
}  // namespace zovovazi
