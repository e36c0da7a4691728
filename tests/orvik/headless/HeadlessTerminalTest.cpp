/*
 * Drives a HeadlessTerminal end to end with real /bin/sh children. Each test creates a host on its
 * own SerialQueue, starts a child through process(), and then waits for the effect, either through
 * the Ending callbacks or by polling screen snapshots. Ending gathers the end and launch-failure
 * callbacks under one mutex and condition variable so the test thread can block on them.
 * screenRows, waitForScreen, contains and joined read the screen through activeContentSnapshot and
 * format it for failure messages. Other tests feed bytes straight in with dataReceived, add images
 * inside withTerminal, or check that teardown cuts the terminal off.
 */
#include "orvik/headless/HeadlessTerminal.h"

#include "base/SerialQueue.h"
#include "orvik/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvik {
namespace {

using namespace std::chrono_literals;

// Generous: these wait for a real child on a loaded machine, they measure nothing.
constexpr auto kPatience = 30s;

// Records how the child ended.
struct Ending {
    // Both callbacks and any waiting test take this lock before they touch the fields below, and
    // changed is notified on every update.
    std::mutex mutex;
    std::condition_variable changed;
    // Set only by the end callback. A launch failure leaves it false, which the failed-start test
    // checks.
    bool ended = false;
    // Holds the code from the most recent end callback; it stays empty when the end carried no
    // code.
    std::optional<int> exitCode;
    std::optional<LocalProcessError> launchFailure;

    // The returned callback captures this. Each test declares its Ending before the host, so the
    // Ending is destroyed after the host that calls it.
    HeadlessTerminal::EndCallback onEnd() {
        return [this](std::optional<int> code) {
            std::lock_guard lock(mutex);
            ended = true;
            exitCode = code;
            changed.notify_all();
        };
    }
    HeadlessTerminal::LaunchFailureCallback onLaunchFailure() {
        return [this](const LocalProcessError& error) {
            std::lock_guard lock(mutex);
            launchFailure = error;
            changed.notify_all();
        };
    }
    // Returns false if no end arrives within kPatience, so tests assert on the result instead of
    // hanging.
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return ended; });
    }
};

// Returns the text of each row of the active screen, or nothing when no snapshot is available, as
// after teardown.
std::vector<std::string> screenRows(HeadlessTerminal& host) {
    std::vector<std::string> rows;
    if (auto snapshot = host.activeContentSnapshot(TerminalContentRegion::screen)) {
        for (const SnapshotRow& row : snapshot->rows) {
            rows.push_back(row.text());
        }
    }
    return rows;
}

// Waits until some row of the screen contains `text`; the screen, for the failure message.
std::vector<std::string> waitForScreen(HeadlessTerminal& host, std::string_view text) {
    // Polls every 10 ms. It returns the last rows read whether the text was found or the deadline
    // passed, so callers check the result with contains.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        auto rows = screenRows(host);
        for (const std::string& row : rows) {
            if (row.find(text) != std::string::npos) {
                return rows;
            }
        }
        // The deadline is checked after the scan, so the rows read at the deadline are still
        // searched.
        if (std::chrono::steady_clock::now() > deadline) {
            return rows;
        }
        std::this_thread::sleep_for(10ms);
    }
}

bool contains(const std::vector<std::string>& rows, std::string_view text) {
    for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Each row ends with "|" so trailing spaces stay visible in failure output.
std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) {
        out += row + "|\n";
    }
    return out;
}

// Six rows of 40 columns. The resize test waits for "6 40" from stty size, and the failed-start
// test compares only the first 40 characters of a row.
TerminalOptions small() {
    TerminalOptions options;
    options.cols = 40;
    options.rows = 6;
    return options;
}

TEST(HeadlessTerminalTest, OutputReachesTheScreenAndTheExitCodeTheHost) {
    // The third create argument picks the delivery mode; both modes must give the same screen and
    // exit code.
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct delivery" : "queued delivery");
        Ending ending;
        auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                             small(), direct, nullptr, ending.onEnd());
        host->process().startProcess("/bin/sh", {"-c", "printf 'hi\\n'; exit 3"});
        ASSERT_TRUE(ending.waitForEnd());
        EXPECT_EQ(ending.exitCode, 3);
        const auto rows = screenRows(*host);
        // The snapshot holds all six rows of small(), even though only one was written.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[0], "hi");
        EXPECT_EQ(rows[1], "");
    }
}

