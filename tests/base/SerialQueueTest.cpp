/*
 * Tests the serial queue and the manual executor by behaviour: tasks from several threads run one
 * at a time and in each producer's order, sync from the queue's own thread runs inline, and the
 * thread carries the queue name cut to fifteen bytes. Timed tasks run by deadline, and a cancelled
 * one is destroyed at once. Destroying the queue runs work already queued and drops timers not yet
 * due. A task may also destroy its own queue. The executor only runs work when runUntilIdle or
 * advanceBy is called on the test thread, and advanceBy sets the clock to each task's deadline.
 */
#include "base/SerialQueue.h"

#include "base/ManualExecutor.h"
#include "base/ThreadName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(SerialQueueTest, RunsTasksOfEachProducerInOrderOneAtATime) {
    base::SerialQueue queue("test-serial");
    std::vector<int> seen; // touched only by the queue's thread
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    constexpr int kPerProducer = 2000;
    auto produce = [&](int producer) {
        for (int i = 0; i < kPerProducer; ++i) {
            // Each value holds its producer and its index: producer 1's third task gets 1 * 2000 +
            // 2 = 2002, and dividing by kPerProducer below gives back 1.
            queue.async([&, value = producer * kPerProducer + i] {
                // fetch_add returns the count before this task entered, so a non-zero result means
                // another task was still inside its body.
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                seen.push_back(value);
                running.fetch_sub(1);
            });
        }
    };
    std::thread a(produce, 0);
    std::thread b(produce, 1);
    a.join();
    b.join();
    std::vector<int> result;
    // The copy is made by a task on the queue's thread, queued after every async task, so it reads
    // seen with no lock and sees all of them.
    ASSERT_TRUE(queue.sync([&] { result = seen; }));
    ASSERT_EQ(result.size(), size_t(2 * kPerProducer));
    // -1 is below every value, so the first value of each producer passes the check.
    int lastOf[2] = {-1, -1};
    for (int value : result) {
        const int producer = value / kPerProducer;
        // Only order within one producer is checked; the two producers may interleave in any way.
        EXPECT_LT(lastOf[producer], value);
        lastOf[producer] = value;
    }
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, SyncOnItsOwnThreadRunsInlineInsteadOfDeadlocking) {
    base::SerialQueue queue("test-reentry");
    bool innerRan = false;
    bool innerWasCurrent = false;
    ASSERT_TRUE(queue.sync([&] {
        // This sync is called on the queue's thread while it runs the outer task; waiting for a
        // queued task there would wait on itself, so the test expects the inner task to run
        // inline.
        queue.sync([&] {
            innerRan = true;
            innerWasCurrent = queue.isCurrent();
        });
    }));
    EXPECT_TRUE(innerRan);
    EXPECT_TRUE(innerWasCurrent);
    // The test thread is not the queue's thread, even just after a sync returned.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, ThreadCarriesTheQueueNameCutToFifteenBytes) {
    base::SerialQueue queue("orvik-a-name-longer-than-fifteen");
    std::string name;
    ASSERT_TRUE(queue.sync([&] { name = base::currentThreadName(); }));
    // The test expects the first 15 bytes of the name, the most a Linux thread name holds before
    // its terminator.
    EXPECT_EQ(name, "orvik-a-name-lo");
}

