/*
 * Checks a lock that serves waiters in the order they arrived, tells the holding thread from other
 * threads, and aborts on misuse. The order test holds the lock while six threads queue one at a
 * time, then releases it and expects them in start order. The death tests expect each misuse to
 * end the process with a message naming it: a second lock on the holding thread, an unlock from a
 * thread that does not hold it, and an unheld precondition.
 */
#include "orvik/io/TerminalLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(TerminalLockTest, WaitersAreServedInArrivalOrder) {
    orvik::TerminalLock lock;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    // Held before any worker starts, so every worker blocks in withLock and waitingThreads grows
    // by one per worker.
    lock.lock();
    constexpr int kThreads = 6;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            lock.withLock([&] {
                std::lock_guard guard(orderMutex);
                order.push_back(i);
            });
        });
        // The next thread starts only once this one holds its ticket.
        while (lock.waitingThreads() != i + 1) {
            std::this_thread::yield();
        }
    }
    // Released only once all six wait, so the recorded order 0 to 5 reflects the queue and not
    // thread start-up.
    lock.unlock();
    for (auto& thread : threads) {
        thread.join();
    }
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(order, expected);
}

TEST(TerminalLockTest, KnowsWhetherTheCallingThreadOwnsIt) {
    orvik::TerminalLock lock;
    EXPECT_FALSE(lock.isOwnedByCurrentThread());
    const int result = lock.withLock([&] {
        EXPECT_TRUE(lock.isOwnedByCurrentThread());
        bool otherOwns = true;
        // Asked from a second thread while this thread holds the lock, the query must answer
        // false.
        std::thread([&] { otherOwns = lock.isOwnedByCurrentThread(); }).join();
        EXPECT_FALSE(otherOwns);
        lock.preconditionLocked(__FILE__, __LINE__);
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(lock.isOwnedByCurrentThread());
}

TEST(TerminalLockDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            orvik::TerminalLock lock;
            lock.lock();
            lock.lock();
        },
        "locked again on the thread that holds it");
    EXPECT_DEATH(
        {
            orvik::TerminalLock lock;
            lock.lock();
            std::thread([&] { lock.unlock(); }).join();
        },
        "unlocked by a thread that does not hold it");
    EXPECT_DEATH(
        {
            orvik::TerminalLock lock;
            lock.unlock();
        },
        "unlocked by a thread that does not hold it");
    EXPECT_DEATH(
        {
            orvik::TerminalLock lock;
            lock.preconditionLocked("Caller.cpp", 12);
        },
        "not held by this thread \\(Caller.cpp:12\\)");
}

} // namespace
