/*
 * Tests LocalProcess with real /bin/sh children: start and end, output delivery, sends, window
 * size, terminal settings, open descriptors and destruction. Recorder is the delegate. It logs
 * every callback under one mutex, wakes anything waiting, and can run a one-shot hook inside
 * getWindowSize or after a termination. Tests use these hooks to terminate while the process is
 * starting and to restart from the end callback. Helpers read /proc/self/fd to find leaked
 * descriptors, and eventually polls for effects that have no callback. The lifecycle cases run as
 * a parameterized suite; each other test covers one feature.
 */
#include "orvik/io/LocalProcess.h"

#include "base/ManualExecutor.h"
#include "base/ThreadName.h"
#include "orvik/io/ChildExitMonitor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvik::LocalProcess;
using orvik::LocalProcessError;
using orvik::WindowSize;
namespace fs = std::filesystem;

// Records what a child's process reports, in order.
class Recorder : public orvik::LocalProcessDelegate {
public:
    // Records the end, then runs the one-shot hook outside the lock. This lets the hook call back
    // into the process, for example to restart it, and into this recorder without deadlocking.
    void processTerminated(LocalProcess& source, std::optional<int> exitCode) override {
        std::function<void(LocalProcess&)> then;
        {
            std::lock_guard lock(_mutex);
            _events.push_back("terminated:" + (exitCode ? std::to_string(*exitCode) : "none"));
            ++_terminations;
            // std::exchange clears the hook, so it runs for one termination only.
            then = std::exchange(_onTerminated, nullptr);
            _changed.notify_all();
        }
        if (then) {
            then(source);
        }
    }
    void dataReceived(std::vector<uint8_t> bytes) override {
        std::lock_guard lock(_mutex);
        _output.append(bytes.begin(), bytes.end());
        _events.push_back("data");
        // The name of the delivering thread is kept for the tests of the delivery modes.
        _threadName = base::currentThreadName();
        _changed.notify_all();
    }
    // The start hook runs at most once and outside the lock; the size set by the test is then
    // returned.
    WindowSize getWindowSize() override {
        std::function<void()> during;
        {
            std::lock_guard lock(_mutex);
            during = std::exchange(_duringStart, nullptr);
        }
        if (during) {
            during();
        }
        return size;
    }

    void onTerminated(std::function<void(LocalProcess&)> then) {
        std::lock_guard lock(_mutex);
        _onTerminated = std::move(then);
    }
    void duringStart(std::function<void()> during) {
        std::lock_guard lock(_mutex);
        _duringStart = std::move(during);
    }

    // The predicate searches all output gathered so far, so text split across chunks still
    // matches. Returns false on timeout.
    bool waitForOutput(std::string_view text, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit,
                                 [&] { return _output.find(text) != std::string::npos; });
    }
    // Counts ends instead of setting a flag, so a test that restarts can wait for the second end.
    bool waitForTerminations(int count, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return _terminations >= count; });
    }
    std::string output() const {
        std::lock_guard lock(_mutex);
        return _output;
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }
    // The events with runs of "data" folded into one.
    std::vector<std::string> foldedEvents() const {
        std::vector<std::string> folded;
        for (const auto& e : events()) {
            if (folded.empty() || e != "data" || folded.back() != "data") {
                folded.push_back(e);
            }
        }
        return folded;
    }
    std::string threadName() const {
        std::lock_guard lock(_mutex);
        return _threadName;
    }

    // Ordered rows first, then columns: {30, 100, 0, 0} makes stty size print "30 100".
    WindowSize size{24, 80, 0, 0};

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _output;
    std::vector<std::string> _events;
    int _terminations = 0;
    std::string _threadName;
    std::function<void(LocalProcess&)> _onTerminated;
    std::function<void()> _duringStart;
};

std::shared_ptr<LocalProcess> makeProcess(const std::shared_ptr<Recorder>& recorder) {
    return LocalProcess::create(recorder);
}

