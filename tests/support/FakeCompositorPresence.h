#pragma once

#include "platform/CompositorPresence.h"

namespace zovovazi::testing {

// A compositing manager that a test starts and stops; nothing is composited until it says so.
class FakeCompositorPresence final : public CompositorPresence {
  public:
    bool isCompositing() const override { return compositing_; }
    ChangeSignal& changed() override { return changed_; }

    // Announces the change as the window system would, only when it is one.
    void set(bool compositing) {
        if (compositing != compositing_) {
            compositing_ = compositing;
            changed_.send();
        }
    }

  private:
    bool compositing_ = false;
    ChangeSignal changed_;
};

}  // namespace zovovazi::testing
