#include "platform/NumberParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace zovovazi::numbers {
namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allAsciiDigits(std::string_view text) {
    for (char c : text) {
        if (!isAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != lowerWord[i]) {
            return false;
        }
    }
    return true;
}

template <typename Integer>
std::optional<Integer> parseInteger(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // std::from_chars takes a '-' but no '+'. The sign is checked here so that the digits that follow can be
    // required to be plain digits (from_chars would otherwise accept the '-' of "+-5").
    const bool hasSign = text.front() == '+' || text.front() == '-';
    const std::string_view digits = hasSign ? text.substr(1) : text;
    if (digits.empty() || !allAsciiDigits(digits)) {
        return std::nullopt;
    }
    // A '-' stays in front of the digits so that the most negative value converts without overflow.
    const std::string_view converted = text.front() == '-' ? text : digits;
    Integer value{};
    const char* end = converted.data() + converted.size();
    const auto [ptr, ec] = std::from_chars(converted.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Shape of a decimal number accepted by parseDouble, recorded while checking the text.
struct DecimalShape {
    bool valid = false;
    // Whether a nonzero magnitude too large for a double overflows (true) or underflows (false). Only
    // meaningful when from_chars reports the value as out of range.
    bool tooLarge = false;
};

// Checks digits [ '.' digits* ] | '.' digits, followed by an optional exponent, covering all of text.
DecimalShape inspectDecimal(std::string_view text) {
    std::size_t pos = 0;
    const auto skipDigits = [&] {
        const std::size_t start = pos;
        while (pos < text.size() && isAsciiDigit(text[pos])) {
            ++pos;
        }
        return text.substr(start, pos - start);
    };

    const std::string_view integerDigits = skipDigits();
    std::string_view fractionDigits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        fractionDigits = skipDigits();
    }
    if (integerDigits.empty() && fractionDigits.empty()) {
        return {};
    }

    // Decimal exponent of the leading significant digit, kept far from overflow: any magnitude that matters
    // is within a few hundred of zero, so saturating at a large bound keeps the sign right.
    constexpr long long kBound = 1'000'000'000'000LL;
    long long exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        const std::string_view exponentDigits = skipDigits();
        if (exponentDigits.empty()) {
            return {};
        }
        for (char c : exponentDigits) {
            exponent = std::min(exponent * 10 + (c - '0'), kBound);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (pos != text.size()) {
        return {};
    }

    const std::size_t firstNonzeroInteger = integerDigits.find_first_not_of('0');
    long long magnitude = 0;
    if (firstNonzeroInteger != std::string_view::npos) {
        const std::size_t significant = integerDigits.size() - firstNonzeroInteger;
        magnitude = static_cast<long long>(std::min<std::size_t>(significant, kBound));
    } else {
        const std::size_t leadingZeros =
            std::min(fractionDigits.find_first_not_of('0'), fractionDigits.size());
        magnitude = -static_cast<long long>(std::min<std::size_t>(leadingZeros, kBound));
    }
    return {true, magnitude + exponent > 0};
}

}  // namespace

std::optional<std::int32_t> parseInt32(std::string_view text) {
    return parseInteger<std::int32_t>(text);
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    return parseInteger<std::int64_t>(text);
}

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    const std::string_view unsignedText = (negative || text.front() == '+') ? text.substr(1) : text;

    DecimalShape shape;
    if (!equalsIgnoringAsciiCase(unsignedText, "inf") && !equalsIgnoringAsciiCase(unsignedText, "infinity") &&
        !equalsIgnoringAsciiCase(unsignedText, "nan")) {
        shape = inspectDecimal(unsignedText);
        if (!shape.valid) {
            return std::nullopt;
        }
    }

    // from_chars takes a '-' but no '+'; the text is known to match the accepted forms at this point.
    const std::string_view converted = negative ? text : unsignedText;
    double value = 0.0;
    const char* end = converted.data() + converted.size();
    const auto [ptr, ec] = std::from_chars(converted.data(), end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        value = shape.tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }
    if (ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseFiniteDouble(std::string_view text) {
    const std::optional<double> value = parseDouble(text);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace zovovazi::numbers
