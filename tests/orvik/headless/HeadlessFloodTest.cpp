// A real child flooding the headless host: the whole output path (pty, pipeline, engine) must
// keep up, and the engine's memory must stop growing once the scrollback is full.
#include "orvik/headless/HeadlessTerminal.h"

#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvik {
namespace {

using namespace std::chrono_literals;

// Generous: a real child on a loaded machine under the sanitizers. Nothing here is timed.
constexpr auto kPatience = 60s;

// 300,000 lines of `yes` (600 KB) into a 100,000-line scrollback: sampled once the ring is
// full and again when the child has ended, the engine's memory is the same.
TEST(HeadlessFlood, YesInto100000LineScrollbackLevelsOff) {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    options.scrollback = 100'000;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("flood-test"), options,
                                         true, nullptr, [&](std::optional<int>) {
                                             std::lock_guard lock(mutex);
                                             ended = true;
                                             changed.notify_all();
                                         });
    host->process().startProcess("/bin/sh", {"-c", "yes | head -n 300000"});

    auto sample = [&] {
        return host->withTerminal([](Terminal& terminal) {
            return std::make_pair(terminal.bufferLineCount(), terminal.allocatedBytes());
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<std::pair<int, size_t>> full;
    while (std::chrono::steady_clock::now() < deadline) {
        full = sample();
        if (!full || full->first == 100'024) {
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(full);
    ASSERT_EQ(full->first, 100'024) << "the scrollback never filled";
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return ended; }));
    }
    const auto last = sample();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first, 100'024);
    EXPECT_EQ(last->second, full->second);
    EXPECT_EQ(host->withTerminal([](Terminal& terminal) { return terminal.brokenInvariant(); }),
              std::optional<const char*>(nullptr));
}

} // namespace
} // namespace orvik
