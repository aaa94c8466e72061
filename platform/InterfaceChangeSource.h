#pragma once

#include "platform/ChangeSignal.h"

namespace zovovazi {

// Tells when the computer's network changes: an interface comes or goes, or an IPv4 address or route is
// added or removed. Main thread only.
class InterfaceChangeSource {
  public:
    virtual ~InterfaceChangeSource() = default;

    // Sent on the main thread once after each burst of changes.
    virtual ChangeSignal& interfacesChanged() = 0;
};

}  // namespace zovovazi
