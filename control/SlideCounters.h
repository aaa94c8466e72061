#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zovovazi {

// A slide counter read from text: "Slide 3 of 12", "page 2/9", "4 of 10 slides", "(4/10)".
struct SlideCounter {
    std::int64_t current = 0;
    std::int64_t total = 0;
    // False when the counter counts the pages of a document rather than slides.
    bool isSlideDeck = false;

    friend bool operator==(const SlideCounter&, const SlideCounter&) = default;
};

// The counter in free text: the first match of each counter form in turn, taken when 1 <= current <= total
// <= 500. Only the first match of a form counts, so a rejected one is not followed by a later one.
std::optional<SlideCounter> parseSlideOrPageString(std::string_view text);

// What stays of a window title without its counters, lower-cased and trimmed, so that the windows of one
// deck on different slides share one identity. Empty for an empty title.
std::string normalizeDeckWindowIdentity(std::string_view title);

}  // namespace zovovazi
