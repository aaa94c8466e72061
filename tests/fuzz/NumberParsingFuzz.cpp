// Strict numbers: a parse succeeds exactly for a sign and digits within range, and agrees with the
// standard library's reading.
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/NumberParsing.h"
#include "tests/fuzz/FuzzRules.h"

using namespace zovovazi;

namespace {

// An independent reading to compare with: it checks the form by hand and leaves the range to
// from_chars.
template <typename Integer>
std::optional<Integer> reference(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // Only one sign is removed, so in "+-5" the minus remains among the digits and the text is
        // refused.
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars takes "-" but not "+".
    const std::string_view signedText = text.front() == '+' ? text.substr(1) : text;
    // Reading text.front() above relies on the earlier return: digits is not empty there, so text
    // is not either.
    Integer value = 0;
    const auto [end, error] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A value outside the type's range sets an error, so "2147483648" gives nullopt for 32 bits
    // but a value for 64.
    if (error != std::errc() || end != signedText.data() + signedText.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    FUZZ_REQUIRE(numbers::parseInt32(text) == reference<std::int32_t>(text));
    FUZZ_REQUIRE(numbers::parseInt64(text) == reference<std::int64_t>(text));

    // The two readers may differ only on results that are not finite: the checks below demand the
    // same value whenever either one yields a finite number.
    const std::optional<double> any = numbers::parseDouble(text);
    const std::optional<double> finite = numbers::parseFiniteDouble(text);
    if (finite) {
        FUZZ_REQUIRE(std::isfinite(*finite) && any && *any == *finite);
    }
    if (any && std::isfinite(*any)) {
        FUZZ_REQUIRE(finite.has_value());
    }
    if (any) {
        // Nothing around the number is taken.
        FUZZ_REQUIRE(!text.empty() && text.find_first_of(" \t\n\r\f\v,") == std::string_view::npos);
    }
    return 0;
}
