/*
 * Checks HistoryLoader's static file reading and its asynchronous load path. readFile and read are
 * called directly against special files and byte limits. load is driven through a main and a
 * background executor; HeldExecutor lets a test run queued tasks in any order, to show that only
 * the newest request reaches onLoaded, that an empty result delivers nothing, and that destroying
 * the loader stops delivery. The last test uses a real ManualExecutor and SerialQueue, and also
 * checks defaultFile and the follower index.
 */
#include "core/history/HistoryLoader.h"

#include "base/ManualExecutor.h"
#include "base/SerialQueue.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using quarn::HistoryLoader;
using Entries = std::vector<std::string>;

// Binary mode keeps line endings untranslated. The temporary stream closes, and so flushes, before
// the function returns.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Holds posted tasks until the test runs them, in whatever order it chooses.
class HeldExecutor : public base::Executor {
public:
    // Tasks keep posting order, so index i in run is the i-th task ever posted. postAt ignores its
    // time, queues at once and returns a default-constructed handle.
    void post(base::Task task) override { tasks.push_back(std::move(task)); }
    base::TimerHandle postAt(base::Clock::time_point, base::Task task) override {
        post(std::move(task));
        return {};
    }
    bool isCurrent() const override { return true; }

    void run(size_t i) {
        // Swaps a null task into the slot instead of erasing it, so later indexes keep naming the
        // same tasks even when a running task posts more. at throws on an index that was never
        // posted.
        auto task = std::exchange(tasks.at(i), nullptr);
        task();
    }

    std::vector<base::Task> tasks;
};

TEST(HistoryLoader, ReadsOnlyRegularFilesWithoutBlocking) {
    testing_support::TempDirectory folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    writeFile(folder / "history", "ls\npwd\n");
    // A FIFO without a writer would block an ordinary open forever.
    EXPECT_EQ(HistoryLoader::readFile(folder / "fifo"), "");
    // A device that never ends, a directory and a missing path must also give an empty string
    // rather than an error.
    EXPECT_EQ(HistoryLoader::readFile("/dev/zero"), "");
    EXPECT_EQ(HistoryLoader::readFile(folder.path()), "");
    EXPECT_EQ(HistoryLoader::readFile(folder / "missing"), "");
    // read parses the text into entries, here one per line.
    EXPECT_EQ(HistoryLoader::read(folder / "history").entries, (Entries{"ls", "pwd"}));
}

TEST(HistoryLoader, ALargeFileIsReadFromItsLastWholeEntry) {
    struct Case {
        const char* name;
        std::string data;
        size_t maxBytes;
        std::string expected;
    };
    // Example: "aa\nbb\ncc\n" is 9 bytes, so a 6-byte limit starts at offset 3, right after a line
    // break, and keeps "bb\ncc\n". With 16 bytes of "x\naa\\\nbb\\\ncc\ndd\n" and a limit of 13,
    // the cut lands inside the entry continued by backslashes. That whole entry is skipped,
    // leaving "dd\n".
    const Case cases[] = {
        {"fits", "aa\nbb\n", 6, "aa\nbb\n"},
        {"cut inside the first line", "aa\nbb\n", 5, "bb\n"},
        {"cut just after a line break", "aa\nbb\ncc\n", 6, "bb\ncc\n"},
        {"cut just after a continued line", "a\\\nb\ncc\n", 5, "cc\n"},
        {"cut after the first byte", "a\nbb\n", 4, "bb\n"},
        {"continued lines are skipped whole", "x\naa\\\nbb\\\ncc\ndd\n", 13, "dd\n"},
        {"a continued line break at the cut", "x\\\nyz\nw\n", 5, "w\n"},
        {"no whole entry", "abcdef", 3, ""},
    };
    testing_support::TempDirectory folder;
    for (const auto& c : cases) {
        writeFile(folder / "history", c.data);
        EXPECT_EQ(HistoryLoader::readFile(folder / "history", c.maxBytes), c.expected) << c.name;
        // Every result must stay within the limit, including an empty one.
        EXPECT_LE(HistoryLoader::readFile(folder / "history", c.maxBytes).size(), c.maxBytes)
            << c.name;
    }
}

