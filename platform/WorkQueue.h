#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zovovazi {

// How urgent background work is; implementations may use it to order or place the work.
enum class QualityOfService { userInteractive, userInitiated, utility, background };

// A queue that runs tasks off the main thread. Results go back to the main thread with MainQueue::post.
class WorkQueue {
  public:
    using Task = std::function<void()>;
    virtual ~WorkQueue() = default;
    virtual void async(Task task) = 0;
};

// Runs its tasks one at a time, in order, on one worker.
class SerialQueue : public WorkQueue {
  public:
    // Runs the task after the delay in seconds, after every task queued before it that is due earlier.
    virtual void asyncAfter(double delaySeconds, Task task) = 0;
    virtual const std::string& label() const = 0;
};

// Where background work goes: shared concurrent queues, and serial queues named with reverse-DNS labels
// such as "net.zovovazi.mac.screenstream".
class WorkQueues {
  public:
    virtual ~WorkQueues() = default;
    virtual WorkQueue& global(QualityOfService qos) = 0;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label, QualityOfService qos) = 0;
    // A queue of its own that runs at most width tasks at once (at least one), taking them in the order they
    // were queued. Its own tasks must not hold the last reference to it.
    virtual std::shared_ptr<WorkQueue> makeConcurrentQueue(const std::string& label, std::size_t width,
                                                           QualityOfService qos) = 0;
};

}  // namespace zovovazi
