/*
 * Wraps ICU's regular expressions behind UTF-8 strings. A pattern is compiled once and then shared
 * unchanged by copies of the object, while each search creates a matcher of its own, which holds
 * the changing state. Text is converted to UTF-16 for matching and the results are converted back.
 */
#include "platform/RegularExpression.h"

#include <unicode/regex.h>

#include "platform/IcuText.h"

namespace zovovazi {

using icutext::toUnicode;
using icutext::toUtf8;

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(
        toUnicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        return std::nullopt;
    }
    return RegularExpression(std::move(compiled));
}

std::optional<RegularExpression::Groups> RegularExpression::firstMatch(std::string_view text) const {
    // The matcher refers to this string without copying it, so it must stay alive and unchanged
    // while the matcher is used.
    const icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    Groups groups;
    for (std::int32_t group = 1; group <= matcher->groupCount(); ++group) {
        const std::int32_t start = matcher->start(group, status);
        const std::int32_t end = matcher->end(group, status);
        // A group outside the match starts at -1: (a)|(b) on "b" gives none, then "b". The status
        // is reset because ICU calls do nothing once it holds a failure.
        if (U_FAILURE(status) || start < 0) {
            groups.emplace_back();
            status = U_ZERO_ERROR;
            continue;
        }
        groups.emplace_back(toUtf8(input.tempSubStringBetween(start, end)));
    }
    return groups;
}

std::string RegularExpression::removingMatches(std::string_view text) const {
    const icu::UnicodeString input = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status)) {
        return toUtf8(input);
    }
    const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString(), status);
    return toUtf8(U_FAILURE(status) ? input : result);
}

}  // namespace zovovazi
