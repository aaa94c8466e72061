#pragma once

#include "platform/ProcessUsage.h"

namespace zovovazi {

// getrusage for the CPU time and /proc/self/statm for the resident set.
class LinuxProcessUsage final : public ProcessUsage {
  public:
    double cpuSeconds() const override;
    double residentMegabytes() const override;
};

}  // namespace zovovazi
