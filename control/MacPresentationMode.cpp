/*
 * Maps each presentation mode to its title and its pair of slide keys through two tables indexed
 * by the mode's enum value.
 */
#include "control/MacPresentationMode.h"

namespace zovovazi {

namespace {

// The entries must stay in the order of the Value enumerators, as must those of kSlideKeys:
// spacebarMode is 2 and so picks the third row of both, Space forward and Shift+Space back.
constexpr std::array<std::string_view, 3> kRawValues = {
    "Standard Slides (→ / ← / B)",
    "PDF & Docs (PageDown / PageUp)",
    "Web Slides (Space / Shift+Space)",
};

struct SlideKeys {
    KeyStroke next;
    KeyStroke previous;
};

constexpr std::array<SlideKeys, 3> kSlideKeys = {{
    {{kKeyCodeRightArrow, 0}, {kKeyCodeLeftArrow, 0}},
    {{kKeyCodePageDown, 0}, {kKeyCodePageUp, 0}},
    {{kKeyCodeSpace, 0}, {kKeyCodeSpace, kEventFlagShift}},
}};

}  // namespace

// The match is exact, so a changed title no longer finds its mode and gives none.
std::optional<MacPresentationMode> MacPresentationMode::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == raw) {
            return MacPresentationMode(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

std::string_view MacPresentationMode::rawValue() const {
    return kRawValues[value_];
}

const std::array<MacPresentationMode, 3>& MacPresentationMode::allCases() {
    static const std::array<MacPresentationMode, 3> cases = {standardSlides, pdfAndDocs, spacebarMode};
    return cases;
}

KeyStroke MacPresentationMode::nextSlideKey() const {
    return kSlideKeys[value_].next;
}

KeyStroke MacPresentationMode::previousSlideKey() const {
    return kSlideKeys[value_].previous;
}

}  // namespace zovovazi
