/*
 * Exercises ClosedTabStack, a bounded stack of closed tabs in which each entry holds a snapshot
 * and may also hold the tab's still-running session for a keep-alive period. push, expire, pop and
 * removeAll each return the sessions the stack gives up, so the caller can end them. expire calls
 * a function that may refresh the snapshot before the session is let go. The tests use int
 * sessions for easy comparison, plus a move-only type, and a randomized run checks that each
 * pushed session comes back exactly once.
 */
#include "core/workspace/ClosedTabStack.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

namespace {

using namespace std::chrono_literals;
using quarn::ClosedTabSnapshot;
using Stack = quarn::ClosedTabStack<int>;
using Time = Stack::Time;

const Time t0 = Time{} + 1000s;

// The index and the single output line identify the tab, so later checks can tell entries apart.
ClosedTabSnapshot snapshot(int index) {
    ClosedTabSnapshot s;
    s.index = index;
    s.outputLines = {"line of tab " + std::to_string(index)};
    return s;
}

// An expiry callback that returns the snapshot unchanged, for tests that only look at which
// sessions come back.
ClosedTabSnapshot keep(const ClosedTabSnapshot& s, int&) {
    return s;
}

TEST(ClosedTabStack, KeepAliveDecidesWhetherTheSessionStays) {
    Stack stack;
    // A keep-alive of zero, a negative one or NaN hands the session straight back and keeps only
    // the snapshot, which is why nextExpiry stays empty.
    EXPECT_EQ(stack.push(snapshot(0), 7, t0, 0), std::vector<int>{7}); // handed back at once
    EXPECT_EQ(stack.push(snapshot(1), 8, t0, -3), std::vector<int>{8});
    EXPECT_EQ(stack.push(snapshot(2), 9, t0, std::nan("")), std::vector<int>{9});
    EXPECT_EQ(stack.nextExpiry(), std::nullopt); // snapshot-only entries
    // Without a session there is nothing to keep alive, so the 30 s keep-alive sets no deadline.
    EXPECT_EQ(stack.push(snapshot(3), std::nullopt, t0, 30), std::vector<int>{});
    EXPECT_EQ(stack.nextExpiry(), std::nullopt);

    EXPECT_EQ(stack.push(snapshot(4), 10, t0, 30), std::vector<int>{});
    // A deadline is the push time plus the keep-alive: t0 + 30s for session 10 and t0 + 1s + 1.5s
    // = t0 + 2500ms for session 11, the earlier of which nextExpiry reports.
    EXPECT_EQ(stack.push(snapshot(5), 11, t0 + 1s, 1.5), std::vector<int>{});
    EXPECT_EQ(stack.nextExpiry(), t0 + 2500ms);

    // A huge keep-alive is bounded instead of overflowing the clock.
    EXPECT_EQ(stack.push(snapshot(6), 12, t0, 1e300), std::vector<int>{});
    // At one hour, sessions 10 and 11 are past their deadlines and come back in push order, while
    // 12 still has a deadline later than that hour.
    EXPECT_EQ(stack.expire(t0 + 3600s, keep), (std::vector<int>{10, 11}));
    ASSERT_TRUE(stack.nextExpiry());
    EXPECT_GT(*stack.nextExpiry(), t0 + 3600s);
    // removeAll returns only 12, the one session still held; the other entries are snapshot-only.
    EXPECT_EQ(stack.removeAll(), std::vector<int>{12});
}

TEST(ClosedTabStack, ExpiryAtTheDeadlineRefreshesAndKeepsTheSnapshot) {
    Stack stack;
    (void)stack.push(snapshot(0), 1, t0, 10);
    (void)stack.push(snapshot(1), 2, t0, 5);
    (void)stack.push(snapshot(2), 3, t0, 10);

    std::vector<int> refreshed;
    const auto refresh = [&](const ClosedTabSnapshot& s, int& live) {
        refreshed.push_back(live);
        ClosedTabSnapshot fresh = s;
        fresh.outputLines.push_back("refreshed");
        fresh.directory = "/now";
        return fresh;
    };
    // One nanosecond before session 2's deadline, nothing expires.
    EXPECT_EQ(stack.expire(t0 + 5s - 1ns, refresh), std::vector<int>{});
    EXPECT_EQ(stack.expire(t0 + 5s, refresh), std::vector<int>{2}); // equal to liveUntil
    EXPECT_EQ(stack.nextExpiry(), t0 + 10s);
    // Sessions 1 and 3 share a deadline and come back in push order, and the callback saw 2 first,
    // then 1 and 3.
    EXPECT_EQ(stack.expire(t0 + 60s, refresh), (std::vector<int>{1, 3})); // oldest first
    EXPECT_EQ(refreshed, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(stack.nextExpiry(), std::nullopt);
    // Expired entries hold no session any more, so a later expiry returns nothing.
    EXPECT_EQ(stack.expire(t0 + 120s, refresh), std::vector<int>{}); // only once

    // pop takes the newest entry, index 2, whose snapshot is the one the callback returned.
    const auto top = stack.pop();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->live, std::nullopt);
    EXPECT_EQ(top->snapshot.index, 2);
    EXPECT_EQ(top->snapshot.directory, "/now");
    EXPECT_EQ(top->snapshot.outputLines.back(), "refreshed");
}

TEST(ClosedTabStack, EleventhPushDropsTheOldestAndReturnsItsSession) {
    Stack stack;
    // Capacity is ten entries, so ten pushes that each hold a session fill it.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(stack.push(snapshot(i), 100 + i, t0, 30), std::vector<int>{});
    }
    // The eleventh push drops the oldest entry, index 0, and returns its session 100, even though
    // the new entry has none.
    EXPECT_EQ(stack.push(snapshot(10), std::nullopt, t0, 30), std::vector<int>{100});
    EXPECT_EQ(stack.size(), 10u);
    (void)stack.expire(t0 + 30s, keep); // all snapshot-only now
    // The oldest entry, index 1, is dropped here, but it is snapshot-only by now, so no session
    // comes back.
    EXPECT_EQ(stack.push(snapshot(11), 200, t0 + 31s, 30),
              std::vector<int>{}); // nothing live dropped

