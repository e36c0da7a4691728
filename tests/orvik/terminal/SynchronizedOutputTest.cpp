// The synchronized-output record and its one watchdog, on a manual clock, and on a real timer
// thread against a stand-in for the terminal lock.
#include "orvik/terminal/SynchronizedOutput.h"

#include "base/ManualExecutor.h"
#include "base/TimerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvik {
namespace {

using namespace std::chrono_literals;
using Counters = SynchronizedOutput::WatchdogCounters;

// Plays the terminal: the expiry handler ends the batch when the record says it is current.
struct ManualFixture {
    base::ManualExecutor clock;
    std::vector<uint64_t> expiries;
    std::vector<uint64_t> ended;
    SynchronizedOutput sync{clock, [this](uint64_t generation) {
                                expiries.push_back(generation);
                                if (sync.expire(generation) && sync.end()) {
                                    ended.push_back(generation);
                                    sync.noteChange(false);
                                }
                            }};

    void begin(bool insideFeed = false) {
        sync.begin();
        sync.noteChange(insideFeed);
    }
    void end(bool insideFeed = false) {
        sync.end();
        sync.noteChange(insideFeed);
    }
};

TEST(SynchronizedOutputTest, TimeOutEndsTheBatch) {
    ManualFixture f;
    f.begin();
    EXPECT_TRUE(f.sync.active());
    f.clock.advanceBy(999ms);
    EXPECT_TRUE(f.ended.empty());
    f.clock.advanceBy(1ms);
    EXPECT_EQ(f.ended, std::vector<uint64_t>{1});
    EXPECT_FALSE(f.sync.active());
    EXPECT_EQ(f.sync.counters(), (Counters{1, 0, 0, 1}));
    EXPECT_EQ(f.clock.pendingCount(), 0u);
}

TEST(SynchronizedOutputTest, EveryBeginRearmsForItsOwnGeneration) {
    ManualFixture f;
    f.begin();
    f.clock.advanceBy(600ms);
    f.begin(); // a new frame inside the same batch pushes the deadline out
    EXPECT_EQ(f.sync.generation(), 2u);
    f.clock.advanceBy(600ms);
    EXPECT_TRUE(f.expiries.empty());
    f.clock.advanceBy(400ms);
    EXPECT_EQ(f.ended, std::vector<uint64_t>{2});
    EXPECT_EQ(f.sync.counters(), (Counters{1, 1, 0, 1}));
}

TEST(SynchronizedOutputTest, EndCancelsAndStaleGenerationsAreIgnored) {
    ManualFixture f;
    f.begin();
    f.end();
    EXPECT_EQ(f.sync.counters(), (Counters{1, 0, 1, 0}));
    f.clock.advanceBy(5s);
    EXPECT_TRUE(f.expiries.empty());

    f.begin(); // generation 2
    EXPECT_FALSE(f.sync.expire(1));
    EXPECT_TRUE(f.sync.active());
    f.end();
    EXPECT_FALSE(f.sync.expire(2)) << "a closed batch cannot be ended again";
    EXPECT_FALSE(f.sync.end());
}

// Inside a feed only the state at the end of the outermost feed counts: a burst of batches
// that ends closed arms nothing.
TEST(SynchronizedOutputTest, WatchdogWaitsForTheEndOfTheFeed) {
    ManualFixture f;
    for (int i = 0; i < 100; ++i) {
        f.begin(true);
        f.end(true);
    }
    EXPECT_TRUE(f.sync.watchdogUpdatePending());
    EXPECT_EQ(f.clock.pendingCount(), 0u);
    f.sync.flushWatchdog();
    EXPECT_EQ(f.clock.pendingCount(), 0u);
    EXPECT_EQ(f.sync.counters(), Counters{});

    f.begin(true);
    f.sync.flushWatchdog();
    EXPECT_FALSE(f.sync.watchdogUpdatePending());
    EXPECT_EQ(f.sync.counters(), (Counters{1, 0, 0, 0}));
    f.clock.advanceBy(1s);
    EXPECT_EQ(f.ended, std::vector<uint64_t>{101});
}

TEST(SynchronizedOutputTest, TimeoutSecondsAreKeptUsable) {
    ManualFixture f;
    const struct {
        double given;
        double kept;
    } cases[] = {
        {0.25, 0.25},
        {-3, 0},
        {std::nan(""), SynchronizedOutput::kDefaultTimeoutSeconds},
        {std::numeric_limits<double>::infinity(), 86400},
        {1e300, 86400},
    };
    for (const auto& row : cases) {
        f.sync.setTimeoutSeconds(row.given);
        EXPECT_EQ(f.sync.timeoutSeconds(), row.kept) << row.given;
    }
    f.sync.setTimeoutSeconds(0.25);
    f.begin();
    f.clock.advanceBy(250ms);
    EXPECT_EQ(f.ended, std::vector<uint64_t>{1});
}

TEST(SynchronizedOutputTest, NoExpiryAfterShutdown) {
    ManualFixture f;
    f.begin();
    f.sync.shutdown();
    f.clock.advanceBy(2s);
    EXPECT_TRUE(f.expiries.empty());
    EXPECT_TRUE(f.sync.active());
}

// The watchdog on a real timer thread races a feeding thread that opens and closes batches
// under the same lock the expiry takes. Meant for ThreadSanitizer as much as for the result:
// every batch ends, by the program or by its time-out, and shutdown waits for a running expiry.
TEST(SynchronizedOutputTest, RealTimerThreadTakesTheLock) {
    base::TimerQueue timers("sync-test");
    std::mutex terminalLock;
    std::atomic<int> expiries = 0;
    std::unique_ptr<SynchronizedOutput> sync;
    sync = std::make_unique<SynchronizedOutput>(timers, [&](uint64_t generation) {
        std::lock_guard hold(terminalLock);
        expiries.fetch_add(1);
        if (sync->expire(generation)) {
            sync->end();
            sync->noteChange(false);
        }
    });
    {
        std::lock_guard hold(terminalLock);
        sync->setTimeoutSeconds(0);
    }
    for (int i = 0; i < 300; ++i) {
        std::lock_guard hold(terminalLock);
        sync->begin();
        sync->noteChange(false);
        if (i % 3 == 0) {
            sync->end();
            sync->noteChange(false);
        }
    }
    // The last batch stays open until its time-out closes it.
    for (int spin = 0; spin < 5000; ++spin) {
        {
            std::lock_guard hold(terminalLock);
            if (!sync->active()) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    {
        std::lock_guard hold(terminalLock);
        EXPECT_FALSE(sync->active());
        const Counters c = sync->counters();
        EXPECT_EQ(c.armed + c.rearmed, 300u);
        EXPECT_GE(c.fired, 1u);
        EXPECT_LE(c.fired, uint64_t(expiries.load()));
    }
    // Outside the lock, as the terminal's destructor does it.
    sync->shutdown();
}

} // namespace
} // namespace orvik
