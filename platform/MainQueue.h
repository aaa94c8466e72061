#pragma once

#include <functional>
#include <memory>

namespace zovovazi {

// Control block behind a TaskHandle; each queue implementation provides its own.
class TaskControl {
  public:
    virtual ~TaskControl() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Refers to a delayed task, a repeating timer or a read source. Dropping the handle does not cancel what it
// refers to; cancel() does, and is safe to call any number of times, also after a one-shot task ran.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}

    void cancel() {
        if (control_) {
            control_->cancel();
        }
    }
    // True while the task is still going to run (a one-shot not yet run, a timer or source not cancelled).
    bool isActive() const { return control_ && control_->isActive(); }
    explicit operator bool() const { return control_ != nullptr; }

  private:
    std::shared_ptr<TaskControl> control_;
};

// The main thread's queue. All receiver state lives on the main thread; everything that happens later
// (delays, timers, socket readiness) arrives here as a task.
class MainQueue {
  public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs the task on the main thread after the current one. The only operation that other threads may call.
    virtual void post(Task task) = 0;

    // Runs the task once, after the delay in seconds (a negative delay counts as zero).
    virtual TaskHandle postAfter(double delaySeconds, Task task) = 0;

    // Runs the task every interval seconds, first after one interval, until cancelled. The tolerance is how
    // late a firing may be to let the system coalesce wake-ups; zero asks for precise firing.
    virtual TaskHandle scheduleRepeating(double intervalSeconds, double toleranceSeconds, Task task) = 0;

    // Runs the handler whenever the file descriptor is readable, until cancelled. The handler must drain what
    // it can read, or it is called again at once.
    virtual TaskHandle watchReadable(int fd, Task onReadable) = 0;
};

}  // namespace zovovazi
