#include "control/MacPresentationMode.h"

namespace zovovazi {

namespace {

constexpr std::array<std::string_view, 3> kRawValues = {
    "Standard Slides (→ / ← / B)",
    "PDF & Docs (PageDown / PageUp)",
    "Web Slides (Space / Shift+Space)",
};

}  // namespace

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

}  // namespace zovovazi
