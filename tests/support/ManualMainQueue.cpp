/*
 * Runs posted tasks, timers and descriptor handlers on the test's thread, with a fake clock
 * deciding what is due. Tasks wait in posted_ and in entries_, both guarded by the mutex, which is
 * released before a task runs so that the task may post or schedule more. runDue() empties these
 * two, runReadySources() polls the descriptors, and the public run methods combine them.
 * Cancelling sets a flag that the queue checks later; it removes nothing at once.
 */
#include "tests/support/ManualMainQueue.h"

#include <poll.h>

#include <limits>

namespace zovovazi::testing {

struct ManualMainQueue::Entry {
    // Matches the time in the entry's key in entries_, so a new due time needs a new insertion.
    double due = 0;
    double interval = 0;  // Zero for a one-shot task.
    Task task;
    bool cancelled = false;
    bool fired = false;
};

struct ManualMainQueue::Source {
    int fd = -1;
    Task handler;
    bool cancelled = false;
};

// Holds the entry weakly: a handle does not keep a finished task alive, and cancelling after the
// entry is gone does nothing.
class ManualMainQueue::EntryControl final : public TaskControl {
  public:
    explicit EntryControl(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    void cancel() override {
        if (auto entry = entry_.lock()) {
            entry->cancelled = true;
        }
    }
    bool isActive() const override {
        const auto entry = entry_.lock();
        // A one-shot task stops being active just before it runs, since runDue() sets fired first;
        // a repeating one stays active until it is cancelled.
        return entry && !entry->cancelled && !(entry->interval == 0 && entry->fired);
    }

  private:
    std::weak_ptr<Entry> entry_;
};

class ManualMainQueue::SourceControl final : public TaskControl {
  public:
    explicit SourceControl(std::weak_ptr<Source> source) : source_(std::move(source)) {}
    void cancel() override {
        if (auto source = source_.lock()) {
            source->cancelled = true;
        }
    }
    bool isActive() const override {
        const auto source = source_.lock();
        return source && !source->cancelled;
    }

  private:
    std::weak_ptr<Source> source_;
};

ManualMainQueue::ManualMainQueue(FakeClock& clock) : clock_(clock) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

TaskHandle ManualMainQueue::postAfter(double delaySeconds, Task task) {
    // A negative delay counts as zero, so the task is due at the current time but still waits for
    // the test to run the queue.
    const auto entry = schedule(clock_.now() + std::max(0.0, delaySeconds), 0, std::move(task));
    return TaskHandle(std::make_shared<EntryControl>(entry));
}

TaskHandle ManualMainQueue::scheduleRepeating(double intervalSeconds, double, Task task) {
    // A zero interval would fire forever at one instant; the smallest step keeps time moving.
    const double interval = std::max(intervalSeconds, 1e-6);
    const auto entry = schedule(clock_.now() + interval, interval, std::move(task));
    return TaskHandle(std::make_shared<EntryControl>(entry));
}

TaskHandle ManualMainQueue::watchReadable(int fd, Task onReadable) {
    auto source = std::make_shared<Source>();
    source->fd = fd;
    source->handler = std::move(onReadable);
    // Unlike the tasks, sources_ is used without the mutex, so descriptors must be watched from
    // the thread that runs the queue.
    sources_.push_back(source);
    return TaskHandle(std::make_shared<SourceControl>(source));
}

std::shared_ptr<ManualMainQueue::Entry> ManualMainQueue::schedule(double due, double interval, Task task) {
    auto entry = std::make_shared<Entry>();
    entry->due = due;
    entry->interval = interval;
    entry->task = std::move(task);
    std::lock_guard lock(mutex_);
    // The sequence number breaks ties: two tasks due at 5.0 with numbers 3 and 4 run in that
    // order.
    entries_.emplace(std::make_pair(due, nextSequence_++), entry);
    return entry;
}

bool ManualMainQueue::takePosted(Task& task) {
    std::lock_guard lock(mutex_);
    if (posted_.empty()) {
        return false;
    }
    task = std::move(posted_.front());
    posted_.pop_front();
    return true;
}

// Takes the earliest entry that is due. Cancelled entries at the front are discarded on the way,
// even if their time has not come.
std::shared_ptr<ManualMainQueue::Entry> ManualMainQueue::takeNextDue(double now) {
    std::lock_guard lock(mutex_);
    while (!entries_.empty()) {
        const auto first = entries_.begin();
        if (first->second->cancelled) {
            entries_.erase(first);
            continue;
        }
        if (first->first.first > now) {
            return nullptr;
        }
        auto entry = first->second;
        entries_.erase(first);
        return entry;
    }
    return nullptr;
}

std::size_t ManualMainQueue::runDue() {
    std::size_t ran = 0;
    for (;;) {
        Task task;
        // Posted tasks go before timers, and the loop returns here after each timer, so what a
        // timer posts runs before the next timer.
        if (takePosted(task)) {
            task();
            ++ran;
            continue;
        }
        const auto entry = takeNextDue(clock_.now());
        if (!entry) {
            return ran;
        }
        entry->fired = true;
        // The next time counts from the last due time, not from now. With an interval of 0.5, a
        // timer due at 1.0 when the clock already reads 2.0 runs for 1.0, 1.5 and 2.0, then waits
        // for 2.5.
        if (entry->interval > 0) {
            // Reschedule before running, so the task may cancel its own timer.
            entry->due += entry->interval;
            std::lock_guard lock(mutex_);
            entries_.emplace(std::make_pair(entry->due, nextSequence_++), entry);
        }
        // Copy: a one-shot entry may be released while its task runs.
        const Task run = entry->task;
        run();
        ++ran;
    }
}

bool ManualMainQueue::runReadySources(int timeoutMilliseconds) {
    // Cancelled sources are dropped before polling, because their descriptors may already be
    // closed or reused.
    std::erase_if(sources_, [](const auto& source) { return source->cancelled; });
    if (sources_.empty()) {
        return false;
    }
    // A handler may call watchReadable(), which can reallocate sources_; the copy keeps this
    // round's list matched to fds by index.
    const std::vector<std::shared_ptr<Source>> watched = sources_;
    std::vector<pollfd> fds;
    fds.reserve(watched.size());
    for (const auto& source : watched) {
        fds.push_back(pollfd{source->fd, POLLIN, 0});
    }
    // Zero means that nothing became ready in time and a negative result that poll() failed;
    // neither runs a handler.
    if (::poll(fds.data(), fds.size(), timeoutMilliseconds) <= 0) {
        return false;
    }
    bool ran = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        // Errors and hang-ups count as readable so that the handler can notice them. The flag is
        // checked again because an earlier handler in this round may have cancelled this source.
        if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !watched[i]->cancelled) {
            const Task handler = watched[i]->handler;
            handler();
            ran = true;
        }
    }
    return ran;
}

