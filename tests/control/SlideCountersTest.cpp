/*
 * Checks three parsers that turn window titles and script replies into slide data. One reads a
 * counter such as "Slide 3 of 12" from a title, one removes counters so that the rest can identify
 * the deck, and one splits a script's reply into slide, total, deck name and notes. The tests walk
 * tables of inputs, where an empty optional stands for text that gives no usable numbers.
 */
#include "control/SlideCounters.h"

#include <gtest/gtest.h>

#include "control/SlideScripts.h"

namespace zovovazi {
namespace {

TEST(SlideCountersTest, CounterFormsInOrderWithTheRangeRule) {
    struct Case {
        const char* text;
        std::optional<SlideCounter> expected;
    };
    // The flag is true for slide counters and for bare counters in brackets, false for page
    // counters. Opening and closing brackets need not match, and leading zeros are dropped: 00003
    // of 00012 reads as 3 of 12.
    const Case cases[] = {
        {"Deck \u2013 Slide 3 of 12", SlideCounter{3, 12, true}},
        {"SLIDE 5/5", SlideCounter{5, 5, true}},
        {"Report.pdf - page 2/9", SlideCounter{2, 9, false}},
        {"Intro (4 of 10 slides)", SlideCounter{4, 10, true}},
        {"1 of 1 slide", SlideCounter{1, 1, true}},
        {"(4/10)", SlideCounter{4, 10, true}},
        {"Q3 Review [2/15] - Google Chrome", SlideCounter{2, 15, true}},
        {"[ 7 / 9 )", SlideCounter{7, 9, true}},
        {"Slide 00003 of 00012", SlideCounter{3, 12, true}},
        {"Slide 500 of 500", SlideCounter{500, 500, true}},
        // A slide counter goes before a page counter wherever it stands.
        {"Page 2 of 9 - Slide 3 of 12", SlideCounter{3, 12, true}},
        // Rejected: current above total, zero, total above 500.
        {"Page 3 of 2", std::nullopt},
        {"Slide 0 of 5", std::nullopt},
        {"Slide 7 of 600", std::nullopt},
        // Only the first match of a form counts; a later form may still answer.
        {"Slide 0 of 5, Slide 2 of 5", std::nullopt},
        {"Slide 9 of 5 (2/5)", SlideCounter{2, 5, true}},
        // Digits of other scripts match the pattern but are no decimal integer.
        {"Slide \u0663 of \u0661\u0662", std::nullopt},
        {"Slide \uff13 of \uff11\uff12", std::nullopt},
        // Runs of digits too long for an integer.
        {"Slide 99999999999999999999 of 5", std::nullopt},
        {"Slide 3 of 99999999999999999999999999", std::nullopt},
        // Word boundaries.
        {"Myslide 3 of 12", std::nullopt},
        {"Slides 3 of 12", std::nullopt},
        {"", std::nullopt},
        {"Quarterly numbers", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSlideOrPageString(c.text), c.expected) << c.text;
    }
}

TEST(SlideCountersTest, IdentityIsTheLowerCasedTitleWithoutCounters) {
    struct Case {
        const char* title;
        const char* identity;
    };
    // "Slide 3 of 12" and "slide 4/12" both leave "deck -", so moving through a deck keeps its
    // identity. White space is trimmed at the ends but not inside: cutting a counter from the
    // middle leaves its two surrounding spaces side by side.
    const Case cases[] = {
        {"Q3 Review [2/15] - Google Chrome", "q3 review  - google chrome"},
        {"Deck - Slide 3 of 12", "deck -"},
        {"Deck - slide 4/12", "deck -"},
        {"\u00c4rger \u2013 Page 2 of 9 \u2013 Viewer", "\u00e4rger \u2013  \u2013 viewer"},
        {"3 of 20 slides Intro", "intro"},
        // Counters outside the accepted range are stripped all the same.
        {"Slide 7 of 600 Plan", "plan"},
        {"  Plain Title \n", "plain title"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeDeckWindowIdentity(c.title), c.identity) << c.title;
    }
}

TEST(SlideCountersTest, ScriptReplyFields) {
    struct Case {
        const char* reply;
        std::optional<SlideProbeResult> expected;
    };
    // The reply holds slide, total, name and notes, but the expected result lists the notes before
    // the name. The slide is clamped into 1 to total, so 15 of 12 gives 12 and -2 gives 1, while a
    // total of 0 rejects the reply. Separators after the third stay in the notes, and a missing
    // name or missing notes read as empty.
    const Case cases[] = {
        {"3|||12|||Quarterly|||Speaker text", SlideProbeResult{3, 12, "Speaker text", "Quarterly"}},
        {"15|||12|||x|||", SlideProbeResult{12, 12, "", "x"}},
        {"0|||4", SlideProbeResult{1, 4, "", ""}},
        {"-2|||4|||", SlideProbeResult{1, 4, "", ""}},
        {"2|||4||| Deck \n|||\n Notes with ||| bars ", SlideProbeResult{2, 4, "Notes with", "Deck"}},
        {"abc|||4", std::nullopt},
        {"|||4", std::nullopt},
        {"3|||", std::nullopt},
        {"3|||0|||Deck|||", std::nullopt},
        {" 3|||4", std::nullopt},
        {"3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSlideScriptReply(c.reply), c.expected) << c.reply;
    }
}

}  // namespace
}  // namespace zovovazi
