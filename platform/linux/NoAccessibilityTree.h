#pragma once

#include "platform/AccessibilityTree.h"

namespace zovovazi {

// The Linux desktop opens no other application's element tree to this program: no process has a window here.
class NoAccessibilityTree final : public AccessibilityTree {
  public:
    std::shared_ptr<const AccessibilityElement> focusedWindow(std::int32_t) override { return nullptr; }
};

}  // namespace zovovazi
