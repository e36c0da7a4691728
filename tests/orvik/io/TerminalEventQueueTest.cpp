/*
 * Checks that TerminalEventQueue merges events posted from any thread into drains that run on the
 * main executor, and that the IO timer queue is one shared, named thread. The fixture's
 * ManualExecutor runs tasks only when a test calls runUntilIdle, so a test can see what was
 * delivered before and after a drain. The queue's second callback decides whether a main-thread
 * post may deliver inline. The tests cover cross-thread bursts, inline posting, the terminal lock,
 * a queue destroyed before its drain runs, and configuring twice.
 */
#include "orvik/io/TerminalEventQueue.h"

#include "base/ManualExecutor.h"
#include "base/ThreadName.h"
#include "orvik/io/IOTimerQueue.h"
#include "orvik/io/TerminalLock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

using orvik::TerminalEvent;

// Each sink call is appended to `delivered` in order, so a test can compare both which events
// arrived and their order.
struct EventQueueFixture : testing::Test {
    std::shared_ptr<base::ManualExecutor> main = std::make_shared<base::ManualExecutor>();
    orvik::TerminalLock terminalLock;
    std::vector<TerminalEvent> delivered;
    std::unique_ptr<orvik::TerminalEventQueue> queue =
        std::make_unique<orvik::TerminalEventQueue>(main);

    void SetUp() override {
        // The second callback lets the queue deliver inline only when this thread does not hold
        // the terminal lock; the second test checks both outcomes.
        queue->configure([this](TerminalEvent event) { delivered.push_back(event); },
                         [this] { return !terminalLock.isOwnedByCurrentThread(); });
    }
};

TEST_F(EventQueueFixture, BurstsFromOtherThreadsBecomeOneDrainInBitOrder) {
    std::vector<std::thread> feeders;
    for (int t = 0; t < 3; ++t) {
        // Every feeder posts 100 bells, then one feeder-specific event, then mouseModeChanged, so
        // most posts repeat an event that is already pending.
        feeders.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i) {
                queue->post(TerminalEvent::bell);
            }
            queue->post(t == 0 ? TerminalEvent::mousePointerShapeChanged
                               : TerminalEvent::bufferActivated);
            queue->post(TerminalEvent::mouseModeChanged);
        });
    }
    for (auto& feeder : feeders) {
        feeder.join();
    }
    EXPECT_TRUE(delivered.empty()) << "nothing is applied off the main thread";
    // All 306 posts from three threads lead to a single executor task. The four distinct events
    // are each delivered once, in the order listed in `expected` rather than in posting order.
    EXPECT_EQ(main->runUntilIdle(), 1u);
    const std::vector<TerminalEvent> expected = {
        TerminalEvent::bufferActivated, TerminalEvent::mouseModeChanged, TerminalEvent::bell,
        TerminalEvent::mousePointerShapeChanged};
    EXPECT_EQ(delivered, expected);
    // 3 feeders × (100 bells + 2 other events) = 306 posts.
    EXPECT_EQ(queue->counters().posts, 306u);
    EXPECT_EQ(queue->counters().drains, 1u);
}

TEST_F(EventQueueFixture, MainThreadPostIsInlineUnlessItHoldsTheTerminalLock) {
    std::thread([this] { queue->post(TerminalEvent::bell); }).join();
    queue->post(TerminalEvent::bufferActivated); // inline, and takes the pending bell along
    const std::vector<TerminalEvent> both = {TerminalEvent::bufferActivated, TerminalEvent::bell};
    EXPECT_EQ(delivered, both);
    // The bell posted from the other thread had already scheduled a drain, so that task still
    // runs, but the inline post already emptied the queue.
    EXPECT_EQ(main->runUntilIdle(), 1u); // the scheduled drain finds nothing left
    EXPECT_EQ(delivered, both);

    delivered.clear();
    terminalLock.withLock([&] { queue->post(TerminalEvent::programStatusChanged); });
    EXPECT_TRUE(delivered.empty()) << "applying it now would re-enter the terminal lock";
    main->runUntilIdle();
    EXPECT_EQ(delivered, std::vector<TerminalEvent>{TerminalEvent::programStatusChanged});
}

TEST_F(EventQueueFixture, DrainScheduledBeforeTheQueueWentAwayDoesNothing) {
    std::thread([this] { queue->post(TerminalEvent::bell); }).join();
    // The drain task remains on the executor after the queue is destroyed; it still runs, which
    // counts as 1, but it must not deliver anything.
    queue.reset();
    EXPECT_EQ(main->runUntilIdle(), 1u);
    EXPECT_TRUE(delivered.empty());
}

TEST(TerminalEventQueueDeathTest, ConfiguringTwiceIsFatal) {
    // The threadsafe style re-executes the test binary for the death statement instead of forking
    // a process that may already contain threads, such as the shared timer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            orvik::TerminalEventQueue queue(std::make_shared<base::ManualExecutor>());
            queue.configure({}, {});
            queue.configure({}, {});
        },
        "configured twice");
}

TEST(IOTimerQueueTest, IsOneSharedNamedThread) {
    base::TimerQueue& queue = orvik::IOTimerQueue::shared();
    EXPECT_EQ(&queue, &orvik::IOTimerQueue::shared());
    std::promise<std::string> name;
    queue.postAfter(std::chrono::milliseconds(1),
                    [&] { name.set_value(base::currentThreadName()); });
    // get() blocks until the timer callback has run on the timer thread and recorded that thread's
    // name.
    EXPECT_EQ(name.get_future().get(), "orvik-io-timers");
}

} // namespace
