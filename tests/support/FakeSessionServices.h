#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ActivityService.h"
#include "platform/MainQueue.h"
#include "platform/SessionEventSource.h"
#include "platform/SessionQuery.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// A session query that answers what the test set and counts how often it was asked.
class FakeSessionQuery final : public SessionQuery {
  public:
    SessionSnapshot snapshot;  // The answer of every query.

    SessionSnapshot currentSession() override;
    int queryCount() const { return queryCount_; }

  private:
    int queryCount_ = 0;
};

// A session event source the test fires. Events reach the handler as main-queue tasks, as the system's do.
// Notes "sessionEvents.start" in the log.
class FakeSessionEventSource final : public SessionEventSource {
  public:
    explicit FakeSessionEventSource(MainQueue& mainQueue, EventLog* log = nullptr)
        : mainQueue_(mainQueue), log_(log) {}

    void start(Handler handler) override;
    bool isStarted() const { return handler_ != nullptr; }
    // Posts the event to the started handler; does nothing before start.
    void fire(SessionEvent event);

  private:
    MainQueue& mainQueue_;
    EventLog* log_;
    std::shared_ptr<Handler> handler_;
};

// An activity service that records what was begun and counts the tokens destroyed; tokens may outlive it.
// Notes "activity.begin" in the log.
class FakeActivityService final : public ActivityService {
  public:
    struct Activity {
        ActivityOptions options = 0;
        std::string reason;
    };

    explicit FakeActivityService(EventLog* log = nullptr);

    std::unique_ptr<ActivityToken> beginActivity(ActivityOptions options, std::string_view reason) override;

    // Every activity begun, in order.
    const std::vector<Activity>& begun() const { return state_->begun; }
    int beginCount() const { return static_cast<int>(state_->begun.size()); }
    int endCount() const { return state_->ended; }
    // Activities begun and not yet ended.
    int activeCount() const { return beginCount() - endCount(); }

  private:
    struct State {
        std::vector<Activity> begun;
        int ended = 0;
    };
    EventLog* log_;
    std::shared_ptr<State> state_;
};

}  // namespace zovovazi::testing
