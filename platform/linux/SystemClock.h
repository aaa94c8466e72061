#pragma once

#include "platform/Clock.h"

namespace zovovazi {

// Clock backed by clock_gettime: CLOCK_REALTIME for dates, CLOCK_MONOTONIC for uptime.
class SystemClock final : public Clock {
  public:
    double now() const override;
    double absoluteTime() const override;
    double uptime() const override;
    std::uint64_t uptimeNanoseconds() const override;
};

}  // namespace zovovazi
