/*
 * Runs tasks on real threads and checks the order on a serial queue, completion on the global
 * queue, the width of a concurrent queue and the release of a queue from within its own task.
 * Tasks report through a latch that the test thread waits on with a time limit, so a lost task
 * fails the test instead of hanging it.
 */
#include "platform/linux/ThreadWorkQueues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zovovazi {
namespace {

// Waits on a condition signalled by worker threads; no fixed sleeps.
class Latch {
public:
    explicit Latch(int count) : count_(count) {}
    void countDown() {
        std::lock_guard lock(mutex_);
        // Notifies with the mutex held, so the waiting thread cannot return and destroy the latch
        // before the notification is done.
        if (--count_ == 0) {
            done_.notify_all();
        }
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        // The condition also covers a count that reached zero before the wait began; false means
        // that ten seconds passed.
        return done_.wait_for(lock, std::chrono::seconds(10), [this] { return count_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_;
};

TEST(ThreadWorkQueuesTest, SerialQueueRunsTasksInOrderWithDelayedOnesAfterDue) {
    ThreadWorkQueues queues;
    auto serial = queues.makeSerialQueue("net.zovovazi.mac.test", QualityOfService::utility);
    EXPECT_EQ(serial->label(), "net.zovovazi.mac.test");
    std::mutex mutex;
    std::vector<int> order;
    Latch latch(4);
    auto add = [&](int value) {
        // The value is copied since the parameter is gone once add returns; the rest refers to
        // locals of the test.
        return [&, value] {
            {
                std::lock_guard lock(mutex);
                order.push_back(value);
            }
            // Counts down after the push, so all four values are in the list when the wait
            // returns.
            latch.countDown();
        };
    };
    // Queued first but due 50 milliseconds later, so the three immediate tasks overtake it.
    serial->asyncAfter(0.05, add(4));
    for (int i = 1; i <= 3; ++i) {
        serial->async(add(i));
    }
    ASSERT_TRUE(latch.wait());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ThreadWorkQueuesTest, GlobalQueueRunsEveryTask) {
    ThreadWorkQueues queues;
    Latch latch(100);
    for (int i = 0; i < 100; ++i) {
        queues.global(QualityOfService::userInitiated).async([&] { latch.countDown(); });
    }
    EXPECT_TRUE(latch.wait());
}

TEST(ThreadWorkQueuesTest, ConcurrentQueueRunsTasksUpToItsWidthAtOnce) {
    constexpr int kWidth = 3;
    ThreadWorkQueues queues;
    auto pool = queues.makeConcurrentQueue("net.zovovazi.mac.test.pool", kWidth, QualityOfService::utility);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;
    bool widthReached = false;
    // Four times the width, so there are more tasks than may run at once and a pool that is too
    // wide would show.
    Latch latch(4 * kWidth);
    for (int i = 0; i < 4 * kWidth; ++i) {
        pool->async([&] {
            {
                // The first tasks wait until a whole width of them runs: with fewer threads they would not
                // end in time.
                std::unique_lock lock(mutex);
                ++running;
                mostAtOnce = std::max(mostAtOnce, running);
                // Stays true once three tasks have met, so the other nine pass without waiting for
                // partners.
                widthReached = widthReached || running == kWidth;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(10), [&] { return widthReached; });
            }
            latch.countDown();
            std::lock_guard lock(mutex);
            --running;
        });
    }
    ASSERT_TRUE(latch.wait());
    // Tasks still take the mutex after their countdown, so the pool is released before the result
    // is read without a lock.
    pool.reset();
    EXPECT_EQ(mostAtOnce, kWidth);
}

TEST(ThreadWorkQueuesTest, SerialQueueReleasedByItsOwnTaskDoesNotDeadlock) {
    ThreadWorkQueues queues;
    auto serial = queues.makeSerialQueue("net.zovovazi.mac.selfowned", QualityOfService::background);
    Latch latch(1);
    // The task holds its own reference to the queue, and the lambda is mutable so that it can drop
    // it. If the test thread has dropped its reference first, the queue is destroyed on its own
    // worker, where joining that thread would deadlock.
    serial->async([keep = serial, &latch]() mutable {
        latch.countDown();
        keep.reset();
    });
    serial.reset();
    EXPECT_TRUE(latch.wait());
}

}  // namespace
}  // namespace zovovazi
