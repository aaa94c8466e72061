/*
 * Keeps tasks sorted by virtual due time and runs them when the test calls runAll(), on a single
 * queue or on the whole set. The set shares one clock among its queues and keeps each queue it
 * makes, so a test can find it by label.
 */
#include "tests/support/ManualWorkQueues.h"

#include <algorithm>

namespace zovovazi::testing {

void ManualWorkQueue::asyncAfter(double delaySeconds, Task task) {
    // Tasks due at the same time run in the order they were queued, by sequence number.
    tasks_.emplace(std::make_pair(clock_.now() + std::max(0.0, delaySeconds), nextSequence_++),
                   std::move(task));
}

std::size_t ManualWorkQueue::runAll() {
    std::size_t ran = 0;
    while (!tasks_.empty() && tasks_.begin()->first.first <= clock_.now()) {
        // Taken out of the map before it runs, since the task may add entries to the same queue.
        Task task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        task();
        ++ran;
    }
    return ran;
}

ManualWorkQueues::ManualWorkQueues(FakeClock& clock) : clock_(clock), global_(clock, "global") {}

WorkQueue& ManualWorkQueues::global(QualityOfService) {
    return global_;
}

std::shared_ptr<SerialQueue> ManualWorkQueues::makeSerialQueue(const std::string& label, QualityOfService) {
    auto queue = std::make_shared<ManualWorkQueue>(clock_, label);
    queues_.push_back(queue);
    return queue;
}

std::shared_ptr<WorkQueue> ManualWorkQueues::makeConcurrentQueue(const std::string& label, std::size_t,
                                                                 QualityOfService qos) {
    // The width and the quality of service have no effect here.
    return makeSerialQueue(label, qos);
}

ManualWorkQueue* ManualWorkQueues::queue(const std::string& label) const {
    for (const auto& queue : queues_) {
        // If a label was used twice, the queue created first is returned.
        if (queue->label() == label) {
            return queue.get();
        }
    }
    return nullptr;
}

std::size_t ManualWorkQueues::runAll() {
    std::size_t total = 0;
    // A task may queue work on a queue this round has already passed, so rounds repeat until one
    // runs nothing.
    for (;;) {
        std::size_t ran = global_.runAll();
        for (const auto& queue : queues_) {
            ran += queue->runAll();
        }
        if (ran == 0) {
            return total;
        }
        total += ran;
    }
}

}  // namespace zovovazi::testing
