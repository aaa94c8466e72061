#pragma once

#include "platform/AccessibilityTree.h"

namespace zovovazi {

// Without the desktop's accessibility bus no other application's element tree can be read: no process has a
// window here.
class NoAccessibilityTree final : public AccessibilityTree {
  public:
    std::shared_ptr<const AccessibilityElement> focusedWindow(std::int32_t) override { return nullptr; }
};

}  // namespace zovovazi