    const auto newest = stack.pop();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->snapshot.index, 11);
    EXPECT_EQ(newest->live, 200);
    // After two drops and a pop, the oldest snapshot left is index 2, at the front, so snapshots
    // lists entries oldest first.
    EXPECT_EQ(stack.snapshots().front().index, 2);
}

TEST(ClosedTabStack, PopAndRemoveAllOnAnEmptyStack) {
    Stack stack;
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.pop(), std::nullopt);
    EXPECT_EQ(stack.removeAll(), std::vector<int>{});
    (void)stack.push(snapshot(0), 1, t0, 30);
    (void)stack.push(snapshot(1), std::nullopt, t0, 30);
    (void)stack.push(snapshot(2), 3, t0, 30);
    // Only entries that still hold a session contribute, oldest first.
    EXPECT_EQ(stack.removeAll(), (std::vector<int>{1, 3}));
    EXPECT_TRUE(stack.isEmpty());
}

TEST(ClosedTabStack, MoveOnlySessions) {
    quarn::ClosedTabStack<std::unique_ptr<int>> stack;
    // push must move the session in and pop must move it out, since a unique_ptr cannot be copied.
    EXPECT_TRUE(stack.push(snapshot(0), std::make_unique<int>(5), t0, 30).empty());
    auto popped = stack.pop();
    ASSERT_TRUE(popped && popped->live);
    EXPECT_EQ(**popped->live, 5);
}

// Whatever happens, every live session pushed comes back exactly once: by push, expire, pop
// or removeAll. A session lost would keep a shell running unowned; one returned twice would be
// hung up twice.
TEST(ClosedTabStack, EverySessionComesBackExactlyOnce) {
    // Twenty fixed seeds make each run repeatable.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        Stack stack;
        // Counts how many times each session id came back.
        std::map<int, int> returned;
        int pushed = 0;
        Time now = t0;
        const auto take = [&](const std::vector<int>& sessions) {
            for (int session : sessions) {
                ++returned[session];
            }
        };
        for (int step = 0; step < 400; ++step) {
            // Time advances by 0 to 3999 ms per step, so keep-alives of 0, 2.5, 5 and 7.5 s expire
            // at varied points.
            now += std::chrono::milliseconds(random() % 4000);
            // Half the steps push; expire and pop each get one sixth, and the remaining sixth
            // calls removeAll only one time in eight.
            switch (random() % 6) {
            case 0:
            case 1:
            case 2: {
                // Three pushes in four carry a session, numbered from 1 upwards by pushed.
                const bool withLive = random() % 4 != 0;
                const double keepAlive = static_cast<double>(random() % 4) * 2.5; // 0 sometimes
                if (withLive) {
                    ++pushed;
                }
                take(stack.push(snapshot(step), withLive ? std::optional(pushed) : std::nullopt,
                                now, keepAlive));
                break;
            }
            case 3:
                take(stack.expire(now, keep));
                break;
            case 4:
                if (auto popped = stack.pop(); popped && popped->live) {
                    take({*popped->live});
                }
                break;
            default:
                if (random() % 8 == 0) {
                    take(stack.removeAll());
                }
                break;
            }
            ASSERT_LE(stack.size(), Stack::capacity);
        }
        // The final removeAll collects whatever is still held, so every pushed session must now
        // have been counted.
        take(stack.removeAll());
        // As many distinct ids as sessions pushed, each seen once and within 1..pushed, means none
        // was lost and none was returned twice.
        ASSERT_EQ(returned.size(), static_cast<size_t>(pushed)) << "seed " << seed;
        for (const auto& [session, times] : returned) {
            ASSERT_EQ(times, 1) << "session " << session << " seed " << seed;
            ASSERT_GE(session, 1);
            ASSERT_LE(session, pushed);
        }
    }
}

} // namespace
