/*
 * Reads the kernel's clocks afresh on each call and converts them to seconds or nanoseconds. The
 * wall clock can jump when it is set, while the uptime clock does not run backwards.
 */
#include "platform/linux/SystemClock.h"

#include <time.h>

namespace zovovazi {

namespace {

timespec read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts;
}

double seconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

double SystemClock::now() const {
    return seconds(read(CLOCK_REALTIME));
}

double SystemClock::absoluteTime() const {
    return now() - kAbsoluteTimeEpochOffset;
}

double SystemClock::uptime() const {
    return seconds(read(CLOCK_MONOTONIC));
}

// Integer arithmetic keeps single nanoseconds, which a double holding seconds loses at long
// uptimes.
std::uint64_t SystemClock::uptimeNanoseconds() const {
    const timespec ts = read(CLOCK_MONOTONIC);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace zovovazi
