#pragma once

#include <atomic>

#include "platform/ProcessUsage.h"

namespace zovovazi::testing {

// Readings that a test sets; they may be read from other threads.
class FakeProcessUsage final : public ProcessUsage {
  public:
    std::atomic<double> cpu{0};
    std::atomic<double> residentMb{0};

    double cpuSeconds() const override { return cpu; }
    double residentMegabytes() const override { return residentMb; }
};

}  // namespace zovovazi::testing
