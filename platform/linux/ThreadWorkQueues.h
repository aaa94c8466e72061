#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "platform/WorkQueue.h"

namespace zovovazi {

class ThreadPool;

// Work queues on std::thread: one bounded pool per quality-of-service class (started on first use), pools
// of a given width, and serial queues with one worker thread each. Destroying them finishes the tasks
// already queued and drops delayed ones.
class ThreadWorkQueues final : public WorkQueues {
  public:
    ThreadWorkQueues();
    ~ThreadWorkQueues() override;

    WorkQueue& global(QualityOfService qos) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) override;
    std::shared_ptr<WorkQueue> makeConcurrentQueue(const std::string& label, std::size_t width,
                                                   QualityOfService qos) override;

  private:
    std::mutex poolsMutex_;
    std::array<std::unique_ptr<ThreadPool>, 4> pools_;  // Created on first use, one per class.
};

}  // namespace zovovazi
