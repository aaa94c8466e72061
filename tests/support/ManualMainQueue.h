#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MainQueue.h"
#include "tests/support/FakeClock.h"

namespace zovovazi::testing {

// A main queue driven by the test on a virtual clock. Nothing runs until the test asks: runUntilIdle() runs
// what is due now, advance() moves the clock and runs everything that falls due on the way, in order of due
// time (equal times in the order they were scheduled). Read sources are real file descriptors, checked with
// poll() whenever the queue runs.
class ManualMainQueue final : public MainQueue {
  public:
    explicit ManualMainQueue(FakeClock& clock);
    ~ManualMainQueue() override;

    void post(Task task) override;
    TaskHandle postAfter(double delaySeconds, Task task) override;
    TaskHandle scheduleRepeating(double intervalSeconds, double toleranceSeconds, Task task) override;
    TaskHandle watchReadable(int fd, Task onReadable) override;

    // Runs due tasks and ready read sources until none is left; returns how many ran.
    std::size_t runUntilIdle();
    // One turn of a real event loop: runs what is due, then each ready read source once, so that what a
    // handler left unread waits for the next turn. Returns whether a read source ran.
    bool runOneTurn();
    // Advances the clock by the given seconds, stopping at each due time to run what is due.
    void advance(double seconds);
    // Waits up to the given real milliseconds for a watched descriptor to become readable, then runs
    // everything that is due. For tests over real sockets; returns whether a read source ran.
    bool waitForReadable(int timeoutMilliseconds);
    // Repeats waitForReadable until the predicate holds or the real time limit passes.
    template <typename Predicate>
    bool runUntil(Predicate predicate, int timeoutMilliseconds = 2000);

    // Tasks waiting to run (now or later), read sources excluded.
    std::size_t pendingTaskCount() const;
    // The delay until the next scheduled task, or a negative number when none is scheduled.
    double secondsUntilNextTask() const;

  private:
    struct Entry;
    struct Source;
    class EntryControl;
    class SourceControl;

    std::shared_ptr<Entry> schedule(double due, double interval, Task task);
    std::shared_ptr<Entry> takeNextDue(double now);
    bool takePosted(Task& task);
    bool runReadySources(int timeoutMilliseconds);
    std::size_t runDue();

    FakeClock& clock_;
    mutable std::mutex mutex_;  // post() may come from other threads.
    std::deque<Task> posted_;
    std::uint64_t nextSequence_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, std::shared_ptr<Entry>> entries_;
    std::vector<std::shared_ptr<Source>> sources_;
};

template <typename Predicate>
bool ManualMainQueue::runUntil(Predicate predicate, int timeoutMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    runUntilIdle();
    while (!predicate()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        waitForReadable(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

}  // namespace zovovazi::testing
