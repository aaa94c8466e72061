#pragma once

#include <map>

#include "platform/AccessibilityTree.h"

namespace zovovazi::testing {

// An element with the texts and children the test gives it.
class FakeElement final : public AccessibilityElement {
  public:
    FakeElement() = default;
    FakeElement(std::map<ElementText, std::string> texts, std::vector<std::shared_ptr<FakeElement>> children)
        : texts(std::move(texts)), elements(std::move(children)) {}

    std::map<ElementText, std::string> texts;
    std::vector<std::shared_ptr<FakeElement>> elements;

    std::optional<std::string> text(ElementText attribute) const override;
    std::vector<std::shared_ptr<const AccessibilityElement>> children() const override;
};

// Element trees of processes: the focused window of each process that has one.
class FakeAccessibilityTree final : public AccessibilityTree {
  public:
    std::map<std::int32_t, std::shared_ptr<FakeElement>> focusedWindows;

    std::shared_ptr<const AccessibilityElement> focusedWindow(std::int32_t processIdentifier) override;
};

}  // namespace zovovazi::testing
