/*
 * Carries session events to a handler and activity ends back to a test. An event goes from fire
 * through the main queue to the handler that start stored, and destroying a token raises the count
 * its service reports. Shared ownership decides what happens when a fake goes first.
 */
#include "tests/support/FakeSessionServices.h"

#include <utility>

namespace zovovazi::testing {

SessionSnapshot FakeSessionQuery::currentSession() {
    ++queryCount_;
    return snapshot;
}

void FakeSessionEventSource::start(Handler handler) {
    if (log_ != nullptr) {
        log_->add("sessionEvents.start");
    }
    handler_ = std::make_shared<Handler>(std::move(handler));
}

void FakeSessionEventSource::fire(SessionEvent event) {
    if (!handler_) {
        return;
    }
    // Holding the handler weakly drops an event still queued when start replaces the handler or
    // the fake dies.
    mainQueue_.post([handler = std::weak_ptr<Handler>(handler_), event] {
        if (const auto strong = handler.lock()) {
            (*strong)(event);
        }
    });
}

namespace {

class CountedToken final : public ActivityToken {
  public:
    explicit CountedToken(std::shared_ptr<int> ended) : ended_(std::move(ended)) {}
    ~CountedToken() override { ++*ended_; }

  private:
    std::shared_ptr<int> ended_;
};

}  // namespace

FakeActivityService::FakeActivityService(EventLog* log) : log_(log), state_(std::make_shared<State>()) {}

std::unique_ptr<ActivityToken> FakeActivityService::beginActivity(ActivityOptions options,
                                                                  std::string_view reason) {
    if (log_ != nullptr) {
        log_->add("activity.begin");
    }
    state_->begun.push_back({options, std::string(reason)});
    // The pointer aims at the counter but owns the whole state, so a token can outlive the
    // service.
    return std::make_unique<CountedToken>(std::shared_ptr<int>(state_, &state_->ended));
}

}  // namespace zovovazi::testing
