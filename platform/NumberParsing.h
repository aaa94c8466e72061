#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Strict parsing of numbers that arrive from outside: the whole text must be the number, with no white
// space, no thousands separators and no trailing characters.
namespace zovovazi::numbers {

// An optional "+" or "-" followed by one or more ASCII digits, within the range of the result type.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

// A decimal floating-point number (optional sign, digits with an optional fraction, optional exponent),
// "inf", "infinity" and "nan" included, as a double. parseFiniteDouble accepts only finite results.
std::optional<double> parseDouble(std::string_view text);
std::optional<double> parseFiniteDouble(std::string_view text);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace zovovazi::numbers