std::optional<LocalProcessError> startShell(LocalProcess& process, const std::string& script,
                                            std::vector<std::string> extra = {}) {
    // "sh" becomes $0 of the script, and extra arguments become $1 onward.
    std::vector<std::string> args = {"-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    return process.startProcessChecked("/bin/sh", args);
}

// The shared monitor's own descriptor is opened on first use; tests that compare descriptor
// sets make sure it exists first.
std::set<int> openDescriptors() {
    // Called first so that the monitor's descriptor already exists when a baseline is taken.
    orvik::ChildExitMonitor::shared();
    std::set<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// What the descriptors in `fds` but not in `baseline` refer to, for failure messages.
std::string describeExtra(const std::set<int>& fds, const std::set<int>& baseline) {
    std::string text;
    for (int fd : fds) {
        if (!baseline.count(fd)) {
            std::error_code error;
            // A read_symlink error is ignored and yields an empty target; the text only feeds
            // failure messages.
            text += std::to_string(fd) + " -> " +
                    fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string() + "; ";
        }
    }
    return text;
}

// No descriptor beyond `before` is open (some of `before` may have closed since).
bool noNewDescriptors(const std::set<int>& before) {
    const auto now = openDescriptors();
    // std::includes works on the sorted sets. It is true when every descriptor open now was
    // already open in before.
    return std::includes(before.begin(), before.end(), now.begin(), now.end());
}

// Polls every 2 ms and returns true once done holds, or false after limit.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool processGone(pid_t pid) {
    // Signal 0 only checks whether the process exists. An unreaped child still exists, so this is
    // true only after it has been reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char templ[] = "/tmp/orvik-process-XXXXXX";
        // mkdtemp replaces the XXXXXX in place. The folder and its contents are removed on
        // destruction.
        path = ::mkdtemp(templ);
    }
    ~TempDir() { fs::remove_all(path); }
};

enum class Action { none, terminate, hangUp, terminateDuringStart };

struct LifecycleCase {
    const char* name;
    // When set, the executable is started with no arguments and script is unused.
    const char* executable; // nullptr: /bin/sh -c script
    const char* script;
    Action action;
    // Empty when the child ends without an exit code, as when killed by a signal.
    std::optional<int> exitCode;
    // Searched in the output; the empty string matches any output.
    const char* output; // must arrive before the end
};

const LifecycleCase kLifecycleCases[] = {
    {"exit status", nullptr, "exit 3", Action::none, 3, ""},
    {"killed by a signal", nullptr, "kill -9 $$", Action::none, std::nullopt, ""},
    {"missing executable exits 127", "/nonexistent/shell", "", Action::none, 127, ""},
    {"last words before the end", nullptr, "printf 'last words'; exit 0", Action::none, 0,
     "last words"},
    {"terminate", nullptr, "echo up; sleep 30", Action::terminate, std::nullopt, "up"},
    {"hang-up", nullptr, "echo up; sleep 30", Action::hangUp, std::nullopt, "up"},
    {"terminate during start", nullptr, "sleep 30", Action::terminateDuringStart, std::nullopt, ""},
};

class LifecycleTest : public testing::TestWithParam<LifecycleCase> {};

TEST_P(LifecycleTest, ReportsTheEndAfterTheOutput) {
    const LifecycleCase& c = GetParam();
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    if (c.action == Action::terminateDuringStart) {
        // The hook runs inside getWindowSize while the phase is still starting, and terminates
        // from there.
        recorder->duringStart([&] {
            EXPECT_EQ(process->phase(), orvik::LocalProcessPhase::starting);
            process->terminate();
        });
    }
    const auto error =
        c.executable ? process->startProcessChecked(c.executable) : startShell(*process, c.script);
    ASSERT_FALSE(error) << error->description();
    // Only these two cases leave a child alive long enough to be seen running and then ended by
    // the test.
    if (c.action == Action::terminate || c.action == Action::hangUp) {
        // Only these children live long enough to be seen running: the others may already
        // have been reaped.
        EXPECT_TRUE(process->running());
        ASSERT_TRUE(recorder->waitForOutput("up"));
        if (c.action == Action::terminate) {
            process->terminate();
            // terminate moves the phase to terminating at once, before the child is reaped.
            EXPECT_EQ(process->phase(), orvik::LocalProcessPhase::terminating);
        } else {
            EXPECT_TRUE(process->signal(SIGHUP));
        }
    }
    ASSERT_TRUE(recorder->waitForTerminations(1));
    const std::string expectedEnd =
        "terminated:" + (c.exitCode ? std::to_string(*c.exitCode) : std::string("none"));
    const auto events = recorder->foldedEvents();
    // Runs of data are folded, so the last event must be the end whatever the chunking.
    EXPECT_EQ(events.back(), expectedEnd);
    EXPECT_NE(recorder->output().find(c.output), std::string::npos);
    EXPECT_EQ(process->phase(), orvik::LocalProcessPhase::idle);
    EXPECT_FALSE(process->running());
    // Once the child is reaped, signal returns false.
    EXPECT_FALSE(process->signal(SIGTERM)) << "no signal once the child is reaped";
    // A short wait, then the log is checked again: no data may follow the end report.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder->events().back(), expectedEnd) << "nothing arrives after the end";
}

