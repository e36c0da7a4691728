/*
 * Tests base::ProcessRun, which starts an executable with the given arguments, input, environment
 * and folder. result returns either an Outcome (output, error text, status, signal, truncation
 * flag) or a Failure with a kind. Cases cover large two-way transfers, the child's starting state,
 * launch errors, time-outs, cancelling through a ProcessHandle, grandchildren holding the output
 * open, a child that closes its input, and an output limit. Shell scripts write pid files so the
 * tests can find and watch children after result returns.
 */
#include "base/ProcessRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using base::ProcessHandle;
using base::ProcessRun;
using Kind = ProcessRun::FailureKind;
using Clock = std::chrono::steady_clock;

// Creates a unique folder under the system temp folder with mkdtemp and removes it, with its
// contents, when destroyed; if mkdtemp fails the path stays empty.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarn-run-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs script with /bin/sh -c; "sh" becomes $0, so the extra arguments are $1 onwards.
ProcessRun shell(std::string script, std::vector<std::string> extra = {}) {
    ProcessRun run;
    run.executable = "/bin/sh";
    run.arguments = {"-c", std::move(script), "sh"};
    run.arguments.insert(run.arguments.end(), extra.begin(), extra.end());
    return run;
}

const ProcessRun::Outcome& outcomeOf(const ProcessRun::Result& result) {
    // Returned after a failure has been recorded, so callers can still read its fields; the -999
    // status matches no expected value.
    static const ProcessRun::Outcome none{-999, 0, "", "", false};
    if (const auto* outcome = std::get_if<ProcessRun::Outcome>(&result)) {
        return *outcome;
    }
    ADD_FAILURE() << "run failed with kind "
                  << static_cast<int>(std::get<ProcessRun::Failure>(result).kind);
    return none;
}

std::optional<Kind> failureOf(const ProcessRun::Result& result) {
    if (const auto* failure = std::get_if<ProcessRun::Failure>(&result)) {
        return failure->kind;
    }
    return std::nullopt;
}

