#include "platform/linux/LogindActivityService.h"

#include <unistd.h>

#include <string>

#include "platform/linux/LogindClient.h"

namespace zovovazi {

namespace {

// Who holds the inhibitor lock, as logind lists it.
constexpr const char* kInhibitorWho = "Zovovazi Receiver";

// The inhibitor lock's descriptor, once logind has granted it.
struct InhibitorLock {
    int fd = -1;

    ~InhibitorLock() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

class InhibitorToken final : public ActivityToken {
  public:
    explicit InhibitorToken(std::shared_ptr<InhibitorLock> lock) : lock_(std::move(lock)) {}

  private:
    std::shared_ptr<InhibitorLock> lock_;
};

}  // namespace

LogindActivityService::LogindActivityService(LogindClient& logind) : logind_(logind) {}

std::unique_ptr<ActivityToken> LogindActivityService::beginActivity(ActivityOptions options,
                                                                    std::string_view reason) {
    auto lock = std::make_shared<InhibitorLock>();
    if ((options & kActivityIdleSystemSleepDisabled) != 0) {
        // A lock granted after its token is gone is released at once.
        logind_.inhibit("idle", kInhibitorWho, std::string(reason), "block",
                        [held = std::weak_ptr<InhibitorLock>(lock)](int fd) {
                            if (const auto granted = held.lock()) {
                                granted->fd = fd;
                            } else {
                                ::close(fd);
                            }
                        });
    }
    return std::make_unique<InhibitorToken>(std::move(lock));
}

}  // namespace zovovazi