INSTANTIATE_TEST_SUITE_P(Children, LifecycleTest, testing::ValuesIn(kLifecycleCases),
                         [](const testing::TestParamInfo<LifecycleCase>& info) {
                             std::string name;
                             // Each character that is not a letter or digit becomes '_', because
                             // gtest allows only letters, digits and underscores in parameter
                             // names.
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST(LocalProcessTest, SecondStartIsRefusedAndLeavesTheRunningChildAlone) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    ASSERT_FALSE(startShell(*process, "read line; echo got:$line; exit 4"));
    const pid_t first = process->shellPid();
    // The checked start returns alreadyRunning, and the unchecked one on the next line is ignored
    // without a report. The first child keeps running and still answers the input sent to it.
    EXPECT_EQ(startShell(*process, "exit 9"), LocalProcessError::alreadyRunning());
    process->startProcess("/bin/sh", {"-c", "exit 9"}); // ignored without a word
    EXPECT_EQ(process->shellPid(), first);
    process->send(std::string_view("hello\n"));
    ASSERT_TRUE(recorder->waitForTerminations(1));
    EXPECT_NE(recorder->output().find("got:hello"), std::string::npos);
    EXPECT_EQ(recorder->events().back(), "terminated:4");
}

TEST(LocalProcessTest, RestartFromTheEndCallbackKeepsGenerationsApart) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    // The hook restarts from inside the end callback, because Recorder runs it after the end is
    // recorded.
    recorder->onTerminated([](LocalProcess& source) {
        EXPECT_FALSE(source.startProcessChecked("/bin/sh", {"-c", "printf B; exit 6"}));
    });
    ASSERT_FALSE(startShell(*process, "printf A; exit 5"));
    const uint64_t firstGeneration = process->generation();
    ASSERT_TRUE(recorder->waitForTerminations(2));
    std::this_thread::sleep_for(20ms);
    // Each generation's output is delivered before its own end, and nothing from the first
    // generation follows the restart.
    const std::vector<std::string> expected = {"data", "terminated:5", "data", "terminated:6"};
    EXPECT_EQ(recorder->foldedEvents(), expected);
    EXPECT_EQ(recorder->output(), "AB");
    // One restart advances the generation by exactly one.
    EXPECT_EQ(process->generation(), firstGeneration + 1);
}

TEST(LocalProcessTest, LaunchFailureIsShownInTheTerminalByDefault) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    // The path is 9 characters with a NUL inside it. The start fails with forkFailed(EINVAL), and
    // the message is written as output between CR LF pairs.
    process->startProcess(std::string("/bin/sh\0x", 9));
    ASSERT_TRUE(recorder->waitForOutput("\r\n"));
    EXPECT_EQ(recorder->output(), "\r\nProcess launch failed: " +
                                      LocalProcessError::forkFailed(EINVAL).description() + "\r\n");
    // The phase returns to idle without a further call; it is polled because it may change after
    // the output arrives.
    EXPECT_TRUE(eventually([&] { return process->phase() == orvik::LocalProcessPhase::idle; }));
    ASSERT_FALSE(startShell(*process, "exit 0")) << "a failed start leaves the process usable";
    EXPECT_TRUE(recorder->waitForTerminations(1));
}