// Polls every 20 ms with signal 0 until kill reports ESRCH, meaning the process no longer exists,
// or until the time runs out.
bool processGone(pid_t pid, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The scripts write the pid followed by a newline, so a trailing newline shows the file is
// complete; after 500 tries 10 ms apart (about 5 s) it gives -1.
pid_t waitForPidFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        const std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') {
            return static_cast<pid_t>(std::stol(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

struct StreamCase {
    const char* name;
    ProcessRun run;
    std::string out;
    std::string err;
    int status;
    int signal;
};

TEST(ProcessRun, PassesArgumentsInputEnvironmentAndFolderAndReportsTheEnd) {
    TempDir folder;
    ProcessRun catting = shell("cat; echo oops >&2; exit 3");
    catting.input = "hello\nworld";
    ProcessRun env;
    env.executable = "/usr/bin/env";
    env.environment = std::vector<std::string>{"A=1", "B=two words"};
    ProcessRun pwd;
    pwd.executable = "/bin/pwd";
    pwd.directory = folder.path();
    // Set to an empty list rather than left unset.
    pwd.environment = std::vector<std::string>{};

    const StreamCase cases[] = {
        {"input to output, separate error, exit code", catting, "hello\nworld", "oops\n", 3, 0},
        {"empty arguments are real arguments",
         shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done", {"", "a b", ""}), "[][a b][]", "",
         0, 0},
        {"exactly the environment given", env, "A=1\nB=two words\n", "", 0, 0},
        {"working folder", pwd, folder.path() + "\n", "", 0, 0},
        {"ended by a signal", shell("kill -KILL $$"), "", "", 128 + SIGKILL, SIGKILL},
    };
    for (const auto& c : cases) {
        const auto outcome = outcomeOf(c.run.result(10s));
        EXPECT_EQ(outcome.out, c.out) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.signal, c.signal) << c.name;
        EXPECT_FALSE(outcome.truncated) << c.name;
    }
}

TEST(ProcessRun, MovesLargeInputAndOutputAtOnceWithoutDeadlock) {
    // Larger than any pipe buffer both ways: writing all input before reading would stall.
    ProcessRun run = shell("cat; cat >&2 </dev/null");
    // 4 << 20 is 4 MiB, filled with a repeating 23-letter pattern so that lost or reordered chunks
    // show as a mismatch.
    run.input.resize(4 << 20);
    for (size_t i = 0; i < run.input.size(); ++i) {
        run.input[i] = static_cast<char>('a' + i % 23);
    }
    const auto outcome = outcomeOf(run.result(30s));
    EXPECT_EQ(outcome.out.size(), run.input.size());
    EXPECT_TRUE(outcome.out == run.input);
    EXPECT_EQ(outcome.status, 0);
}

TEST(ProcessRun, ChildStartsWithNoLeakedDescriptorsDefaultSignalsAndItsOwnGroup) {
    // Descriptors opened without O_CLOEXEC elsewhere in the process must not reach the child.
    const int leakyFile = open("/dev/null", O_RDONLY);
    int leakyPipe[2];
    ASSERT_EQ(pipe(leakyPipe), 0);
    // Signal state a child would inherit through exec if nobody reset it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt {
    }, oldQuit{};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    // Prints "leaked n" for each given descriptor number that is open in the shell, then becomes
    // grep to print its own blocked and ignored signal masks.
    ProcessRun probe = shell(
        "for n in \"$@\"; do [ -e /proc/$$/fd/$n ] && echo leaked $n; done;"
        "exec grep -E '^Sig(Ign|Blk):' /proc/self/status",
        {std::to_string(leakyFile), std::to_string(leakyPipe[0]), std::to_string(leakyPipe[1])});
    const auto outcome = outcomeOf(probe.result(10s));
    // cat reads its own stat line to report its process group.
    ProcessRun group;
    group.executable = "/bin/cat";
    group.arguments = {"/proc/self/stat"};
    const auto stat = outcomeOf(group.result(10s));

    // Restored before checking, so later tests do not inherit the ignored signals, the blocked
    // mask or the open descriptors.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    close(leakyFile);
    close(leakyPipe[0]);
    close(leakyPipe[1]);

    // The C library's posix_spawn leaves its two internal signals (32 and 33) ignored; every
    // C library re-arms them in the new program, and nothing else may stay ignored or blocked.
    std::istringstream signals(outcome.out);
    std::string label, blocked, ignored;
    // Reads "SigBlk:" then "SigIgn:" with their hex values and drops the labels; any "leaked" line
    // printed first would shift these fields and fail the checks.
    signals >> label >> blocked >> label >> ignored;
    EXPECT_EQ(blocked, "0000000000000000");
    // An empty ignored field falls back to "ff", which fails the check.
    EXPECT_EQ(std::stoull(ignored.empty() ? "ff" : ignored, nullptr, 16) & ~0x180000000ull, 0u)
        << outcome.out;
    // /proc/<pid>/stat: pid (comm) state ppid pgrp ...
    std::istringstream fields(stat.out.substr(stat.out.rfind(')') + 2));
    std::string state, ppid, pgrp;
    fields >> state >> ppid >> pgrp;
    // A process group equal to the pid means the child leads its own group.
    EXPECT_EQ(pgrp, stat.out.substr(0, stat.out.find(' ')));
}

TEST(ProcessRun, LaunchFailuresAreReportedAtOnce) {
    TempDir folder;
    const std::string plain = folder.file("plain");
    // Written without execute permission.
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    const std::string badInterpreter = folder.file("bad");
    // Made executable below, so the failure comes only from the missing interpreter.
    std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n";
    chmod(badInterpreter.c_str(), 0700);

    ProcessRun missing;
    missing.executable = folder.file("missing");
    ProcessRun notExecutable;
    notExecutable.executable = plain;
    ProcessRun noInterpreter;
    noInterpreter.executable = badInterpreter;
    ProcessRun noFolder;
    noFolder.executable = "/bin/true";
    noFolder.directory = folder.file("missing-folder");
    ProcessRun nulArgument;
    nulArgument.executable = "/bin/echo";
    // An argument containing NUL cannot be passed as a C string.
    nulArgument.arguments = {std::string("a\0b", 3)};

    const std::pair<const char*, ProcessRun> cases[] = {
        {"missing file", missing},           {"not executable", notExecutable},
        {"bad interpreter", noInterpreter},  {"missing folder", noFolder},
        {"NUL in an argument", nulArgument},
    };
    for (const auto& [name, run] : cases) {
        const auto started = Clock::now();
        EXPECT_EQ(failureOf(run.result(20s)), Kind::launchFailed) << name;
        // Must be reported well within 5 s while the limit is 20 s, so a launch failure is not
        // found by waiting for the time-out.
        EXPECT_LT(Clock::now() - started, 5s) << name;
    }
}

TEST(ProcessRun, TimeOutIsReportedAtTheDeadlineAndAStubbornChildIsKilledLater) {
    TempDir folder;
    const std::string pidFile = folder.file("pid");
    // The ignored SIGTERM survives the exec, so only SIGKILL ends the sleep.
    ProcessRun stubborn = shell("trap '' TERM; echo $$ > \"$1\"; exec sleep 30", {pidFile});
    EXPECT_EQ(failureOf(stubborn.result(300ms)), Kind::timedOut);
    const pid_t pid = waitForPidFile(pidFile);
    ASSERT_GT(pid, 0);
    // The child is still alive just after the 300 ms time-out, so result returned at the deadline
    // instead of waiting for the kill.
    EXPECT_EQ(::kill(pid, 0), 0) << "reported only after the kill";
    // Within 10 s the child must have been killed and reaped.
    EXPECT_TRUE(processGone(pid, 10s)) << "never killed and reaped";
}

TEST(ProcessRun, CancellingStopsTheChildOrPreventsTheLaunch) {
    TempDir folder;
    const std::string pidFile = folder.file("pid");
    ProcessRun sleeper = shell("echo $$ > \"$1\"; exec sleep 30", {pidFile});

    ProcessHandle handle;
    // Kills through the handle only once the child has written its pid, so the child is known to
    // be running.
    std::thread canceller([&] {
        waitForPidFile(pidFile);
        handle.kill();
    });
    const auto started = Clock::now();
    EXPECT_EQ(failureOf(sleeper.result(60s, &handle)), Kind::cancelled);
    EXPECT_LT(Clock::now() - started, 10s);
    canceller.join();
    const pid_t pid = waitForPidFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid, 10s));

    // Removing the pid file shows whether the next run launches anything.
    std::filesystem::remove(pidFile);
    ProcessHandle early;
    early.kill();
    EXPECT_EQ(failureOf(sleeper.result(60s, &early)), Kind::cancelled);
    EXPECT_FALSE(std::filesystem::exists(pidFile)) << "launched after being killed";
}

