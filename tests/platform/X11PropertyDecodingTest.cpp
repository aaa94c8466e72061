/*
 * Feeds raw property bytes and numbers, with no X server, to the decoders for window class, text
 * and process identifier. Each test walks a table of inputs and expected answers and prints the
 * input of a failing row. Bad text and bad identifiers have to come back as an empty optional,
 * while a short class property still gives a pair with empty strings.
 */
#include "platform/linux/X11PropertyDecoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace zovovazi::x11 {
namespace {

using namespace std::string_view_literals;

TEST(X11PropertyDecodingTest, WmClassSplitsInstanceAndClass) {
    struct Case {
        std::string_view bytes;
        WmClass expected;
    };
    // The sv literals keep the NUL bytes inside the text; a plain C string would end at the first
    // one. Names after the second are dropped, so "one", "two", "three" gives "one" and "two".
    const Case cases[] = {
        {"xterm\0XTerm\0"sv, {"xterm", "XTerm"}},
        {"xterm\0XTerm"sv, {"xterm", "XTerm"}},  // without the last terminator
        {"xterm\0"sv, {"xterm", ""}},
        {"xterm"sv, {"xterm", ""}},
        {""sv, {"", ""}},
        {"\0Viewer\0"sv, {"", "Viewer"}},
        {"one\0two\0three\0"sv, {"one", "two"}},
        {"caf\xe9\0Caf\xe9\0"sv, {"caf\u00e9", "Caf\u00e9"}},  // Latin-1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeWmClass(c.bytes), c.expected) << ::testing::PrintToString(std::string(c.bytes));
    }
}

TEST(X11PropertyDecodingTest, TextIsReadInItsEncodingUpToTheFirstNul) {
    struct Case {
        TextEncoding encoding;
        std::string_view bytes;
        std::optional<std::string> expected;
    };
    // The last literal is in two pieces because a hex escape takes every hex digit after it:
    // "\x9b1" would be a single escape.
    const Case cases[] = {
        {TextEncoding::utf8, "Pr\u00e4sentation \u2013 Folie 3 von 12"sv,
         "Pr\u00e4sentation \u2013 Folie 3 von 12"},
        {TextEncoding::utf8, "Deck\0Other"sv, "Deck"},
        {TextEncoding::utf8, ""sv, ""},
        {TextEncoding::utf8, "Caf\xe9"sv, std::nullopt},       // Latin-1 bytes are not UTF-8
        {TextEncoding::utf8, "\xc0\xaf"sv, std::nullopt},      // overlong form
        {TextEncoding::utf8, "\xed\xa0\x80"sv, std::nullopt},  // surrogate
        {TextEncoding::latin1, "Caf\xe9 \xbd"sv, "Caf\u00e9 \u00bd"},
        {TextEncoding::latin1, "Deck\0Other"sv, "Deck"},
        {TextEncoding::compoundText, "Caf\xe9"sv, "Caf\u00e9"},
        {TextEncoding::compoundText, "\x1b$)A\xc4\xe3"sv, std::nullopt},  // switches to another character set
        {TextEncoding::compoundText,
         "a\x9b"
         "1]b"sv,
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeText(c.encoding, c.bytes), c.expected)
            << ::testing::PrintToString(std::string(c.bytes));
    }
}

TEST(X11PropertyDecodingTest, ProcessIdentifierMustBePositiveAndFitInt32) {
    struct Case {
        std::vector<std::uint32_t> items;
        std::optional<std::int32_t> expected;
    };
    // 0x7fffffff is the largest value an int32 holds; 0x80000000 would turn negative, so it is
    // refused. Items after the first are ignored.
    const Case cases[] = {
        {{}, std::nullopt},
        {{0}, std::nullopt},
        {{4242}, 4242},
        {{4242, 7}, 4242},
        {{0x7fffffff}, 0x7fffffff},
        {{0x80000000}, std::nullopt},
        {{0xffffffff}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeProcessIdentifier(c.items), c.expected) << ::testing::PrintToString(c.items);
    }
}

}  // namespace
}  // namespace zovovazi::x11