TEST(LocalProcessTest, WriteChannelFailureKillsAndReapsTheChild) {
    auto recorder = std::make_shared<Recorder>();
    orvik::LocalProcessDescriptorOperations operations;
    operations.duplicateDescriptor = [](int) {
        errno = EMFILE;
        return -1;
    };
    // The last argument replaces the descriptor operations, so the duplication of the write
    // channel fails with EMFILE.
    auto process = LocalProcess::create(recorder, nullptr, false, operations);
    const auto before = openDescriptors();
    EXPECT_EQ(startShell(*process, "sleep 30"), LocalProcessError::writeChannelFailed(EMFILE));
    EXPECT_EQ(process->phase(), orvik::LocalProcessPhase::idle);
    // The child that was started is killed and reaped, and its descriptors close; polled because
    // this can finish after the start returns.
    EXPECT_TRUE(eventually([&] { return noNewDescriptors(before); }))
        << describeExtra(openDescriptors(), before);
}

// ---- descriptors ----

TEST(LocalProcessTest, FiftyChildrenLeaveNoDescriptorBehind) {
    // Taken before the process exists, so none of its descriptors are in the baseline.
    const auto baseline = openDescriptors();
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(startShell(*process, "printf x"));
        // Each start waits for the previous end, since a second start while running is refused.
        ASSERT_TRUE(recorder->waitForTerminations(i + 1));
    }
    EXPECT_TRUE(eventually([&] { return noNewDescriptors(baseline); }))
        << "leaked: " << describeExtra(openDescriptors(), baseline);
    EXPECT_EQ(recorder->output(), std::string(50, 'x'));
}

TEST(LocalProcessTest, ChildSeesOnlyItsStandardDescriptorsAndOursAreCloseOnExec) {
    // A descriptor of ours without close-on-exec: the child must not get it either.
    const auto inherited = openDescriptors(); // whatever this test program was given
    int leaky[2];
    ASSERT_EQ(::pipe(leaky), 0);
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    ASSERT_FALSE(startShell(*process, "echo fds: $(ls /proc/self/fd | tr '\\n' ' '); read x"));
    ASSERT_TRUE(recorder->waitForOutput("\n"));
    for (int fd : openDescriptors()) {
        // Every descriptor opened since, apart from the deliberately inheritable pipe, must be
        // close-on-exec.
        if (!inherited.count(fd) && fd != leaky[0] && fd != leaky[1]) {
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
        }
    }
    process->send(std::string_view("\n"));
    ASSERT_TRUE(recorder->waitForTerminations(1));
    // ls lists 0, 1, 2 and the folder it reads (3); the $(...) pipe is ls's standard output.
    EXPECT_NE(recorder->output().find("fds: 0 1 2 3\r\n"), std::string::npos) << recorder->output();
    ::close(leaky[0]);
    ::close(leaky[1]);
}

// ---- writing ----

TEST(LocalProcessTest, SmallAndLargeSendsArriveInOrderAtARawReader) {
    TempDir dir;
    const fs::path received = dir.path / "received";
    std::string expected;
    std::vector<std::string> small;
    // 10,000 numbered pieces such as "<0>" and "<1>" reveal reordering, and a 1 MiB block of
    // seeded random bytes, including control bytes, follows them.
    for (int i = 0; i < 10000; ++i) {
        small.push_back("<" + std::to_string(i) + ">");
        expected += small.back();
    }
    std::string large(1 << 20, '\0');
    std::mt19937 generator(11);
    for (char& c : large) {
        c = char(generator());
    }
    expected += large;

    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    // Raw mode and no echo make the terminal pass bytes unchanged. head -c reads exactly the
    // expected count into $1 and then lets the script print DONE.
    ASSERT_FALSE(startShell(*process,
                            "stty raw -echo; echo READY; head -c " +
                                std::to_string(expected.size()) + " > \"$1\"; echo DONE",
                            {received.string()}));
    ASSERT_TRUE(recorder->waitForOutput("READY"));
    std::mutex mutex;
    size_t completed = 0;
    size_t completedBytes = 0;
    int failures = 0;
    // Every send completes once; the completion adds up the bytes written and the errors.
    auto completion = [&](const orvik::LocalProcessSendResult& result) {
        std::lock_guard lock(mutex);
        ++completed;
        completedBytes += result.bytesWritten;
        failures += result.error ? 1 : 0;
    };
    for (const auto& piece : small) {
        process->send(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()),
                      completion);
    }
    process->send(std::span(reinterpret_cast<const uint8_t*>(large.data()), large.size()),
                  completion);
    ASSERT_TRUE(recorder->waitForOutput("DONE", 60s));
    ASSERT_TRUE(recorder->waitForTerminations(1));
    std::ifstream file(received, std::ios::binary);
    const std::string arrived((std::istreambuf_iterator<char>(file)), {});
    EXPECT_TRUE(arrived == expected) << "sizes " << arrived.size() << " vs " << expected.size();
    std::lock_guard lock(mutex);
    // 10,000 small sends plus one large send, each counted once by the completion and by
    // sendCount.
    EXPECT_EQ(completed, 10001u);
    EXPECT_EQ(completedBytes, expected.size());
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(process->sendCount(), 10001u);
    EXPECT_EQ(process->totalWritten(), expected.size());
}

