/*
 * Tests TerminalOscEventDispatcher, which hands published OSC events to observer handlers on a
 * delivery thread. Seen records each call as name:code:payload@col,row under a mutex, because
 * handlers run off the test thread. Each test calls waitForDeliveries before reading what was
 * seen. The tests cover filtering by a set of codes, registration order, cancellation through the
 * TerminalOscObservation handle, and the limits on pending events and bytes.
 */
#include "orvik/protocols/TerminalOscEventDispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace orvik {
namespace {

// What one observer saw; handlers run on the delivery thread.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> events;

    // name is captured by value, so the handler owns its copy after this call returns.
    TerminalOscEventDispatcher::Handler handler(std::string name) {
        return [this, name](const TerminalOscEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(name + ":" + std::to_string(e.code) + ":" + e.payload + "@" +
                             std::to_string(e.cursor.col) + "," + std::to_string(e.cursor.row));
        };
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Swapping in an empty vector makes each call return only the events recorded since the
        // previous call.
        return std::exchange(events, {});
    }
};

// A set filter passes only its codes, while nullopt passes every code. For each event, observers
// run in the order they registered.
TEST(TerminalOscEventDispatcher, DeliversToMatchingObserversInRegistrationOrder) {
    TerminalOscEventDispatcher dispatcher;
    Seen seen;
    auto titles = dispatcher.observe(std::set<int64_t>{0, 2}, seen.handler("titles"));
    auto all = dispatcher.observe(std::nullopt, seen.handler("all"));
    EXPECT_EQ(dispatcher.registrationCount(), 2u);

    dispatcher.publish(2, "hello", {3, 4});
    dispatcher.publish(7, "cwd", {0, 1});
    dispatcher.publish(0, "", {5, 0});
    dispatcher.waitForDeliveries();
    EXPECT_EQ(seen.take(),
              (std::vector<std::string>{"titles:2:hello@3,4", "all:2:hello@3,4", "all:7:cwd@0,1",
                                        "titles:0:@5,0", "all:0:@5,0"}));
}

TEST(TerminalOscEventDispatcher, CancelledObserversAreNotCalled) {
    auto dispatcher = std::make_unique<TerminalOscEventDispatcher>();
    Seen seen;
    auto first = dispatcher->observe(std::nullopt, seen.handler("first"));
    TerminalOscObservation second;
    // The first handler cancels the second during the same delivery: the check before each
    // call keeps the second from running.
    first = dispatcher->observe(std::nullopt, [&](const TerminalOscEvent&) { second.cancel(); });
    second = dispatcher->observe(std::nullopt, seen.handler("second"));
    EXPECT_EQ(dispatcher->registrationCount(), 2u); // reassigning `first` cancelled the old one
    dispatcher->publish(1, "x", {});
    dispatcher->waitForDeliveries();
    // Nothing is recorded: the first handler only cancels, and the second is cancelled before its
    // turn comes.
    EXPECT_TRUE(seen.take().empty());
    // The cancelled registration has left the count once delivery is done.
    EXPECT_EQ(dispatcher->registrationCount(), 1u);

    {
        auto scoped = dispatcher->observe(std::nullopt, seen.handler("scoped"));
        EXPECT_EQ(dispatcher->registrationCount(), 2u);
    }
    // Destroying the observation at the end of its scope cancels it.
    EXPECT_EQ(dispatcher->registrationCount(), 1u);
    first.cancel();
    // A second cancel changes nothing.
    first.cancel();
    EXPECT_EQ(dispatcher->registrationCount(), 0u);

    // An observation may outlive its dispatcher.
    auto late = dispatcher->observe(std::nullopt, seen.handler("late"));
    dispatcher.reset();
    // Cancelling after the dispatcher is destroyed must not touch it.
    late.cancel();
}

// The handler blocks until released, so events pile up while publishing continues. 100 beyond
// kMaximumPendingEvents are dropped and counted, and only the kept ones are delivered.
TEST(TerminalOscEventDispatcher, ASlowObserverCannotMakeDeliveriesPileUp) {
    TerminalOscEventDispatcher dispatcher;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    size_t delivered = 0;
    auto observation = dispatcher.observe(std::nullopt, [&](const TerminalOscEvent&) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        ++delivered;
    });

    const size_t published = TerminalOscEventDispatcher::kMaximumPendingEvents + 100;
    for (size_t i = 0; i < published; ++i) {
        dispatcher.publish(0, "title", {});
    }
    EXPECT_EQ(dispatcher.droppedEventCount(), 100u);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    dispatcher.waitForDeliveries();
    EXPECT_EQ(delivered, TerminalOscEventDispatcher::kMaximumPendingEvents);

    // Bytes are bounded too, but a single large event is delivered when nothing waits.
    const std::string large(TerminalOscEventDispatcher::kMaximumPendingBytes / 2 + 1, 'x');
    {
        std::lock_guard lock(mutex);
        released = false;
    }
    dispatcher.publish(1337, large, {});
    dispatcher.publish(1337, large, {});
    // Two events of just over half the byte limit cannot wait together, so the second is dropped,
    // which brings the count to 101.
    EXPECT_EQ(dispatcher.droppedEventCount(), 101u);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    dispatcher.waitForDeliveries();
    EXPECT_EQ(delivered, TerminalOscEventDispatcher::kMaximumPendingEvents + 1);
}

} // namespace
} // namespace orvik
