/*
 * Tests base::Locked, base::LockedCount and base::LockedVoidCallback. Four threads each add 5000
 * items to the vector and 5000 to the count, expecting 20000 of each. A callback that replaces
 * itself while running shows that call runs it outside the lock.
 */
#include "base/Locked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LockedTest, ConcurrentUpdatesAreNeverLost) {
    base::Locked<std::vector<int>> cell;
    base::LockedCount count;
    constexpr int kPerThread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                cell.withLock([](std::vector<int>& v) { v.push_back(1); });
                count.add(1);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(cell.withLock([](const std::vector<int>& v) { return v.size(); }),
              size_t(4 * kPerThread));
    EXPECT_EQ(count.load(), 4 * kPerThread);
}

TEST(LockedTest, CallbackRunsOutsideTheLockSoItMayReplaceItself) {
    base::LockedVoidCallback callback;
    // call returns false while no callback is set.
    EXPECT_FALSE(callback.call());
    int calls = 0;
    callback.replace([&] {
        ++calls;
        callback.replace([&] { calls += 10; }); // would deadlock if called under the lock
    });
    EXPECT_TRUE(callback.call());
    EXPECT_TRUE(callback.call());
    // 1 from the first callback, then 10 from the replacement it installed.
    EXPECT_EQ(calls, 11);
}

} // namespace