TEST(HeadlessTerminalTest, ARepliesLoopThroughTheChildsOwnTerminal) {
    // What the engine answers to DA, taken from a terminal with the same options.
    testing::RecordingHost recorder;
    // Wraps the stack recorder in a shared_ptr whose deleter does nothing, so the Terminal can
    // hold it without freeing a stack object.
    auto recorderHandle = std::shared_ptr<TerminalDelegate>(&recorder, [](TerminalDelegate*) {});
    Terminal reference(recorderHandle, small());
    // ESC [ c asks for the device attributes; the reference engine's reply lands in recorder.sent.
    reference.feed("\x1b[c");
    ASSERT_FALSE(recorder.sent.empty());
    std::string expected = recorder.sent;
    // ESC becomes 'E' so the expected text matches what the child's tr prints.
    std::replace(expected.begin(), expected.end(), '\x1b', 'E');

    // The child asks, reads the answer from its input byte by byte up to the final 'c', and
    // prints it with ESC made visible.
    const char* script = "stty -echo -icanon min 1 time 0; printf '\\033[c'; r=;"
                         "while :; do c=$(dd bs=1 count=1 2>/dev/null); r=\"$r$c\";"
                         " [ \"$c\" = c ] && break; done;"
                         "printf 'reply:%s\\n' \"$r\" | tr '\\033' E";
    Ending ending;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                         small(), true, nullptr, ending.onEnd());
    // With echo and canonical mode off and min 1, dd gets each byte of the reply as it arrives,
    // and the reply is not echoed onto the screen. The loop stops at the reply's final 'c'.
    host->process().startProcess("/bin/sh", {"-c", script});
    ASSERT_TRUE(ending.waitForEnd());
    const auto rows = screenRows(*host);
    EXPECT_TRUE(contains(rows, "reply:" + expected)) << joined(rows);
    EXPECT_EQ(ending.exitCode, 0);
}

TEST(HeadlessTerminalTest, UserInputReachesTheChild) {
    Ending ending;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                         small(), true, nullptr, ending.onEnd());
    host->process().startProcess("/bin/sh", {"-c", "read line; echo \"got:$line\""});
    // A CR is sent, as a keyboard would send it. Under the default terminal settings it reaches
    // read as the newline that ends the line.
    host->send("typed text\r");
    ASSERT_TRUE(ending.waitForEnd());
    const auto rows = screenRows(*host);
    EXPECT_TRUE(contains(rows, "got:typed text")) << joined(rows);
}

TEST(HeadlessTerminalTest, AMissingExecutableEndsWith127) {
    Ending ending;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                         small(), false, nullptr, ending.onEnd());
    // Uses queued delivery; 127 is the shell's usual code for a command that cannot be executed.
    host->process().startProcess("/nonexistent/orvik-test-program");
    ASSERT_TRUE(ending.waitForEnd());
    EXPECT_EQ(ending.exitCode, 127);
}

TEST(HeadlessTerminalTest, AFailedStartIsShownOnScreenUnlessSomeoneListens) {
    LocalProcessDescriptorOperations failing;
    // Every descriptor duplication fails with EMFILE, so the start reports
    // writeChannelFailed(EMFILE).
    failing.duplicateDescriptor = [](int) {
        errno = EMFILE;
        return -1;
    };
    // Without a launch-failure listener the message is written to the screen; with a listener it
    // goes only to the listener.
    for (bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "with onLaunchFailure" : "without onLaunchFailure");
        Ending ending;
        auto host = HeadlessTerminal::create(
            std::make_shared<base::SerialQueue>("headless-test"), small(), false,
            listening ? ending.onLaunchFailure() : nullptr, ending.onEnd(), failing);
        host->process().startProcess("/bin/sh", {"-c", "exit 0"});
        const std::string expected =
            "Process launch failed: " + LocalProcessError::writeChannelFailed(EMFILE).description();
        if (listening) {
            // Waits on Ending's mutex and condition variable directly, because waitForEnd only
            // watches ended.
            std::unique_lock lock(ending.mutex);
            ASSERT_TRUE(ending.changed.wait_for(lock, kPatience,
                                                [&] { return ending.launchFailure.has_value(); }));
            EXPECT_EQ(ending.launchFailure, LocalProcessError::writeChannelFailed(EMFILE));
            // Unlocked before the screen is read, so a callback that needs the mutex is not
            // blocked meanwhile.
            lock.unlock();
            EXPECT_FALSE(contains(screenRows(*host), "Process launch failed"));
        } else {
            const auto rows = waitForScreen(*host, "Process launch failed");
            // The text starts on a fresh line: row 0 is left empty by its leading CR LF.
            ASSERT_GE(rows.size(), 2u);
            // A row holds at most 40 columns, so only that prefix of the message is compared.
            EXPECT_EQ(rows[1], expected.substr(0, 40)) << joined(rows);
        }
        // A failed launch is not reported as an end.
        EXPECT_FALSE(ending.ended);
    }
}

