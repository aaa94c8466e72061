/*
 * Answers accessibility queries from the maps and vectors a test fills in, with an empty result
 * for an absent text or process.
 */
#include "tests/support/FakeAccessibilityTree.h"

namespace zovovazi::testing {

std::optional<std::string> FakeElement::text(ElementText attribute) const {
    const auto value = texts.find(attribute);
    return value != texts.end() ? std::optional<std::string>(value->second) : std::nullopt;
}

// Copies only the pointers, converting them to the interface type; the elements themselves stay
// shared.
std::vector<std::shared_ptr<const AccessibilityElement>> FakeElement::children() const {
    return {elements.begin(), elements.end()};
}

std::shared_ptr<const AccessibilityElement> FakeAccessibilityTree::focusedWindow(
    std::int32_t processIdentifier) {
    const auto window = focusedWindows.find(processIdentifier);
    return window != focusedWindows.end() ? window->second : nullptr;
}

}  // namespace zovovazi::testing