TEST(ProcessRun, GrandchildHoldingTheOutputDoesNotHoldTheResult) {
    TempDir folder;
    const std::string pidFile = folder.file("pid");
    // The background sleep keeps the output pipe open after the shell exits, yet result must
    // return within 5 s.
    ProcessRun run = shell("echo hi; sleep 30 & echo $! > \"$1\"; exit 0", {pidFile});
    const auto started = Clock::now();
    const auto outcome = outcomeOf(run.result(60s));
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_EQ(outcome.out, "hi\n");
    EXPECT_EQ(outcome.status, 0);
    // Kills the grandchild so it does not outlive the test.
    if (const pid_t grandchild = waitForPidFile(pidFile); grandchild > 0) {
        ::kill(grandchild, SIGKILL);
    }
}

TEST(ProcessRun, ChildThatClosesItsInputEarlyDoesNotHurtUs) {
    // The shell closes its input at once while 8 MiB is still waiting to be written; the run must
    // still finish with the output and status 0.
    ProcessRun run = shell("exec 0<&-; echo done");
    run.input.assign(8 << 20, 'x');
    const auto outcome = outcomeOf(run.result(30s));
    EXPECT_EQ(outcome.out, "done\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST(ProcessRun, OutputIsBoundedAndTheRestIsDrained) {
    // About 1,000,000 bytes go to output, then a line to the error stream. Only 1000 bytes are
    // kept, and the error line and status 0 show the child was not stalled by an undrained pipe
    // after the limit.
    ProcessRun run = shell("head -c 1000000 /dev/zero; echo tail >&2");
    run.outputLimit = 1000;
    const auto outcome = outcomeOf(run.result(30s));
    EXPECT_EQ(outcome.out.size(), 1000u);
    EXPECT_EQ(outcome.err, "tail\n");
    EXPECT_TRUE(outcome.truncated);
    EXPECT_EQ(outcome.status, 0);
}

} // namespace
