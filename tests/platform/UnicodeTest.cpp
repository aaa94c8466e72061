/*
 * Checks UTF-8 validation, trimming, splitting, counting, truncation, normalization and case
 * mapping against tables of short texts. Trimming goes by code points, while splitting, counting
 * and the prefix functions go by whole characters, meaning grapheme clusters. Decoding refuses
 * ill-formed input, whereas the text functions repair it with U+FFFD, as the last test shows. Two
 * emoji sequences made of several code points serve as characters that must not be cut.
 */
#include "platform/Unicode.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zovovazi::unicode {
namespace {

// U+1F468 U+200D U+1F469 U+200D U+1F467, one character of 18 bytes.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// Regional indicators D and E, one character of 8 bytes.
const std::string kFlag = "\U0001F1E9\U0001F1EA";

// Validation and decoding have to agree on each case. Accepted bytes come back unchanged, so a
// byte order mark is kept, as is a zero byte in the middle; that case passes its length of 3
// because the literal would otherwise end at the zero.
TEST(UnicodeTest, DecodeAcceptsWellFormedAndRejectsIllFormedUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii", true},
        {std::string("a\0b", 3), true},
        {"\u00E9\u20AC" + kFamily, true},
        {"\xEF\xBB\xBF", true},       // byte order mark
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\x80", false},          // overlong U+0000
        {"\xC1\xBF", false},          // overlong U+007F
        {"\xE0\x80\x80", false},      // overlong three-byte form
        {"\xF0\x80\x80\x80", false},  // overlong four-byte form
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},  // truncated at the end
        {"ab\xE2\x82", false},
        {"\xE2\x82"
         "a",
         false},          // truncated before another character
        {"\x80", false},  // lone continuation byte
        {"a\xBF"
         "b",
         false},
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
        const std::optional<std::string> decoded = decodeUtf8(c.bytes);
        if (c.valid) {
            EXPECT_EQ(decoded, c.bytes);
        } else {
            EXPECT_FALSE(decoded.has_value());
        }
    }
}

// The two functions differ in their sets: the first also removes line breaks and Unicode spaces,
// the second takes off only spaces and tabs. For " \t\r\n" the first leaves nothing and the second
// leaves "\r\n". Trimming stops at the first code point outside the set, so a leading 0x1C
// protects the space behind it.
TEST(UnicodeTest, TrimsWhiteSpaceCodePointsAtBothEnds) {
    struct Case {
        std::string text;
        std::string whitespaceTrimmed;
        std::string spacesAndTabsTrimmed;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t\r\n", "", "\r\n"},
        {"\u00A0\u2028a\u00A0b\u2029\u00A0", "a\u00A0b", "\u00A0\u2028a\u00A0b\u2029\u00A0"},
        {"\u0085\u3000 x\u2028y \u000B\u000C", "x\u2028y", "\u0085\u3000 x\u2028y \u000B\u000C"},
        {" \t\u00A0a b\u00A0\t ", "a b", "\u00A0a b\u00A0"},
        // Plain ASCII: the separators 0x1C to 0x1F are no white space, vertical tab and form feed are.
        {"\tNEXT\r\n", "NEXT", "NEXT\r\n"},
        {"\x1c NEXT\v\f\x1f", "\x1c NEXT\v\f\x1f", "\x1c NEXT\v\f\x1f"},
        {" \v LASER:0.5:0.5\f", "LASER:0.5:0.5", "\v LASER:0.5:0.5\f"},
        // Not white space: zero width space and the word joiner.
        {"\u200Bx\u2060", "\u200Bx\u2060", "\u200Bx\u2060"},
        // Trimming works on code points, so a combining mark after a trimmed space stays.
        {" \u0301x\t", "\u0301x", "\u0301x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.whitespaceTrimmed);
        EXPECT_EQ(trimSpacesAndTabs(c.text), c.spacesAndTabsTrimmed);
    }
}

// A limit of 0 means no limit; otherwise the last field takes the unsplit rest, as
// "name:with:colons" does with a limit of 3. Without empty fields, "::a::b" with a limit of 2
// skips two separators, takes "a" and its separator, and leaves ":b". With a limit of 1 the whole
// text is the rest, so ":" comes back as it is.
TEST(UnicodeTest, SplitsAtWholeSeparatorCharacters) {
    struct Case {
        std::string text;
        std::string separator;
        std::size_t maxFields;
        bool keepEmpty;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"HELLO:id:name:with:colons", ":", 3, true, {"HELLO", "id", "name:with:colons"}},
        {"a::b", ":", 3, true, {"a", "", "b"}},
        {"a::b", ":", 0, false, {"a", "b"}},
        {":a::b:", ":", 0, true, {"", "a", "", "b", ""}},
        {":a::b:", ":", 0, false, {"a", "b"}},
        // Skipped empty fields do not count toward the limit; the rest keeps its leading separator.
        {"::a::b", ":", 2, false, {"a", ":b"}},
        {"a:b:", ":", 2, true, {"a", "b:"}},
        {"a:b", ":", 1, true, {"a:b"}},
        {"", ":", 0, true, {""}},
        {"", ":", 0, false, {}},
        {":", ":", 1, false, {":"}},
        {"::", ":", 0, false, {}},
        {"x|y||z", "|", 0, false, {"x", "y", "z"}},
        // A separator followed by a combining mark is another character.
        {"a:\u0301b:c", ":", 0, true, {"a:\u0301b", "c"}},
        // Characters match by canonical equivalence.
        {"xe\u0301y", "\u00E9", 0, true, {"x", "y"}},
        {"a" + kFamily + "b", "\U0001F468", 0, true, {"a" + kFamily + "b"}},
        {"a" + kFamily + "b", kFamily, 0, true, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // Names all the inputs, since several cases share a text and differ in the limit or the
        // flag alone.
        SCOPED_TRACE(testing::PrintToString(c.text) + " at " + testing::PrintToString(c.separator) + " max " +
                     std::to_string(c.maxFields) + (c.keepEmpty ? " keeping empty" : ""));
        EXPECT_EQ(splitCharacters(c.text, c.separator, c.maxFields, c.keepEmpty), c.expected);
    }
}

// A character may span several code points: the family with "ab" counts as 3, two flags in a row
// pair up as 2, and a carriage return with its line feed is 1. A prefix longer than the text gives
// the whole text, and a length of 0 gives an empty one.
TEST(UnicodeTest, CountsAndTakesGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t prefixLength;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"", 0, 3, ""},
        {"abc", 3, 0, ""},
        {"abc", 3, 2, "ab"},
        {"abc", 3, 10, "abc"},
        {kFamily + "ab", 3, 2, kFamily + "a"},
        {"e\u0301e\u0301", 2, 1, "e\u0301"},
        {kFlag + kFlag, 2, 1, kFlag},
        {"\r\nx", 2, 1, "\r\n"},
        {"\u1112\u1161\u11ABx", 2, 1, "\u1112\u1161\u11AB"},  // conjoining jamo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(characterCount(c.text), c.count);
        EXPECT_EQ(characterPrefix(c.text, c.prefixLength), c.prefix);
    }
}

