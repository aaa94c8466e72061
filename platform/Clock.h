#pragma once

#include <cstdint>

namespace zovovazi {

// Wall-clock date of "never": 0001-01-01 00:00:00 UTC in seconds since 1970. Every "last time" field that
// starts as never holds this value, so any interval measured from it is enormous.
inline constexpr double kDistantPast = -62135769600.0;

// Seconds between 1970-01-01 and 2001-01-01, the origin of absolute time.
inline constexpr double kAbsoluteTimeEpochOffset = 978307200.0;

// The one source of "now". Four views of time are used by the receiver:
// - now(): wall-clock date, seconds since 1970 (liveness windows, throttles, stored expiries);
// - absoluteTime(): seconds since 2001-01-01 (short intervals: capture gate, lock query cache);
// - uptime() / uptimeNanoseconds(): monotonic time since boot, not counting sleep (animation, telemetry).
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double absoluteTime() const = 0;
    virtual double uptime() const = 0;
    virtual std::uint64_t uptimeNanoseconds() const = 0;
};

}  // namespace zovovazi
