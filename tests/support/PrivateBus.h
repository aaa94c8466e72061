#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi::testing {

// How long the bus daemon may take to come up and print its address.
inline constexpr int kPrivateBusStartTimeoutMilliseconds = 20000;

// A message bus daemon of the test's own, open to every local peer like a system bus.
class PrivateBus {
  public:
    PrivateBus();

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

  private:
    std::string writeConfig() const;

    TemporaryDirectory directory_;
    ChildProcess process_;
    std::string address_;
};

}  // namespace zovovazi::testing