TEST(HeadlessTerminalTest, ResizeReachesTheChild) {
    Ending ending;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                         small(), true, nullptr, ending.onEnd());
    host->process().startProcess("/bin/sh", {"-c", "stty size; read line; stty size; read line"});
    // stty size prints rows and then columns, so "6 40" is the starting size from small().
    waitForScreen(*host, "6 40");
    host->resize(50, 8);
    // This CR ends the first read, so the child runs stty size again after the resize.
    host->send("\r");
    const auto rows = waitForScreen(*host, "8 50");
    EXPECT_TRUE(contains(rows, "8 50")) << joined(rows);
    // The second CR ends the last read, and the child exits.
    host->send("\r");
    ASSERT_TRUE(ending.waitForEnd());
}

TEST(HeadlessTerminalTest, KeepsTheDirectoryTheProgramReports) {
    auto host =
        HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"), small());
    EXPECT_FALSE(host->hostCurrentDirectory().has_value());
    // An OSC 7 sequence ended by ESC backslash. The host keeps the URI as given, including its
    // host part.
    const std::string osc7 = "\x1b]7;file://box/home/user\x1b\\";
    host->dataReceived(std::vector<uint8_t>(osc7.begin(), osc7.end()));
    EXPECT_EQ(host->hostCurrentDirectory(), "file://box/home/user");
}

// A program sending bitmaps forever must not grow the host without bound: the count and the
// bytes kept are capped, the newest always survives, even alone over the byte cap.
TEST(HeadlessTerminalTest, KeepsOnlyTheNewestImages) {
    auto host =
        HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"), small());
    // Returns a bitmap of the given size with every byte set to tag.
    auto bitmap = [](size_t bytes, uint8_t tag) {
        return std::make_shared<const std::vector<uint8_t>>(bytes, tag);
    };
    // createImageFromBitmap needs the terminal, so it is called inside withTerminal. The width
    // doubles as a sequence number that identifies each image.
    auto send = [&](std::shared_ptr<const std::vector<uint8_t>> rgba, int width) {
        host->withTerminal([&](Terminal& terminal) {
            host->createImageFromBitmap(terminal, std::move(rgba), width, 1);
        });
    };

    // Ten more images than the count cap: the ten oldest go, and the kept widths run from sent -
    // kMaximumImages to sent - 1.
    const int sent = int(HeadlessTerminal::kMaximumImages) + 10;
    for (int i = 0; i < sent; ++i) {
        send(bitmap(4, uint8_t(i)), i);
    }
    auto images = host->images();
    ASSERT_EQ(images.size(), HeadlessTerminal::kMaximumImages);
    EXPECT_EQ(images.front().width, sent - int(HeadlessTerminal::kMaximumImages));
    EXPECT_EQ(images.back().width, sent - 1);

    // Two images over the byte cap together: only the newer stays.
    const size_t half = HeadlessTerminal::kMaximumImageBytes / 2 + 1;
    send(bitmap(half, 1), 1000);
    send(bitmap(half, 2), 1001);
    images = host->images();
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back().width, 1001);
    size_t kept = 0;
    for (const auto& image : images) {
        kept += image.rgba->size();
    }
    EXPECT_LE(kept, HeadlessTerminal::kMaximumImageBytes);

    // One image over the cap alone is still kept.
    send(bitmap(HeadlessTerminal::kMaximumImageBytes + 1, 3), 1002);
    images = host->images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.front().width, 1002);
}

TEST(HeadlessTerminalTest, AfterTeardownNothingReachesTheTerminal) {
    Ending ending;
    auto host = HeadlessTerminal::create(std::make_shared<base::SerialQueue>("headless-test"),
                                         small(), true, nullptr, ending.onEnd());
    host->process().startProcess("/bin/sh", {"-c", "while :; do echo tick; sleep 0.01; done"});
    waitForScreen(*host, "tick");
    host->teardown();
    // After teardown no snapshot is produced, and withTerminal reports that it did not run the
    // callback.
    EXPECT_FALSE(host->activeContentSnapshot(TerminalContentRegion::screen).has_value());
    EXPECT_FALSE(host->withTerminal([](Terminal&) {}));
    // Late output and the end are dropped without touching the terminal that is gone.
    host->dataReceived({'x'});
}

} // namespace
} // namespace orvik
