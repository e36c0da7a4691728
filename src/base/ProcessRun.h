#pragma once
// Runs one short-lived child that is not on a terminal (git, the Claude tool, helpers) with its
// standard streams on pipes, a working folder, an explicit environment and a deadline. This is
// the project's one way to start such a child: nothing of ours leaks into it, its output is
// bounded, and a run always ends by its deadline or when it is cancelled.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace base {

// Shared between one run and whoever may cancel it; `kill` is safe from any thread.
class ProcessHandle {
public:
    ProcessHandle() noexcept;
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Before the launch it prevents the launch; after it the child gets SIGTERM and, when it is
    // still running one second later, SIGKILL. Once killed, a handle stays killed.
    void kill() noexcept;
    bool killed() const noexcept { return _killed.load(std::memory_order_acquire); }

private:
    friend struct ProcessRun;
    std::atomic<bool> _killed{false};
    int _cancelFd = -1; // eventfd watched by the run's poll loop; -1 when it could not be made
    int _error = 0;     // errno of the failed eventfd
};

struct ProcessRun {
    std::string executable;             // absolute path; also the child's argv[0]
    std::vector<std::string> arguments; // argv[1..]; empty strings are real arguments
    std::string directory;              // working folder; empty keeps ours
    std::string input;                  // written to standard input, which is then closed
    // "NAME=value" entries; absent passes our own environment on unchanged.
    std::optional<std::vector<std::string>> environment;
    // Bytes kept of each output stream; the rest is read and dropped so the child never
    // stalls on a full pipe, and memory stays bounded whatever it prints.
    size_t outputLimit = size_t{16} << 20;

    struct Outcome {
        int status = 0; // exit code, or 128 + signal number like a shell's $?
        int signal = 0; // the signal that ended it, 0 when it exited
        std::string out;
        std::string err;
        bool truncated = false; // some output went past `outputLimit`
    };

    enum class FailureKind {
        launchFailed, // the child could not be started (missing file, bad folder, exec error)
        timedOut,     // the deadline passed before the child exited
        cancelled,    // the handle was killed
        systemError,  // a pipe, pidfd or poll failed in our process
    };
    struct Failure {
        FailureKind kind = FailureKind::systemError;
        int error = 0; // errno when there is one
        bool operator==(const Failure&) const = default;
    };

    using Result = std::variant<Outcome, Failure>;

    // Blocks until the child has exited and its output is read; call it off the main thread.
    // A child that leaves a grandchild holding its output open is waited for at most one more
    // second. At the deadline or on cancellation this returns at once; the child is sent
    // SIGTERM, then SIGKILL a second later, and reaped in the background.
    [[nodiscard]] Result result(std::chrono::milliseconds timeout,
                                ProcessHandle* handle = nullptr) const;
};

} // namespace base
