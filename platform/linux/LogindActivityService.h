#pragma once

#include "platform/ActivityService.h"

namespace zovovazi {

class LogindClient;

// Activities on Linux. There is no application throttling to turn off; an activity that keeps the system from
// idle sleep holds a logind inhibitor lock of kind "idle" with the activity's reason, taken without waiting
// and released when the token is destroyed. Other options hold nothing.
class LogindActivityService final : public ActivityService {
  public:
    // The client must outlive the service; tokens may outlive both.
    explicit LogindActivityService(LogindClient& logind);

    std::unique_ptr<ActivityToken> beginActivity(ActivityOptions options, std::string_view reason) override;

  private:
    LogindClient& logind_;
};

}  // namespace zovovazi
