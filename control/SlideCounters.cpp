#include "control/SlideCounters.h"

#include <array>
#include <vector>

#include "platform/NumberParsing.h"
#include "platform/RegularExpression.h"
#include "platform/Unicode.h"

namespace zovovazi {

namespace {

constexpr std::int64_t kMaximumTotal = 500;

struct CounterForm {
    const char* pattern;
    bool isSlideDeck;
};

// In the order they are tried. The inline flag makes each match regardless of case.
constexpr std::array<CounterForm, 4> kCounterForms{{
    {R"re((?i)\bslide\s+(\d+)\s*(?:of|/)\s*(\d+)\b)re", true},
    {R"re((?i)\bpage\s+(\d+)\s*(?:of|/)\s*(\d+)\b)re", false},
    {R"re((?i)\b(\d+)\s+of\s+(\d+)\s+slides?\b)re", true},
    {R"re([\(\[]\s*(\d+)\s*/\s*(\d+)\s*[\)\]])re", true},
}};

// The same forms without groups, removed from titles in this order, matched regardless of case.
constexpr std::array<const char*, 4> kIdentityStrippingPatterns{{
    R"re(\bslide\s+\d+\s*(?:of|/)\s*\d+\b)re",
    R"re(\bpage\s+\d+\s*(?:of|/)\s*\d+\b)re",
    R"re(\b\d+\s+of\s+\d+\s+slides?\b)re",
    R"re([\(\[]\s*\d+\s*/\s*\d+\s*[\)\]])re",
}};

struct CompiledCounterForm {
    RegularExpression expression;
    bool isSlideDeck;
};

// A form that does not compile is left out.
const std::vector<CompiledCounterForm>& counterForms() {
    static const std::vector<CompiledCounterForm> compiled = [] {
        std::vector<CompiledCounterForm> forms;
        for (const CounterForm& form : kCounterForms) {
            if (std::optional<RegularExpression> expression = RegularExpression::compile(form.pattern)) {
                forms.push_back({std::move(*expression), form.isSlideDeck});
            }
        }
        return forms;
    }();
    return compiled;
}

const std::vector<RegularExpression>& identityStrippingExpressions() {
    static const std::vector<RegularExpression> compiled = [] {
        std::vector<RegularExpression> expressions;
        for (const char* pattern : kIdentityStrippingPatterns) {
            if (std::optional<RegularExpression> expression = RegularExpression::compile(pattern, true)) {
                expressions.push_back(std::move(*expression));
            }
        }
        return expressions;
    }();
    return compiled;
}

// A group read as a decimal integer; digits of other scripts, which the patterns' \d also matches, and runs
// too long for the integer are unreadable.
std::optional<std::int64_t> readGroup(const std::optional<std::string>& group) {
    if (!group || group->empty()) {
        return std::nullopt;
    }
    return numbers::parseInt64(*group);
}

}  // namespace

std::optional<SlideCounter> parseSlideOrPageString(std::string_view text) {
    for (const CompiledCounterForm& form : counterForms()) {
        const std::optional<RegularExpression::Groups> groups = form.expression.firstMatch(text);
        if (!groups || groups->size() < 2) {
            continue;
        }
        const std::optional<std::int64_t> current = readGroup((*groups)[0]);
        const std::optional<std::int64_t> total = readGroup((*groups)[1]);
        if (!current || !total) {
            continue;
        }
        if (*current >= 1 && *total >= 1 && *total <= kMaximumTotal && *current <= *total) {
            return SlideCounter{*current, *total, form.isSlideDeck};
        }
    }
    return std::nullopt;
}

std::string normalizeDeckWindowIdentity(std::string_view title) {
    if (title.empty()) {
        return {};
    }
    std::string identity = unicode::lowercased(title);
    for (const RegularExpression& expression : identityStrippingExpressions()) {
        identity = expression.removingMatches(identity);
    }
    return unicode::trimWhitespaceAndNewlines(identity);
}

}  // namespace zovovazi
