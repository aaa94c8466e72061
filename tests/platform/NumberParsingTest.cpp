/*
 * Runs tables of texts through the integer and floating-point parsers and compares each result
 * with an optional, where an empty one means the text is refused. The integer tests share one list
 * of malformed texts and add the limits of their own width. The tests for doubles also cover the
 * sign of zero, NaN, overflow and underflow, and then the stricter parser that accepts finite
 * results alone.
 */
#include "platform/NumberParsing.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zovovazi::numbers {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Texts that are no integer of any size.
const std::vector<std::string> kNotIntegers = {
    "",      "+",     "-",   "+-5", "-+5", "--5",    "++5", " 5", "5 ", "\t5", "5\n", "0x10", "\uFF11\uFF12",
    "1_000", "1,000", "1.0", "1e3", "5a",  "\u0665",
};

// The limits come in pairs one apart: 2147483647 parses and 2147483648 does not, -2147483648
// parses and -2147483649 does not. Leading zeros carry no weight, so a text of 22 digits can still
// be in range, and the length of a text must not be used to detect overflow.
TEST(NumberParsingTest, ParsesInt32WithinRange) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    std::vector<Case> cases = {
        {"0", 0},
        {"-0", 0},
        {"+0", 0},
        {"007", 7},
        {"-42", -42},
        {"+42", 42},
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"0000000000002147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // The shared malformed texts join the table, so both integer widths refuse the same syntax.
    for (const std::string& text : kNotIntegers) {
        cases.push_back({text, std::nullopt});
    }
    for (const Case& c : cases) {
        // PrintToString quotes and escapes the text, which keeps an empty string, a tab or a
        // trailing newline visible in a failure message.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parseInt32(c.text), c.expected);
    }
}

// The minimum has a magnitude one larger than the maximum, so parsing 9223372036854775808 as a
// positive value and negating it afterwards would fail. The text 18446744073709551616 is 2 to the
// power of 64, which wraps to 0 in a 64-bit accumulator that has no overflow check.
TEST(NumberParsingTest, ParsesInt64WithinRange) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    std::vector<Case> cases = {
        {"0", 0},
        {"2147483648", 2147483648LL},
        {"-2147483649", -2147483649LL},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-00000000000000000000009223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const std::string& text : kNotIntegers) {
        cases.push_back({text, std::nullopt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parseInt64(c.text), c.expected);
    }
}

// A digit is needed on at least one side of the point and after an exponent mark, so ".5" and "5."
// parse while "." and "1e" do not. Digits and exponent have to be weighed together before the
// range is judged: ".001e310" has an exponent beyond the range of a double, yet its value is
// 1e307. Out-of-range values are still results here, not refusals.
TEST(NumberParsingTest, ParsesDecimalDoubles) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"007", 7.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"-2.5E-3", -0.0025},
        {"+1", 1.0},
        {"-0", -0.0},
        {"0e99999", 0.0},
        {".001e310", 1e307},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"nan", kNaN},
        {"-NaN", kNaN},
        {"inf", kInf},
        {"+INF", kInf},
        {"-Infinity", -kInf},
        // Magnitudes out of range overflow to infinity and underflow to zero, keeping the sign.
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"1.7976931348623159e308", kInf},
        {"1e99999999999999999999999", kInf},
        {"1e-999", 0.0},
        {"-1e-999", -0.0},
        {"0.000000000000000000001e-310", 0.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"e5", std::nullopt},
        {".e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e2.5", std::nullopt},
        {"0x1p3", std::nullopt},
        {"0x10", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1_000", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1f", std::nullopt},
        {"in", std::nullopt},
        {"infin", std::nullopt},
        {"infinityy", std::nullopt},
        {"nan(1)", std::nullopt},
        {"\uFF11", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const std::optional<double> parsed = parseDouble(c.text);
        // Stops the test on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!c.expected) {
            continue;
        }
        // NaN is not equal to itself, so it is recognised by isnan; its sign is not compared.
        if (std::isnan(*c.expected)) {
            EXPECT_TRUE(std::isnan(*parsed));
        } else {
            EXPECT_EQ(*parsed, *c.expected);
            // The values -0.0 and 0.0 compare equal, so the sign bit is what tells "-1e-999" from
            // "1e-999".
            EXPECT_EQ(std::signbit(*parsed), std::signbit(*c.expected));
        }
    }
}

// Infinity is refused whether it is spelled out, as in "-inf", or results from overflow, as in
// "1e999". Underflow is no reason to refuse: "-1e-999" still gives a zero. The comparison below
// does not look at the sign of that zero.
TEST(NumberParsingTest, FiniteDoubleRejectsInfinityAndNaN) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const std::vector<Case> cases = {
        {"1.5", 1.5},           {"-1e-999", -0.0},     {"1e999", std::nullopt},
        {"-inf", std::nullopt}, {"nan", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(parseFiniteDouble(c.text), c.expected);
    }
}

}  // namespace
}  // namespace zovovazi::numbers
