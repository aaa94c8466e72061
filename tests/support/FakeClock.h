#pragma once

#include <cmath>

#include "platform/Clock.h"

namespace zovovazi::testing {

// A virtual clock: time stands still until a test advances it. All four views move together.
class FakeClock final : public Clock {
  public:
    // 2027-01-15 08:00:00 UTC, an arbitrary but realistic date.
    static constexpr double kDefaultStartDate = 1'800'000'000.0;

    explicit FakeClock(double startDate = kDefaultStartDate, double startUptime = 1000.0)
        : date_(startDate), uptime_(startUptime) {}

    double now() const override { return date_; }
    double absoluteTime() const override { return date_ - kAbsoluteTimeEpochOffset; }
    double uptime() const override { return uptime_; }
    std::uint64_t uptimeNanoseconds() const override {
        return static_cast<std::uint64_t>(std::llround(uptime_ * 1e9));
    }

    void advance(double seconds) {
        date_ += seconds;
        uptime_ += seconds;
    }
    // Moves forward to exactly the given date (never backwards).
    void advanceTo(double date) {
        if (date > date_) {
            uptime_ += date - date_;
            date_ = date;
        }
    }
    // Moves the wall clock only, as a user or NTP setting the date would.
    void setDate(double date) { date_ = date; }

  private:
    double date_;
    double uptime_;
};

}  // namespace zovovazi::testing
