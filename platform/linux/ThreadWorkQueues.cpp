/*
 * Runs tasks on plain threads in two ways: a pool whose workers share one first-in, first-out
 * list, and a serial queue whose single worker takes tasks by due time. Callers add a task under a
 * mutex and signal a condition variable; a worker takes it out under the same mutex and runs it
 * unlocked. Shared pools are made on first request and kept by service class, while the make
 * functions hand out separate queues. On destruction a pool finishes what is queued, but a serial
 * queue drops tasks not yet due.
 */
#include "platform/linux/ThreadWorkQueues.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zovovazi {

namespace {

void nameCurrentThread(const std::string& label) {
    // Thread names are limited to 15 bytes: keep the most specific end of a reverse-DNS label.
    const std::string shortName = label.size() <= 15 ? label : label.substr(label.size() - 15);
    // "net.zovovazi.mac.global.utility" becomes ".global.utility"; Linux refuses a longer name
    // instead of shortening it.
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::size_t poolSize(QualityOfService qos) {
    // hardware_concurrency may answer 0 when the count is unknown; the floor of 2 also keeps cores
    // / 2 at 1 or more. With 6 cores the sizes are 6 and 3, with 16 they reach the caps of 8 and
    // 4.
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    switch (qos) {
        case QualityOfService::userInteractive:
        case QualityOfService::userInitiated:
            return std::min<std::size_t>(cores, 8);
        case QualityOfService::utility:
            return std::min<std::size_t>(cores / 2, 4);
        case QualityOfService::background:
            return 2;
    }
    return 2;
}

}  // namespace

class ThreadPool final : public WorkQueue {
  public:
    ThreadPool(std::string label, std::size_t threads) {
        workers_.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this, label] {
                nameCurrentThread(label);
                run();
            });
        }
    }

    // Has to run outside the pool's own threads, since a worker cannot join itself.
    ~ThreadPool() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_) {
            worker.join();
        }
    }

    void async(Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

  private:
    void run() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // Stopping alone does not end a worker: if three tasks are left, they are still
                // taken and run first.
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    // Declared last because the threads start in the constructor and use the members above at
    // once.
    std::vector<std::thread> workers_;
};

namespace {

class ThreadSerialQueue final : public SerialQueue {
  public:
    explicit ThreadSerialQueue(std::string label)
        : label_(std::move(label)), state_(std::make_shared<State>()) {
        // Captures copies and no pointer to the queue, so the worker can outlive it when a task
        // destroys the queue.
        worker_ = std::thread([state = state_, label = label_] {
            nameCurrentThread(label);
            run(*state);
        });
    }

    ~ThreadSerialQueue() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        if (worker_.get_id() == std::this_thread::get_id()) {
            // The last owner was one of our own tasks: the worker holds the state and ends by itself.
            worker_.detach();
        } else {
            worker_.join();
        }
    }

    void async(Task task) override { asyncAfter(0, std::move(task)); }

    void asyncAfter(double delaySeconds, Task task) override {
        const auto delay = std::chrono::duration<double>(std::max(0.0, delaySeconds));
        const auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(delay);
        {
            std::lock_guard lock(state_->mutex);
            // Equal due times keep their order: a multimap inserts after existing equal keys.
            state_->tasks.emplace(due, std::move(task));
        }
        // The new task may be due first: a worker sleeping towards a task 10 s away must wake to
        // see one due in 1 s.
        state_->wake.notify_one();
    }

    const std::string& label() const override { return label_; }

  private:
    using SteadyClock = std::chrono::steady_clock;

    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<SteadyClock::time_point, Task> tasks;
        bool stopping = false;
    };

    static void run(State& state) {
        std::unique_lock lock(state.mutex);
        for (;;) {
            if (state.tasks.empty()) {
                if (state.stopping) {
                    return;
                }
                state.wake.wait(lock);
                continue;
            }
            const auto first = state.tasks.begin();
            if (first->first > SteadyClock::now()) {
                if (state.stopping) {
                    return;  // Only delayed tasks are left: they are dropped.
                }
                state.wake.wait_until(lock, first->first);
                continue;
            }
            // The task runs and is released unlocked: it may queue more work here, or drop the
            // last reference to the queue, whose destructor locks the same mutex.
            Task task = std::move(first->second);
            state.tasks.erase(first);
            lock.unlock();
            task();
            task = nullptr;  // Release what the task holds before taking the lock again.
            lock.lock();
        }
    }

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace

ThreadWorkQueues::ThreadWorkQueues() = default;

ThreadWorkQueues::~ThreadWorkQueues() = default;

WorkQueue& ThreadWorkQueues::global(QualityOfService qos) {
    // Indexed by the enumerator's value, so the labels must stand in the order of those values.
    static constexpr const char* labels[] = {
        "net.zovovazi.mac.global.interactive", "net.zovovazi.mac.global.initiated",
        "net.zovovazi.mac.global.utility", "net.zovovazi.mac.global.background"};
    const auto index = static_cast<std::size_t>(qos);
    // Held through the creation, so two threads asking first at the same time get the same pool.
    std::lock_guard lock(poolsMutex_);
    if (!pools_[index]) {
        pools_[index] = std::make_unique<ThreadPool>(labels[index], poolSize(qos));
    }
    return *pools_[index];
}

std::shared_ptr<SerialQueue> ThreadWorkQueues::makeSerialQueue(const std::string& label, QualityOfService) {
    return std::make_shared<ThreadSerialQueue>(label);
}

std::shared_ptr<WorkQueue> ThreadWorkQueues::makeConcurrentQueue(const std::string& label, std::size_t width,
                                                                 QualityOfService) {
    // A width of 0 still gets one worker, or its tasks would never run.
    return std::make_shared<ThreadPool>(label, std::max<std::size_t>(width, 1));
}

}  // namespace zovovazi