TEST(LocalProcessTest, SendWithoutAChildOrWithNothingCompletesAtOnce) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    std::optional<orvik::LocalProcessSendResult> result;
    const auto keep = [&](const orvik::LocalProcessSendResult& r) { result = r; };
    // An empty send with no child completes at once with notRunning.
    process->send(std::span<const uint8_t>(), keep);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, LocalProcessError::notRunning());

    ASSERT_FALSE(startShell(*process, "exit 0"));
    result.reset();
    process->send(std::span<const uint8_t>(), keep);
    // When the child is still running, an empty send completes at once with no error and 0 bytes.
    if (process->running()) { // the child may already have ended
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->error);
        EXPECT_EQ(result->bytesWritten, 0u);
    }
    ASSERT_TRUE(recorder->waitForTerminations(1));
    result.reset();
    process->send(std::string_view("late"));
    const uint8_t byte = 'x';
    process->send(std::span(&byte, 1), keep);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, LocalProcessError::notRunning());
    // Neither the empty sends nor the refused ones count toward sendCount.
    EXPECT_EQ(process->sendCount(), 0u);
}

// ---- terminal state ----

TEST(LocalProcessTest, WindowSizeChangesShowInStty) {
    auto recorder = std::make_shared<Recorder>();
    recorder->size = {30, 100, 0, 0};
    auto process = makeProcess(recorder);
    ASSERT_FALSE(startShell(*process, "stty size; read x; stty size"));
    ASSERT_TRUE(recorder->waitForOutput("30 100"));
    // Returns true while a child runs; the next read then lets stty report the new size.
    EXPECT_TRUE(process->updateWindowSize({50, 132, 0, 0}));
    process->send(std::string_view("\n"));
    ASSERT_TRUE(recorder->waitForOutput("50 132"));
    ASSERT_TRUE(recorder->waitForTerminations(1));
    // Returns false once the child has ended.
    EXPECT_FALSE(process->updateWindowSize({10, 10, 0, 0}));
}

TEST(LocalProcessTest, PasteControlBytesAreTheTerminalsSpecialCharacters) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    // Empty while no child runs, and empty again after the child ends.
    EXPECT_FALSE(process->terminalControlBytesForPaste());
    ASSERT_FALSE(startShell(*process, "echo up; read x"));
    ASSERT_TRUE(recorder->waitForOutput("up"));
    // The default stty set: ^C ^D ^O ^Q ^R ^S ^U ^V ^W ^Z ^\ and DEL; VEOL and VEOL2 are off.
    const std::vector<uint8_t> expected = {3, 4, 15, 17, 18, 19, 21, 22, 23, 26, 28, 127};
    EXPECT_EQ(process->terminalControlBytesForPaste(), expected);
    process->send(std::string_view("\n"));
    ASSERT_TRUE(recorder->waitForTerminations(1));
    EXPECT_FALSE(process->terminalControlBytesForPaste());
}

