#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace zovovazi {

// Control block behind a TaskHandle; each queue implementation provides its own.
class TaskControl {
  public:
    virtual ~TaskControl() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Owns a delayed task, a repeating timer or a read source: destroying the handle, or assigning another one
// to it, cancels what it refers to. cancel() does the same and is safe to call any number of times, also
// after a one-shot task ran. Main thread only.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}
    ~TaskHandle() { cancel(); }

    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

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

// The handles of one-shot tasks that may be pending side by side: each runs at its time unless the set is
// destroyed first. Adding a handle forgets those whose task has run, so the set holds only pending ones.
class PendingTasks {
  public:
    void add(TaskHandle handle) {
        std::erase_if(handles_, [](const TaskHandle& pending) { return !pending.isActive(); });
        handles_.push_back(std::move(handle));
    }
    std::size_t size() const { return handles_.size(); }

  private:
    std::vector<TaskHandle> handles_;
};

// The main thread's queue. All receiver state lives on the main thread; everything that happens later
// (delays, timers, socket readiness) arrives here as a task.
class MainQueue {
  public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs the task on the main thread after the current one. The only operation that other threads may call.
    virtual void post(Task task) = 0;

    // Runs the task once, after the delay in seconds (a negative delay counts as zero), unless its handle
    // is gone by then.
    [[nodiscard]] virtual TaskHandle postAfter(double delaySeconds, Task task) = 0;

    // Runs the task every interval seconds, first after one interval, while its handle lives. The tolerance
    // is how late a firing may be to let the system coalesce wake-ups; zero asks for precise firing.
    [[nodiscard]] virtual TaskHandle scheduleRepeating(double intervalSeconds, double toleranceSeconds,
                                                       Task task) = 0;

    // Runs the handler whenever the file descriptor is readable, while its handle lives. A handler that
    // leaves data unread is called again on a later turn of the loop, after the other work that is due.
    [[nodiscard]] virtual TaskHandle watchReadable(int fd, Task onReadable) = 0;
};

}  // namespace zovovazi
