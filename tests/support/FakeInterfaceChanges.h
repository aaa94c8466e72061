#pragma once

#include "platform/InterfaceChangeSource.h"

namespace zovovazi::testing {

// Network changes that the test announces by hand.
class FakeInterfaceChanges final : public InterfaceChangeSource {
  public:
    ChangeSignal& interfacesChanged() override { return changed_; }
    void announce() { changed_.send(); }

  private:
    ChangeSignal changed_;
};

}  // namespace zovovazi::testing