TEST(LocalProcessTest, ForegroundProgramIsNamedAndAbsentForTheShellItself) {
    TempDir dir;
    // The copied binary's file name is 22 characters, and the whole name is expected back.
    const fs::path longName = dir.path / "sleep-with-a-long-name";
    fs::copy_file("/bin/sleep", longName);
    struct Case {
        std::string program;
        std::string expected;
    };
    for (const Case& c :
         {Case{"sleep", "sleep"}, Case{longName.string(), "sleep-with-a-long-name"}}) {
        auto recorder = std::make_shared<Recorder>();
        auto process = makeProcess(recorder);
        // Job control puts the program into its own, foreground, process group.
        ASSERT_FALSE(
            startShell(*process, "set -m; echo up; read x; \"$1\" 30; exit 0", {c.program}));
        ASSERT_TRUE(recorder->waitForOutput("up"));
        // Before the program starts, the shell is in the foreground, and no name is reported.
        EXPECT_FALSE(process->foregroundProcessName()) << "the shell itself is in front";
        process->send(std::string_view("\n"));
        std::optional<std::string> name;
        // Until its exec the forked program still carries the shell's name.
        eventually([&] { return (name = process->foregroundProcessName()) == c.expected; });
        EXPECT_EQ(name.value_or(""), c.expected);
        // ^C is the terminal's interrupt character, so the program ends, and exit 0 then ends the
        // shell.
        process->send(std::string_view("\x03")); // ^C ends the program, then the shell exits
        ASSERT_TRUE(recorder->waitForTerminations(1));
    }
}

TEST(LocalProcessTest, DuplicatedMasterIsCloseOnExecAndAbsentWithoutChild) {
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    auto none = process->duplicatePrimaryDescriptor();
    // With no child, there is neither a descriptor nor an error.
    EXPECT_FALSE(none.descriptor.valid());
    EXPECT_FALSE(none.error);
    ASSERT_FALSE(startShell(*process, "read x"));
    auto copy = process->duplicatePrimaryDescriptor();
    ASSERT_TRUE(copy.descriptor.valid());
    // The duplicate is close-on-exec, so later children do not inherit it.
    EXPECT_TRUE(::fcntl(copy.descriptor.get(), F_GETFD) & FD_CLOEXEC);
    process->send(std::string_view("\n"));
    ASSERT_TRUE(recorder->waitForTerminations(1));
}

// ---- raw dumps, delivery, destruction ----

