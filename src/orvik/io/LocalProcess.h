#pragma once
// One child program (the user's shell, or the hidden completion shell) on a pseudo-terminal:
// starts it, carries its output to the delegate through a TerminalIOPipeline, writes to it in
// order, and reports its end after the output it wrote last. A process can be started again
// once its child has ended; every start opens a new generation, and callbacks that arrive late
// for an older one are dropped.
//
// Threads: the owner's thread calls the operations; output arrives on the pipeline's parse
// thread (delivered there, or synchronously on the dispatch queue); exit and launch-failure
// notifications run on the dispatch queue; write completions on the writer thread. One lock,
// the session lock, guards the state and is never held while calling out or waiting.

#include "base/Executor.h"
#include "base/Locked.h"
#include "orvik/io/LocalProcessChildReaper.h"
#include "orvik/io/PseudoTerminal.h"
#include "orvik/io/TerminalIOPipeline.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

class LocalProcess;
class LocalProcessChildReaper;
class PtyWriter;

enum class LocalProcessPhase { idle, starting, running, terminating, exited, windingDown };

struct LocalProcessError {
    enum class Kind {
        forkFailed,
        writeChannelFailed,
        writeFailed,
        descriptorDuplicationFailed,
        alreadyRunning,
        notRunning,
    };
    Kind kind = Kind::notRunning;
    int32_t errnoValue = 0;   // forkFailed, writeChannelFailed, descriptorDuplicationFailed
    int64_t code = 0;         // writeFailed
    int64_t bytesWritten = 0; // writeFailed

    static LocalProcessError forkFailed(int32_t e) { return {Kind::forkFailed, e}; }
    static LocalProcessError writeChannelFailed(int32_t e) { return {Kind::writeChannelFailed, e}; }
    static LocalProcessError writeFailed(int64_t code, int64_t written) {
        return {Kind::writeFailed, 0, code, written};
    }
    static LocalProcessError descriptorDuplicationFailed(int32_t e) {
        return {Kind::descriptorDuplicationFailed, e};
    }
    static LocalProcessError alreadyRunning() { return {Kind::alreadyRunning}; }
    static LocalProcessError notRunning() { return {Kind::notRunning}; }

    std::string description() const;
    bool operator==(const LocalProcessError&) const = default;
};

struct LocalProcessSendResult {
    size_t bytesWritten = 0;
    std::optional<LocalProcessError> error; // absent on success
};

class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;
    // The child ended; the exit code is absent when a signal killed it or its status could
    // not be collected. All of its output has been delivered before this (within the drain
    // timeout).
    virtual void processTerminated(LocalProcess& source, std::optional<int> exitCode) = 0;
    // By default shows "\r\nProcess launch failed: <error>\r\n" through dataReceived.
    virtual void processFailedToStart(LocalProcess& source, const LocalProcessError& error);
    virtual void dataReceived(std::vector<uint8_t> bytes) = 0;
    // Asked once per start, on the starting thread.
    virtual WindowSize getWindowSize() = 0;
};

// Optional extension: with direct delivery, the chunk is lent straight from the pipeline's
// slot, without a copy; valid only during the call.
class LocalProcessBorrowedDataDelegate {
public:
    virtual ~LocalProcessBorrowedDataDelegate() = default;
    virtual void dataReceivedBorrowed(std::span<const uint8_t> bytes) = 0;
};

// Replaceable at construction, for tests. Each returns a new descriptor or -1 with errno.
struct LocalProcessDescriptorOperations {
    std::function<int(int fd)> duplicateDescriptor; // the write channel's copy of the master
    std::function<int(int fd)> duplicatePrimary;    // duplicatePrimaryDescriptor()
    TerminalIOPipeline::PrepareDescriptor preparePipelineDescriptor;
};

// Everything the session lock guards.
struct LocalProcessSessionState {
    uint64_t generation = 0;
    LocalProcessPhase phase = LocalProcessPhase::idle;
    int childfd = -1;
    pid_t shellPid = 0;
    bool terminateRequestedDuringStart = false;
    std::shared_ptr<LocalProcessChildReaper> reaper;
    std::shared_ptr<TerminalIOPipeline> pipeline;
    std::shared_ptr<TerminalIOPipelineDelegate> pipelineReceiver;
    std::shared_ptr<PtyWriter> writeChannel;
    uint64_t childMonitor = 0; // ChildExitMonitor token
    double drainTimeout = 0.5;
    double killEscalationDelay = 0.5;
    std::optional<std::string> loggingDirectory;
    int logFileCounter = 0;
    // The master's owner: it closes when neither this state nor the pipeline's threads hold it.
    std::shared_ptr<base::UniqueFd> master;
    size_t outputBudget = 0;
};

class LocalProcess : public std::enable_shared_from_this<LocalProcess> {
public:
    // `dispatchQueue` runs exit and failure notifications, and output unless `directDelivery`;
    // by default a private serial queue.
    static std::shared_ptr<LocalProcess>
    create(std::weak_ptr<LocalProcessDelegate> delegate,
           std::shared_ptr<base::Executor> dispatchQueue = nullptr, bool directDelivery = false,
           LocalProcessDescriptorOperations operations = LocalProcessDescriptorOperations());
    // With a live child: the pipeline is shut down and the child gets SIGTERM, then SIGKILL
    // after killEscalationDelay, both on a background thread that also reaps it.
    ~LocalProcess();
    LocalProcess(const LocalProcess&) = delete;
    LocalProcess& operator=(const LocalProcess&) = delete;

