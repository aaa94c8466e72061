#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/WorkQueue.h"
#include "tests/support/FakeClock.h"

namespace zovovazi::testing {

// A work queue whose tasks run only when the test says so, on the test's thread. Delays count on the
// virtual clock.
class ManualWorkQueue final : public SerialQueue {
  public:
    ManualWorkQueue(FakeClock& clock, std::string label) : clock_(clock), label_(std::move(label)) {}

    void async(Task task) override { asyncAfter(0, std::move(task)); }
    void asyncAfter(double delaySeconds, Task task) override;
    const std::string& label() const override { return label_; }

    // Runs every task due at the current virtual time, including tasks those tasks queue; returns how many.
    std::size_t runAll();
    std::size_t pendingCount() const { return tasks_.size(); }
    // The delay until the next task is due, or a negative number when none is queued.
    double secondsUntilNextTask() const {
        return tasks_.empty() ? -1.0 : std::max(0.0, tasks_.begin()->first.first - clock_.now());
    }

  private:
    FakeClock& clock_;
    std::string label_;
    std::uint64_t nextSequence_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, Task> tasks_;
};

class ManualWorkQueues final : public WorkQueues {
  public:
    explicit ManualWorkQueues(FakeClock& clock);

    WorkQueue& global(QualityOfService qos) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) override;
    // Runs its tasks one at a time as well, when the test says so.
    std::shared_ptr<WorkQueue> makeConcurrentQueue(const std::string& label, std::size_t width,
                                                   QualityOfService qos) override;

    // The serial or concurrent queue created under this label, if any.
    ManualWorkQueue* queue(const std::string& label) const;
    // Runs every queue until none has a due task left.
    std::size_t runAll();

  private:
    FakeClock& clock_;
    ManualWorkQueue global_;
    std::vector<std::shared_ptr<ManualWorkQueue>> queues_;  // serial and concurrent
};

}  // namespace zovovazi::testing
