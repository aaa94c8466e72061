#pragma once

#include "platform/ChangeSignal.h"

namespace zovovazi {

// Whether a compositing manager draws the desktop, so that the translucent pixels of a window blend with
// what lies beneath it; without one they cover it. Main thread only.
class CompositorPresence {
  public:
    virtual ~CompositorPresence() = default;

    virtual bool isCompositing() const = 0;
    // Sent when a compositing manager starts or stops.
    virtual ChangeSignal& changed() = 0;
};

}  // namespace zovovazi
