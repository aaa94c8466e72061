/*
 * Drives ManualMainQueue by hand and checks when its tasks run. Posted and delayed tasks stay
 * queued until a test calls runUntilIdle, advance or runUntil; advance moves the FakeClock that
 * the fixture shares with the queue. Tasks append to the fixture's log, whose contents then show
 * order and cancellation. The handle returned for delayed work owns it, which is why tests keep
 * handles in variables. The last test uses a real socket pair instead of the clock.
 */
#include "tests/support/ManualMainQueue.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zovovazi::testing {
namespace {

class ManualMainQueueTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Declared after clock, which it is built on.
    ManualMainQueue queue{clock};
    std::vector<std::string> log;

    MainQueue::Task record(std::string name) {
        return [this, name = std::move(name)] { log.push_back(name); };
    }
};

TEST_F(ManualMainQueueTest, RunsPostedTasksInOrderAndNothingBeforeAsked) {
    queue.post(record("a"));
    queue.post([this] {
        log.push_back("b");
        queue.post(record("d"));  // Queued behind what is already waiting.
    });
    queue.post(record("c"));
    EXPECT_TRUE(log.empty());
    // The count of 4 includes d, which was posted while the queue was already running.
    EXPECT_EQ(queue.runUntilIdle(), 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ManualMainQueueTest, DelayedTasksRunAtTheirTimeInDueOrder) {
    const double start = clock.now();
    std::vector<double> times;
    const TaskHandle late = queue.postAfter(0.3, [&] {
        times.push_back(clock.now() - start);
        log.push_back("late");
    });
    const TaskHandle early = queue.postAfter(0.1, [&] {
        times.push_back(clock.now() - start);
        log.push_back("early");
    });
    const TaskHandle earlySecond = queue.postAfter(0.1, [&] { log.push_back("early-second"); });
    const TaskHandle negative = queue.postAfter(-5, record("negative-is-now"));

    // At 0.05 s just the negative delay has run, being treated as zero. The next step, to 0.35 s,
    // passes both 0.1 s tasks in the order they were posted, then the one at 0.3 s although it was
    // posted first.
    queue.advance(0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"negative-is-now"}));
    queue.advance(0.3);
    EXPECT_EQ(log, (std::vector<std::string>{"negative-is-now", "early", "early-second", "late"}));
    ASSERT_EQ(times.size(), 2u);
    // The clock stops at each due time (wall dates near 1.8e9 s resolve to about 0.25 us).
    EXPECT_NEAR(times[0], 0.1, 1e-6);
    EXPECT_NEAR(times[1], 0.3, 1e-6);
    EXPECT_NEAR(clock.now() - start, 0.35, 1e-6);
}

TEST_F(ManualMainQueueTest, CancelledTasksNeverRun) {
    TaskHandle handle = queue.postAfter(1, record("cancelled"));
    const TaskHandle kept = queue.postAfter(1, record("kept"));
    EXPECT_TRUE(handle.isActive());
    handle.cancel();
    handle.cancel();  // Twice is harmless.
    EXPECT_FALSE(handle.isActive());
    queue.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));

    TaskHandle ran = queue.postAfter(0, record("ran"));
    queue.runUntilIdle();
    EXPECT_FALSE(ran.isActive());
    ran.cancel();  // After it ran: nothing happens.
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(ManualMainQueueTest, AHandleThatGoesCancelsItsTask) {
    { const TaskHandle dropped = queue.postAfter(1, record("dropped")); }
    { const TaskHandle timer = queue.scheduleRepeating(0.1, 0, record("timer")); }
    TaskHandle replaced = queue.postAfter(1, record("replaced"));
    // Assignment cancels the task the handle held before; the move below instead carries its task
    // over to keeper.
    replaced = queue.postAfter(1, record("replacement"));
    TaskHandle moved = queue.postAfter(1, record("moved"));
    const TaskHandle keeper = std::move(moved);
    PendingTasks pending;
    pending.add(queue.postAfter(0.5, record("pending-1")));
    pending.add(queue.postAfter(1, record("pending-2")));
    {
        PendingTasks gone;
        gone.add(queue.postAfter(1, record("gone")));
    }

    // At 0.6 s pending-1, due at 0.5 s, has run. pending-3 is then added for 1.6 s and joins
    // pending-2, hence a size of 2.
    queue.advance(0.6);
    pending.add(queue.postAfter(1, record("pending-3")));
    EXPECT_EQ(pending.size(), 2u);  // The task that ran is forgotten.
    queue.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"pending-1", "replacement", "moved", "pending-2", "pending-3"}));
    EXPECT_EQ(queue.pendingTaskCount(), 0u);
}

TEST_F(ManualMainQueueTest, RepeatingTimerFiresEveryIntervalUntilItCancelsItself) {
    int fired = 0;
    // Declared before it is assigned, so that the callback can cancel the timer through the
    // reference.
    TaskHandle timer;
    timer = queue.scheduleRepeating(0.6, 0.1, [&] {
        if (++fired == 3) {
            timer.cancel();
        }
    });
    queue.advance(0.59);
    EXPECT_EQ(fired, 0);
    queue.advance(0.01);
    EXPECT_EQ(fired, 1);
    queue.advance(10);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ManualMainQueueTest, TaskPostingDelayedWorkDuringAdvanceRunsWithinTheSameAdvance) {
    TaskHandle rePoll;
    // rePoll lives outside the callback because a local handle would cancel the new task on
    // return. That task is due at 0.1 + 0.14 = 0.24 s, so nothing is logged at 0.2 s.
    const TaskHandle poll = queue.postAfter(0.1, [&] { rePoll = queue.postAfter(0.14, record("re-poll")); });
    queue.advance(0.2);
    EXPECT_TRUE(log.empty());
    queue.advance(0.04);
    EXPECT_EQ(log, (std::vector<std::string>{"re-poll"}));
}

TEST_F(ManualMainQueueTest, ReadSourceRunsWhenTheDescriptorIsReadable) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
    std::string received;
    TaskHandle source = queue.watchReadable(fds[0], [&] {
        char buffer[16];
        // MSG_DONTWAIT keeps the callback from blocking the queue if there is nothing to read.
        const ssize_t n = ::recv(fds[0], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    queue.runUntilIdle();
    EXPECT_TRUE(received.empty());

    ASSERT_EQ(::send(fds[1], "ping", 4, 0), 4);
    EXPECT_TRUE(queue.runUntil([&] { return received == "ping"; }));

    source.cancel();
    ASSERT_EQ(::send(fds[1], "more", 4, 0), 4);
    // The second datagram is waiting in the socket, but with the source cancelled nothing reads
    // it.
    EXPECT_FALSE(queue.waitForReadable(10));
    EXPECT_EQ(received, "ping");
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace zovovazi::testing