// The budget is in bytes, but the cut falls between characters. "a" and the 18-byte family need 19
// bytes, so a budget of 18 leaves "a". So does a budget of 5, although the first code point of the
// family would still fit. When even the first character is too long, the result is empty.
TEST(UnicodeTest, Utf8PrefixKeepsOnlyWholeCharactersWithinBudget) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abc", 0, ""},
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"a" + kFamily + "b", 19, "a" + kFamily},
        {"a" + kFamily + "b", 18, "a"},
        {"a" + kFamily + "b", 5, "a"},
        {"e\u0301x", 3, "e\u0301"},
        {"e\u0301x", 2, ""},
        {"a\u00E9b", 3, "a\u00E9"},
        {"a\u00E9b", 2, "a"},
        {kFlag + "x", 8, kFlag},
        {kFlag + "x", 7, ""},
        {"ab\U0001F600", 5, "ab"},
        {"ab\U0001F600", 6, "ab\U0001F600"},
        {"\r\nx", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " within " + std::to_string(c.maxBytes));
        EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.expected);
    }
}

// Composed and decomposed spellings end up as the same bytes, so normalized texts can be compared
// directly. Text that is already composed stays as it is, and marks without a composed form are
// still put into canonical order.
TEST(UnicodeTest, NormalizesToNFC) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"e\u0301", "\u00E9"},
        {"\u00E9", "\u00E9"},
        {"\u212B", "\u00C5"},                // angstrom sign
        {"\u1112\u1161\u11AB", "\uD55C"},    // conjoining jamo
        {"q\u0307\u0323", "q\u0323\u0307"},  // marks reordered, nothing to compose
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(normalizeNFC(c.text), c.expected);
    }
}

TEST(UnicodeTest, MapsCaseIndependentlyOfLocale) {
    struct Case {
        std::string text;
        std::string upper;
        std::string lower;
    };
    const std::vector<Case> cases = {
        {"stra\u00DFe", "STRASSE", "stra\u00DFe"},
        {"\uFB01x", "FIX", "\uFB01x"},
        {"i\u0130", "I\u0130", "ii\u0307"},  // no Turkish dotted and dotless i rules
        {"\u039F\u0394\u039F\u03A3", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
        {"Abc 1", "ABC 1", "abc 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(uppercased(c.text), c.upper);
        EXPECT_EQ(lowercased(c.text), c.lower);
    }
}

TEST(UnicodeTest, TextFunctionsReplaceIllFormedSequences) {
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the \xFF escape.
    const std::string illFormed =
        " a\xFF"
        "b\xE2\x82";
    EXPECT_EQ(trimWhitespaceAndNewlines(illFormed), "a\uFFFDb\uFFFD");
    EXPECT_EQ(trimSpacesAndTabs(illFormed), "a\uFFFDb\uFFFD");
    // The five characters are the space, "a", a replacement, "b" and another replacement. The
    // truncated pair at the end counts as one.
    EXPECT_EQ(characterCount(illFormed), 5u);
    EXPECT_EQ(characterPrefix(illFormed, 3), " a\uFFFD");
    // The budget applies to the repaired text: the space and "a" take 2 bytes, and the 3 bytes of
    // U+FFFD would make 5.
    EXPECT_EQ(utf8Prefix(illFormed, 4), " a");
    // A truncated but valid start gives one replacement, while the bytes of an encoded surrogate
    // are replaced one by one, three in all.
    EXPECT_EQ(splitCharacters("\xC0:\xED\xA0\x80", ":", 0, true),
              (std::vector<std::string>{"\uFFFD", "\uFFFD\uFFFD\uFFFD"}));
    // The replacement stands between the letter and the accent, so the two do not compose.
    EXPECT_EQ(normalizeNFC("e\x80\u0301"), "e\uFFFD\u0301");
    EXPECT_EQ(uppercased("\xF4\x90\x80\x80x"), "\uFFFD\uFFFD\uFFFD\uFFFDX");
}

}  // namespace
}  // namespace zovovazi::unicode