    void setDelegate(std::weak_ptr<LocalProcessDelegate> delegate);

    // `environment` absent: defaultEnvironment(). `execName` is argv[0] (default: the
    // executable). A failure is reported to the delegate; a start while running is ignored.
    void startProcess(const std::string& executable, const std::vector<std::string>& args = {},
                      const std::optional<std::vector<std::string>>& environment = std::nullopt,
                      const std::optional<std::string>& execName = std::nullopt,
                      const std::optional<std::string>& currentDirectory = std::nullopt);
    // The same, returning the failure instead of telling the delegate.
    [[nodiscard]] std::optional<LocalProcessError>
    startProcessChecked(const std::string& executable, const std::vector<std::string>& args = {},
                        const std::optional<std::vector<std::string>>& environment = std::nullopt,
                        const std::optional<std::string>& execName = std::nullopt,
                        const std::optional<std::string>& currentDirectory = std::nullopt);

    // Queues bytes for the child; writes happen in the order of the calls. The completion runs
    // on the writer thread, or at once for an empty send or when no child runs.
    using SendCompletion = std::function<void(const LocalProcessSendResult&)>;
    void send(std::span<const uint8_t> bytes, SendCompletion completion);
    // Without completion: a failed write goes to the log (never to standard output, where a
    // headless runner prints), nothing else.
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view text) {
        send(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    // SIGTERM to the child (no escalation: the owner decides); during a start, right after it.
    void terminate();
    // Sends `signalNumber` to the child (hang-up, interrupt, ...); false when none runs.
    bool signal(int signalNumber);
    bool updateWindowSize(const WindowSize& size);

    bool running() const;
    bool windingDown() const;
    LocalProcessPhase phase() const;
    uint64_t generation() const;
    int childfd() const;
    pid_t shellPid() const;
    double drainTimeout() const;
    void setDrainTimeout(double seconds);
    double killEscalationDelay() const;
    void setKillEscalationDelay(double seconds);
    uint64_t sendCount() const;
    uint64_t totalWritten() const;

    // Raw output dumps: every chunk read goes to a new file "log-<n>" in `directory` (created
    // 0700; files 0600, never overwriting one). They hold everything shown, passwords
    // included: only on a caller's explicit request. Absent turns them off.
    void setHostLogging(std::optional<std::string> directory);

    // The terminal's current special characters (interrupt, erase, ...) that are control bytes.
    std::optional<std::vector<uint8_t>> terminalControlBytesForPaste() const;
    // A close-on-exec duplicate of the master; invalid when no child runs.
    struct DuplicateResult {
        base::UniqueFd descriptor;
        std::optional<LocalProcessError> error;
    };
    DuplicateResult duplicatePrimaryDescriptor() const;
    // The short name of the program in the terminal's foreground when it is not the shell
    // itself (a command the shell runs); absent otherwise.
    std::optional<std::string> foregroundProcessName() const;

    // Back-pressure for owners that hand output on asynchronously: at most `chunks` delivered
    // chunks may be unconsumed before reading pauses (and the child, once the kernel's buffer
    // is full); each outputChunkConsumed() frees one. 0 (the default) means no limit.
    void setOutputBudget(size_t chunks);
    void outputChunkConsumed();

    // TERM, COLORTERM, the user's locale (LANG and LC_*, or LANG=C.UTF-8 when none is set)
    // and LOGNAME, USER, DISPLAY, WAYLAND_DISPLAY and HOME when set in `environ`.
    static std::vector<std::string> defaultEnvironment(char** environ);
    static std::vector<std::string> defaultEnvironment();

private:
    class PipelineReceiver;
    friend class PipelineReceiver;
    struct Counters {
        uint64_t sendCount = 0;
        uint64_t totalWritten = 0;
    };

    LocalProcess(std::shared_ptr<base::Executor> dispatchQueue, bool directDelivery,
                 LocalProcessDescriptorOperations operations);

    std::optional<LocalProcessError>
    start(const std::string& executable, const std::vector<std::string>& args,
          const std::optional<std::vector<std::string>>& environment,
          const std::optional<std::string>& execName,
          const std::optional<std::string>& currentDirectory, bool notify);
    void finishLaunchFailure(const LocalProcessError& error, bool notify);
    void childDidExit(uint64_t generation, std::optional<ChildStatus> status);
    void finishTermination(uint64_t generation, std::optional<int> exitCode);
    void received(TerminalIOPipeline& pipeline, std::span<const uint8_t> bytes);
    void reachedEOF(uint64_t generation, TerminalIOPipeline& pipeline);
    void logChunk(std::span<const uint8_t> bytes);
    std::shared_ptr<LocalProcessDelegate> delegate() const;

    base::Locked<LocalProcessSessionState> _session;
    base::Locked<Counters> _counters;
    base::Locked<std::weak_ptr<LocalProcessDelegate>> _delegate;
    const std::shared_ptr<base::Executor> _dispatchQueue;
    const bool _directDelivery;
    const LocalProcessDescriptorOperations _operations;
};

} // namespace orvik
