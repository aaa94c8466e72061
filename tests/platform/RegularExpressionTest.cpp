/*
 * Compiles patterns and checks matching, capture groups and removal. A pattern that does not
 * compile gives an empty optional instead of an exception.
 */
#include "platform/RegularExpression.h"

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

TEST(RegularExpressionTest, FirstMatchGroupsAndRemoval) {
    const std::optional<RegularExpression> counter = RegularExpression::compile(R"((\d+)(?:/(\d+))?)");
    ASSERT_TRUE(counter.has_value());
    using Groups = RegularExpression::Groups;
    EXPECT_EQ(counter->firstMatch("Sl\u00efde 12/30 then 4/5"), (Groups{"12", "30"}));
    // The groups leave out the whole match, and an optional group that took no part is nullopt.
    EXPECT_EQ(counter->firstMatch("page 7 of 9"), (Groups{"7", std::nullopt}));
    EXPECT_EQ(counter->firstMatch("no digits"), std::nullopt);
    EXPECT_EQ(counter->removingMatches("a1/2 b3 c"), "a b c");

    const std::optional<RegularExpression> word = RegularExpression::compile(R"(\bslide\b)", true);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->removingMatches("SLIDE Slides slide\xff"), " Slides \ufffd");
    // A match without capture groups is an empty list, which differs from nullopt for no match.
    EXPECT_EQ(word->firstMatch("Slide"), Groups{});

    EXPECT_FALSE(RegularExpression::compile("(unclosed").has_value());
}

}  // namespace
}  // namespace zovovazi