TEST(LocalProcessTest, RawDumpsNeverOverwriteOrFollowLinks) {
    TempDir dir;
    const fs::path dumps = dir.path / "dumps";
    const fs::path outside = dir.path / "outside";
    auto recorder = std::make_shared<Recorder>();
    auto process = makeProcess(recorder);
    // Dump files in this folder are named log-0, log-1 and so on.
    process->setHostLogging(dumps.string());
    // An existing file and a symbolic link take the first two names. The dump must skip both and
    // use log-2, leaving both targets as they were.
    std::ofstream(dumps / "log-0") << "old";
    std::ofstream(outside) << "untouched";
    fs::create_symlink(outside, dumps / "log-1");
    ASSERT_FALSE(startShell(*process, "printf dumped"));
    ASSERT_TRUE(recorder->waitForTerminations(1));

    // The dump folder is made owner-only (0700), and the dump file owner read-write (0600).
    EXPECT_EQ(fs::status(dumps).permissions() & fs::perms::all, fs::perms::owner_all);
    auto contents = [](const fs::path& p) {
        std::ifstream file(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    EXPECT_EQ(contents(dumps / "log-0"), "old");
    EXPECT_EQ(contents(outside), "untouched");
    EXPECT_EQ(contents(dumps / "log-2"), "dumped");
    EXPECT_EQ(fs::status(dumps / "log-2").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(recorder->output(), "dumped") << "dumping never holds the output back";
}

class BorrowingRecorder : public Recorder, public orvik::LocalProcessBorrowedDataDelegate {
public:
    // Counts the lent bytes, then copies them through the ordinary path so that output and events
    // are recorded too.
    void dataReceivedBorrowed(std::span<const uint8_t> bytes) override {
        borrowed += bytes.size();
        dataReceived(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    std::atomic<size_t> borrowed{0};
};

TEST(LocalProcessTest, DirectDeliveryLendsTheSlotOnTheParseThreadWithinTheBudget) {
    auto recorder = std::make_shared<BorrowingRecorder>();
    auto process = LocalProcess::create(recorder, nullptr, true);
    // A budget of 1 lets a single chunk through until outputChunkConsumed is called.
    process->setOutputBudget(1);
    ASSERT_FALSE(startShell(*process, "printf one; read x; printf two"));
    ASSERT_TRUE(recorder->waitForOutput("one"));
    // The terminal echoes the newline as CR LF.
    process->send(std::string_view("\n")); // its echo and "two" come in later chunks
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder->output(), "one") << "the budget holds later chunks back";
    // Each consumed chunk releases the next one. This stops once the full text has arrived, or
    // after 1,000 rounds.
    for (int i = 0; i < 1000 && recorder->output() != "one\r\ntwo"; ++i) {
        process->outputChunkConsumed();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(recorder->output(), "one\r\ntwo");
    // Direct delivery runs on the reader thread.
    EXPECT_EQ(recorder->threadName(), "orvik-io-reader");
    // 8 bytes were lent: "one", CR LF and "two" (3 + 2 + 3), so every chunk took the borrowed
    // path.
    EXPECT_EQ(recorder->borrowed.load(), 8u);
    ASSERT_TRUE(recorder->waitForTerminations(1));
}

TEST(LocalProcessTest, QueuedDeliveryRunsOnTheDispatchQueue) {
    auto main = std::make_shared<base::ManualExecutor>();
    auto recorder = std::make_shared<Recorder>();
    auto process = LocalProcess::create(recorder, main);
    ASSERT_FALSE(startShell(*process, "printf hi; exit 2"));
    // The ManualExecutor runs queued work only when this thread asks, so the loop waits for work
    // and drains it until the data and the end have both arrived.
    while (recorder->events().size() < 2) { // the data, then the end
        ASSERT_TRUE(main->waitForWork(20s));
        main->runUntilIdle();
    }
    const std::vector<std::string> expected = {"data", "terminated:2"};
    EXPECT_EQ(recorder->foldedEvents(), expected);
    // Delivery ran on the thread that drained the executor, which is this test's thread.
    EXPECT_EQ(recorder->threadName(), base::currentThreadName());
}

TEST(LocalProcessTest, DestructionEndsAChildThatIgnoresSigtermAndClosesEverything) {
    const auto before = openDescriptors();
    pid_t pid = 0;
    {
        auto recorder = std::make_shared<Recorder>();
        auto process = makeProcess(recorder);
        // A short escalation delay, so the test soon goes past the SIGTERM that the child ignores.
        process->setKillEscalationDelay(0.05);
        // The trap makes the shell ignore SIGTERM, so only a stronger signal can end it.
        ASSERT_FALSE(startShell(*process, "trap '' TERM; echo armed; while :; do sleep 1; done"));
        ASSERT_TRUE(recorder->waitForOutput("armed"));
        pid = process->shellPid();
    }
    // The process is destroyed at the end of the scope above. The child must then be killed and
    // reaped, and its descriptors closed.
    EXPECT_TRUE(eventually([&] { return processGone(pid); })) << "killed and reaped";
    EXPECT_TRUE(eventually([&] { return noNewDescriptors(before); }))
        << describeExtra(openDescriptors(), before);
}

TEST(LocalProcessTest, DefaultEnvironmentKeepsTheUsersLocaleOrFallsBackToCUtf8) {
    struct Case {
        std::vector<std::string> parent;
        std::vector<std::string> expected;
    };
    // The output puts TERM=xterm-256color and COLORTERM=truecolor first, replacing any TERM from
    // the parent, and is compared in exact order. Locale variables are kept, and an empty LANG
    // becomes C.UTF-8. When LC_ALL is set, no LANG is added. USER, HOME, LOGNAME, DISPLAY and
    // WAYLAND_DISPLAY are kept, while PATH and the other variables are dropped.
    const Case cases[] = {
        {{"PATH=/bin", "HOME=/home/u", "LANG=de_DE.UTF-8", "LC_TIME=C", "SECRET=x", "USER=u"},
         {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=de_DE.UTF-8", "LC_TIME=C", "USER=u",
          "HOME=/home/u"}},
        {{"LANG=", "DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0", "LOGNAME=u"},
         {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "LOGNAME=u", "DISPLAY=:1",
          "WAYLAND_DISPLAY=wayland-0"}},
        {{"LC_ALL=fr_FR.UTF-8", "TERM=dumb"},
         {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=fr_FR.UTF-8"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> environ;
        // storage owns mutable copies, because data() on them yields the char* pointers that the
        // environment array holds.
        std::vector<std::string> storage = c.parent;
        for (auto& entry : storage) {
            environ.push_back(entry.data());
        }
        // The array ends with a null pointer, the same layout as the process environment.
        environ.push_back(nullptr);
        EXPECT_EQ(LocalProcess::defaultEnvironment(environ.data()), c.expected);
    }
}

} // namespace
