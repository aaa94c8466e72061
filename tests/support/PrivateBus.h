#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {

// A message bus daemon of the test's own, open to every local peer, in the role of the system bus or of a
// session bus.
class PrivateBus {
  public:
    enum class Role { system, session };

    explicit PrivateBus(Role role = Role::system);

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

  private:
    std::string writeConfig(Role role) const;

    TemporaryDirectory directory_;
    ChildProcess process_;
    std::string address_;
};

}  // namespace zovovazi::testing