TEST(HistoryLoader, DeliversOnlyTheNewestLoad) {
    testing_support::TempDirectory folder;
    writeFile(folder / "home", "from home\n");
    writeFile(folder / "own", "from own\n");

    // The default file is read, then the shell names its own before the first result is
    // applied; the first result then arrives last.
    HeldExecutor main;
    HeldExecutor background;
    HistoryLoader loader(main, background);
    std::vector<Entries> delivered;
    loader.onLoaded = [&](HistoryLoader::Result result) { delivered.push_back(result.entries); };
    // load returns true when it starts a read. Background task 0 posts main task 0; the second
    // load posts background 1, which posts main 1. Running main 1 first makes the stale home
    // result arrive last.
    ASSERT_TRUE(loader.load(folder / "home"));
    background.run(0);
    ASSERT_TRUE(loader.load(folder / "own"));
    background.run(1);
    ASSERT_EQ(main.tasks.size(), 2u);
    main.run(1);
    main.run(0);
    // The home result, applied after the own one, is dropped.
    EXPECT_EQ(delivered, (std::vector<Entries>{{"from own"}}));

    // The file requested last is not read again; another one is.
    EXPECT_FALSE(loader.load(folder / "own"));
    // A different path starts a new read, at index 2 on both executors.
    ASSERT_TRUE(loader.load(folder / "home"));
    background.run(2);
    main.run(2);
    EXPECT_EQ(delivered, (std::vector<Entries>{{"from own"}, {"from home"}}));
}

TEST(HistoryLoader, ASupersededLoadIsNotReadAndAnEmptyOneDeliversNothing) {
    testing_support::TempDirectory folder;
    writeFile(folder / "a", "a\n");
    writeFile(folder / "empty", "\n \n");
    HeldExecutor main;
    HeldExecutor background;
    HistoryLoader loader(main, background);
    int calls = 0;
    loader.onLoaded = [&](HistoryLoader::Result) { ++calls; };
    // The second load supersedes the first before either background task runs, so task 0 posts
    // nothing. The file holding a blank and a whitespace line parses to no entries, so its result
    // is not posted either.
    loader.load(folder / "a");
    loader.load(folder / "empty");
    background.run(1);
    background.run(0);
    EXPECT_TRUE(main.tasks.empty());
    EXPECT_EQ(calls, 0);
}

TEST(HistoryLoader, NothingArrivesAfterTheLoaderIsGone) {
    testing_support::TempDirectory folder;
    writeFile(folder / "a", "a\n");
    HeldExecutor main;
    HeldExecutor background;
    int calls = 0;
    {
        HistoryLoader loader(main, background);
        loader.onLoaded = [&](HistoryLoader::Result) { ++calls; };
        loader.load(folder / "a");
        background.run(0);
    }
    // The result was posted while the loader lived but runs after it is destroyed; the callback
    // must not fire.
    main.run(0);
    {
        HistoryLoader loader(main, background);
        loader.onLoaded = [&](HistoryLoader::Result) { ++calls; };
        loader.load(folder / "a");
    }
    // This time the loader is gone before its background read runs, and that task must post
    // nothing.
    background.run(1);
    EXPECT_EQ(main.tasks.size(), 1u); // nothing posted for the second
    EXPECT_EQ(calls, 0);
}

TEST(HistoryLoader, TheCallbackMayEndTheLoader) {
    testing_support::TempDirectory folder;
    writeFile(folder / "a", "a\n");
    HeldExecutor main;
    HeldExecutor background;
    auto loader = std::make_unique<HistoryLoader>(main, background);
    Entries delivered;
    loader->onLoaded = [&](HistoryLoader::Result result) {
        loader.reset(); // the session closed in reaction
        delivered = result.entries;
    };
    loader->load(folder / "a");
    background.run(0);
    // Delivery must not touch the loader after onLoaded returns, since the callback destroyed it.
    // result is still usable because it was passed by value.
    main.run(0);
    EXPECT_EQ(delivered, Entries{"a"});
}

TEST(HistoryLoader, LoadsOnABackgroundQueueAndIndexesTheEntries) {
    testing_support::TempDirectory folder;
    // Each line carries the extended time-stamp prefix up to the semicolon, which parsing strips.
    writeFile(folder / ".zsh_history",
              ": 1:0;make\n: 2:0;make test\n: 3:0;make\n: 4:0;make test\n");
    // defaultFile takes the environment as name-value pairs and joins the history file name to
    // HOME.
    EXPECT_EQ(HistoryLoader::defaultFile({{"HOME", folder.path().string()}}),
              folder / ".zsh_history");

    base::ManualExecutor main;
    base::SerialQueue background("test-history");
    HistoryLoader loader(main, background);
    std::optional<HistoryLoader::Result> result;
    loader.onLoaded = [&](HistoryLoader::Result r) { result = std::move(r); };
    loader.load(folder / ".zsh_history");
    // The read runs on the serial queue, so the loop waits up to 10 seconds a round for main to
    // receive the posted result. It stops once the callback has stored it.
    while (!result && main.waitForWork(10s)) {
        main.runUntilIdle();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->entries, (Entries{"make", "make test", "make", "make test"}));
    EXPECT_EQ(result->index.size(), 4u);
    // follower gives the entry that came after "make", which is "make test" at both of its
    // occurrences.
    EXPECT_EQ(result->index.follower("make"), "make test");
}

} // namespace