TEST(SerialQueueTest, TimedTasksRunByDeadlineAndCancelledOnesNeverRun) {
    base::SerialQueue queue("test-timers");
    std::mutex mutex;
    std::vector<char> order;
    auto record = [&](char c) {
        return [&, c] {
            std::lock_guard lock(mutex);
            order.push_back(c);
        };
    };
    std::promise<void> lastRan;
    // Deadlines are 60, 20, 40 (cancelled) and 40 ms, plus one task with no delay. The 60 ms task
    // is last, so once it fulfils the promise every other task has run.
    queue.asyncAfter(60ms, [&] {
        record('c')();
        lastRan.set_value();
    });
    queue.asyncAfter(20ms, record('a'));
    auto capture = std::make_shared<int>(7);
    std::weak_ptr<int> watch = capture;
    // After capture.reset() below, the timer's copy of the pointer is its only owner, so watch
    // expiring right after cancel shows the task was destroyed during cancel.
    base::TimerHandle cancelled = queue.asyncAfter(40ms, [capture, &record] { record('x')(); });
    capture.reset();
    queue.asyncAfter(40ms, record('b'));
    queue.async(record('0'));

    EXPECT_TRUE(cancelled.cancel());
    EXPECT_TRUE(watch.expired()) << "a cancelled task must release what it captured at once";
    // A second cancel of the same handle returns false.
    EXPECT_FALSE(cancelled.cancel());
    ASSERT_EQ(lastRan.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    // The task with no delay comes first, then the rest in deadline order; 'x' is missing because
    // it was cancelled.
    EXPECT_EQ(std::string(order.begin(), order.end()), "0abc");
}

TEST(SerialQueueTest, DestructionRunsDueTasksAndDropsLaterTimers) {
    std::atomic<int> ran{0};
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    {
        base::SerialQueue queue("test-teardown");
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        queue.async([gate] { gate.wait(); }); // holds the queue while work piles up
        for (int i = 0; i < 10; ++i) {
            queue.async([&] { ++ran; });
        }
        // A timer an hour away is not due at teardown. watch expiring after the scope shows the
        // queue destroyed it without running it.
        queue.asyncAfter(1h, [capture] {});
        capture.reset();
        // The gate opens before the destructor. The test expects all 10 queued tasks to have run
        // once destruction ends, and they sit behind the gate task.
        release.set_value();
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_TRUE(watch.expired());
}

TEST(SerialQueueTest, MayBeDestroyedByOneOfItsOwnTasks) {
    auto queue = std::make_unique<base::SerialQueue>("test-self-end");
    std::promise<void> done;
    base::SerialQueue* raw = queue.get();
    // The task resets the owning pointer, so the queue is destroyed from its own thread. The test
    // only needs done to be set within 10 s, with no hang.
    raw->async([&queue, &done] {
        queue.reset();
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

// Task 'b' is posted at clock 10 ms with a 5 ms delay, so it is due at 15 ms, before 'c' at 30 ms.
// It still runs within the same advanceBy call, in deadline order.
TEST(ManualExecutorTest, TimersRunInDeadlineOrderWithTheClockAtEachDeadline) {
    base::ManualExecutor executor;
    const auto start = executor.now();
    std::vector<std::pair<char, base::Clock::duration>> log;
    auto at = [&](char c) { return [&, c] { log.emplace_back(c, executor.now() - start); }; };
    executor.postAfter(30ms, at('c'));
    executor.postAfter(10ms, [&] {
        at('a')();
        executor.postAfter(5ms, at('b')); // due before 'c', posted while the clock runs
    });
    base::TimerHandle never = executor.postAfter(20ms, at('x'));
    EXPECT_TRUE(never.cancel());

    // Nothing is due at the start clock, so nothing runs.
    EXPECT_EQ(executor.runUntilIdle(), 0u);
    // Three tasks run (a, b, c); x was cancelled. The clock then stops at the full 40 ms, not at
    // the last deadline.
    EXPECT_EQ(executor.advanceBy(40ms), 3u);
    const std::vector<std::pair<char, base::Clock::duration>> expected = {
        {'a', 10ms}, {'b', 15ms}, {'c', 30ms}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(executor.now() - start, 40ms);
}

TEST(ManualExecutorTest, WorkPostedFromOtherThreadsWaitsForThePump) {
    base::ManualExecutor executor;
    std::atomic<bool> ranOnOwner{false};
    std::thread poster([&] {
        EXPECT_FALSE(executor.isCurrent());
        // The task only records whether it runs on the executor's thread. Posting from this thread
        // must not run it here.
        executor.post([&] { ranOnOwner = executor.isCurrent(); });
    });
    poster.join();
    EXPECT_FALSE(ranOnOwner);
    // waitForWork blocks up to 10 s until a task is pending; runUntilIdle then runs it on the test
    // thread, where isCurrent is true.
    ASSERT_TRUE(executor.waitForWork(10s));
    EXPECT_EQ(executor.runUntilIdle(), 1u);
    EXPECT_TRUE(ranOnOwner);
}

TEST(ManualExecutorTest, RunAndWaitReturnsFalseWhenTheExecutorDropsTheTask) {
    auto executor = std::make_unique<base::ManualExecutor>();
    std::promise<bool> result;
    std::thread waiter([&] { result.set_value(base::runAndWait(*executor, [] {})); });
    // Spins until runAndWait has queued its task, so the executor is destroyed while the task is
    // still pending.
    while (executor->pendingCount() == 0) {
        std::this_thread::yield();
    }
    executor.reset();
    waiter.join();
    // The executor was destroyed with the task unrun, so runAndWait returns false instead of
    // blocking forever.
    EXPECT_FALSE(result.get_future().get());
}

} // namespace
