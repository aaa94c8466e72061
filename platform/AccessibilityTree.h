#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zovovazi {

// The text attributes of an accessibility element that the receiver reads.
enum class ElementText { title, value, description, help };

// One element of another application's accessibility tree (a window, a group, a text field, ...). Reads
// answer nothing when the element vanished or does not have the attribute.
class AccessibilityElement {
  public:
    virtual ~AccessibilityElement() = default;

    // The attribute when it holds text; none when it is missing or holds another kind of value.
    virtual std::optional<std::string> text(ElementText attribute) const = 0;

    // The element's children in their order.
    virtual std::vector<std::shared_ptr<const AccessibilityElement>> children() const = 0;
};

// Entry to the accessibility trees of other applications. Main thread only.
class AccessibilityTree {
  public:
    virtual ~AccessibilityTree() = default;

    // The focused window of the process as the root of its element tree; none when the process has no
    // focused window or its tree cannot be read.
    virtual std::shared_ptr<const AccessibilityElement> focusedWindow(std::int32_t processIdentifier) = 0;
};

}  // namespace zovovazi
