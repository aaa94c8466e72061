#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace zovovazi {

// Bits of the options an activity is begun with.
using ActivityOptions = std::uint64_t;
// Keeps the system from sleeping while it is idle.
inline constexpr ActivityOptions kActivityIdleSystemSleepDisabled = 0x0000100000;
// User-initiated (idle system sleep disabled included) and latency-critical: the work of a user who is
// present and waiting for answers. Idle display sleep stays allowed.
inline constexpr ActivityOptions kActivityUserInteractive = 0xFF00FFFFFF;

// An activity in progress. Destroying the token ends it.
class ActivityToken {
  public:
    virtual ~ActivityToken() = default;
};

// Tells the system that the application is doing work the user is waiting for, so that it is not throttled
// and the system does not idle-sleep meanwhile.
class ActivityService {
  public:
    virtual ~ActivityService() = default;

    // Begins an activity that lasts until the returned token is destroyed. Always returns a token: when the
    // system refuses, the token holds nothing and nothing is reported.
    virtual std::unique_ptr<ActivityToken> beginActivity(ActivityOptions options,
                                                         std::string_view reason) = 0;
};

}  // namespace zovovazi