std::size_t ManualMainQueue::runUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        // A round of ready sources adds one to the total, however many handlers ran in it.
        const std::size_t ran = runDue() + (runReadySources(0) ? 1 : 0);
        if (ran == 0) {
            return total;
        }
        total += ran;
    }
}

bool ManualMainQueue::runOneTurn() {
    runDue();
    return runReadySources(0);
}

// Moves from due time to due time, so each task sees the clock at its own moment. With a timer
// repeating every 4 seconds, advance(10) from 0 stops at 4 and 8 and ends at 10.
void ManualMainQueue::advance(double seconds) {
    const double target = clock_.now() + seconds;
    runUntilIdle();
    for (;;) {
        double next = std::numeric_limits<double>::infinity();
        {
            std::lock_guard lock(mutex_);
            // The entries are sorted, so the first one not cancelled is the earliest. It is looked
            // up again on each pass because tasks may add or cancel timers. Infinity, when none is
            // left, ends the loop.
            for (const auto& [key, entry] : entries_) {
                if (!entry->cancelled) {
                    next = key.first;
                    break;
                }
            }
        }
        if (next > target) {
            break;
        }
        clock_.advanceTo(next);
        runUntilIdle();
    }
    clock_.advanceTo(target);
    runUntilIdle();
}

bool ManualMainQueue::waitForReadable(int timeoutMilliseconds) {
    // The wait comes first, so tasks already due run after it ends. The result covers this poll
    // alone, not sources that run in runUntilIdle().
    const bool ran = runReadySources(timeoutMilliseconds);
    runUntilIdle();
    return ran;
}

std::size_t ManualMainQueue::pendingTaskCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = posted_.size();
    // Cancelled entries can still be in the map, so its size would be too high. A repeating timer
    // counts once.
    for (const auto& [key, entry] : entries_) {
        if (!entry->cancelled) {
            ++count;
        }
    }
    return count;
}

double ManualMainQueue::secondsUntilNextTask() const {
    std::lock_guard lock(mutex_);
    if (!posted_.empty()) {
        return 0;
    }
    for (const auto& [key, entry] : entries_) {
        if (!entry->cancelled) {
            // An overdue task gives 0, since a negative result is kept for an empty queue.
            return std::max(0.0, key.first - clock_.now());
        }
    }
    return -1;
}

}  // namespace zovovazi::testing
