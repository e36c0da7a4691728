/*
 * Runs one child program on a pseudo-terminal and connects it to a delegate. start() spawns the
 * child, puts its master descriptor, reaper and PtyWriter in the locked session state, starts a
 * TerminalIOPipeline on the master and registers the child's pidfd with ChildExitMonitor. Output
 * goes from the pipeline through PipelineReceiver to received(), which hands it to the delegate
 * either directly or through the dispatch queue; input goes from send() to the PtyWriter. The
 * phase moves from idle to starting, then running or terminating, then exited, windingDown and
 * idle again, and each launch attempt bumps a generation so that late callbacks for an earlier
 * child do nothing. Only the exit monitor ends a session: childDidExit drains the last output and
 * finishTermination tells the delegate, while the destructor hands a live child to a detached
 * thread that shuts down, escalates to SIGKILL and waits.
 */
#include "orvik/io/LocalProcess.h"

#include "base/Log.h"
#include "base/SerialQueue.h"
#include "base/ThreadName.h"
#include "base/Utf8.h"
#include "orvik/io/ChildExitMonitor.h"
#include "orvik/io/PtyWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace orvik {

namespace {

using Phase = LocalProcessPhase;

// Terminating still counts as running because the child lives until its exit is observed, so
// input, signals and resizes still reach it.
bool isRunningPhase(Phase phase) {
    return phase == Phase::running || phase == Phase::terminating;
}

// strerrordesc_np gives the untranslated description; when it returns null the text falls back to
// "unknown error", so the result always ends with the number.
std::string errnoText(int64_t error) {
    const char* text = ::strerrordesc_np(int(error));
    return (text != nullptr ? std::string(text) : "unknown error") + " (errno " +
           std::to_string(error) + ")";
}

// Turns a timeout in seconds into an absolute monotonic deadline in nanoseconds. The clamp to
// 0..86400 s keeps negative or huge settings in range; for example, 2.5 gives now + 2,500,000,000.
uint64_t deadlineAfter(double seconds) {
    const double clamped = std::clamp(seconds, 0.0, 86400.0);
    return TerminalIOPipeline::monotonicNow() + uint64_t(clamped * 1e9);
}

// A short-lived background thread; when none can be started the work runs here instead.
template <class F>
void runDetached(const char* name, F work) {
    try {
        std::thread([name, work = std::move(work)]() mutable {
            base::setCurrentThreadName(name);
            work();
        }).detach();
    } catch (const std::system_error&) {
        work();
    }
}

// Up to `limit` bytes of a small file such as one under /proc (opened close-on-exec, like
// every descriptor of ours).
std::string readHead(const std::string& path, size_t limit) {
    // When the file can't be opened the result is empty, and callers read that as no data.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string bytes;
    if (!fd) {
        return bytes;
    }
    bytes.resize(limit);
    size_t done = 0;
    // The loop stops at the limit, at end of file or on any error except EINTR, which is retried;
    // the resize after it keeps only the bytes actually read.
    while (done < limit) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, limit - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

// The program's short name: /proc's comm holds 15 bytes, so a name of exactly 15 is taken
// from argv[0] when that starts the same way.
std::optional<std::string> processName(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    // comm ends in a newline; cutting at the first newline or NUL leaves only the name, and an
    // unreadable file leaves it empty.
    std::string name = readHead(base + "/comm", 64);
    name = name.substr(0, name.find_first_of(std::string("\n\0", 2)));
    if (name.empty()) {
        return std::nullopt;
    }
    // A 15-byte name may be truncated. For example, comm "my-long-program" with argv[0]
    // "/opt/bin/my-long-program-two" gives the basename "my-long-program-two": it is longer and
    // starts with those 15 bytes, so it replaces comm. A basename that doesn't match leaves comm
    // as it is.
    if (name.size() == 15) {
        const std::string cmdline = readHead(base + "/cmdline", 4096);
        const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
        const size_t slash = argv0.rfind('/');
        std::string full = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
        if (full.size() > name.size() && full.compare(0, name.size(), name) == 0) {
            name = std::move(full);
        }
    }
    return base::repairUtf8(name);
}

} // namespace

// ---- errors and the delegate's default ----

std::string LocalProcessError::description() const {
    // writeFailed reports `code` and the byte count; the other failures that carry an errno use
    // errnoValue.
    switch (kind) {
    case Kind::forkFailed:
        return "could not start the child: " + errnoText(errnoValue);
    case Kind::writeChannelFailed:
        return "could not open the write channel: " + errnoText(errnoValue);
    case Kind::writeFailed:
        return "write failed after " + std::to_string(bytesWritten) + " bytes: " + errnoText(code);
    case Kind::descriptorDuplicationFailed:
        return "could not duplicate the descriptor: " + errnoText(errnoValue);
    case Kind::alreadyRunning:
        return "a child is already running";
    case Kind::notRunning:
        return "no child is running";
    }
    // Only a value outside the listed kinds gets here, and it gives an empty text.
    return {};
}

void LocalProcessDelegate::processFailedToStart(LocalProcess&, const LocalProcessError& error) {
    // The CR LF on each side puts the message on a line of its own whatever the cursor column. It
    // goes through dataReceived, so it shows up like child output.
    const std::string text = "\r\nProcess launch failed: " + error.description() + "\r\n";
    dataReceived(std::vector<uint8_t>(text.begin(), text.end()));
}

// ---- the pipeline's delegate, one per child ----

class LocalProcess::PipelineReceiver : public TerminalIOPipelineDelegate {
public:
    // The weak pointer keeps the pipeline from holding the LocalProcess alive; once the process is
    // gone, callbacks are dropped. The generation lets reachedEOF ignore an EOF from an earlier
    // launch's pipeline.
    PipelineReceiver(std::weak_ptr<LocalProcess> process, uint64_t generation)
        : _process(std::move(process)), _generation(generation) {}

    void pipelineReceived(TerminalIOPipeline& pipeline, std::span<const uint8_t> bytes) override {
        if (auto process = _process.lock()) {
            process->received(pipeline, bytes);
        }
    }
    void pipelineReachedEOF(TerminalIOPipeline& pipeline) override {
        if (auto process = _process.lock()) {
            process->reachedEOF(_generation, pipeline);
        }
    }

private:
    const std::weak_ptr<LocalProcess> _process;
    const uint64_t _generation;
};

// ---- construction and destruction ----

std::shared_ptr<LocalProcess> LocalProcess::create(std::weak_ptr<LocalProcessDelegate> delegate,
                                                   std::shared_ptr<base::Executor> dispatchQueue,
                                                   bool directDelivery,
                                                   LocalProcessDescriptorOperations operations) {
    // A caller without an executor gets a private serial queue, so queued delegate calls still run
    // one at a time and in order.
    if (!dispatchQueue) {
        dispatchQueue = std::make_shared<base::SerialQueue>("orvik-delivery");
    }
    // F_DUPFD_CLOEXEC takes the lowest free descriptor number and marks it close-on-exec, so later
    // children don't inherit it. Filling every unset operation lets start() and
    // duplicatePrimaryDescriptor call them without checks.
    const auto duplicate = [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); };
    if (!operations.duplicateDescriptor) {
        operations.duplicateDescriptor = duplicate;
    }
    if (!operations.duplicatePrimary) {
        operations.duplicatePrimary = duplicate;
    }
    if (!operations.preparePipelineDescriptor) {
        operations.preparePipelineDescriptor = &TerminalIOPipeline::makeNonBlocking;
    }
    // The process is owned by a shared_ptr from the start because start(), send() and the failure
    // and exit paths capture weak_from_this().
    std::shared_ptr<LocalProcess> process(
        new LocalProcess(std::move(dispatchQueue), directDelivery, std::move(operations)));
    process->setDelegate(std::move(delegate));
    return process;
}

LocalProcess::LocalProcess(std::shared_ptr<base::Executor> dispatchQueue, bool directDelivery,
                           LocalProcessDescriptorOperations operations)
    : _dispatchQueue(std::move(dispatchQueue)), _directDelivery(directDelivery),
      _operations(std::move(operations)) {}

LocalProcess::~LocalProcess() {
    // Every resource is moved out in one locked step and a default state is left behind, so the
    // teardown below runs without holding the lock.
    LocalProcessSessionState old = _session.withLock([](LocalProcessSessionState& state) {
        return std::exchange(state, LocalProcessSessionState());
    });
    // Cancelling the pending watch stops the monitor's exit callback from running for this child;
    // the detached thread below waits for the child instead.
    if (old.childMonitor != 0) {
        ChildExitMonitor::shared().cancel(old.childMonitor);
    }
    old.pipelineReceiver.reset();
    // SIGTERM is sent at once, so the child starts ending while the pipeline shuts down.
    if (old.reaper) {
        old.reaper->signal(SIGTERM);
    }
    // With no pipeline, child or descriptors there is nothing to wait for, and no thread is
    // started.
    if (!old.pipeline && !old.reaper && !old.writeChannel && !old.master) {
        return;
    }
    // This may run on any thread, even the pipeline's own: the waiting happens elsewhere.
    runDetached("orvik-reaper",
                [pipeline = std::move(old.pipeline), reaper = std::move(old.reaper),
                 writer = std::move(old.writeChannel), master = std::move(old.master),
                 delay = old.killEscalationDelay]() mutable {
                    // Order matters here. The pipeline's threads read from the master, so they
                    // must end before it is closed, and detachSink stops any further delivery.
                    if (pipeline) {
                        pipeline->requestShutdown();
                        pipeline->waitUntilThreadsEnded();
                        pipeline->detachSink();
                        pipeline.reset();
                    }
                    master.reset(); // the pipeline's threads have ended: the master closes here
                    if (reaper) {
                        // After SIGTERM the thread waits killEscalationDelay seconds for the child
                        // to exit, then sends SIGKILL; wait() then collects the exit status. The
                        // write channel is closed last.
                        if (!reaper->waitForExit(delay)) {
                            reaper->signal(SIGKILL);
                        }
                        reaper->wait();
                    }
                    if (writer) {
                        writer->close();
                    }
                });
}

void LocalProcess::setDelegate(std::weak_ptr<LocalProcessDelegate> delegate) {
    _delegate.store(std::move(delegate));
}

std::shared_ptr<LocalProcessDelegate> LocalProcess::delegate() const {
    return _delegate.withLock(
        [](const std::weak_ptr<LocalProcessDelegate>& d) { return d.lock(); });
}

// ---- start ----

std::vector<std::string> LocalProcess::defaultEnvironment(char** environ) {
    // TERM and COLORTERM always come first; everything else is copied from `environ`.
    std::vector<std::string> result = {"TERM=xterm-256color", "COLORTERM=truecolor"};
    const auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
        // Returns the first whole "NAME=value" entry, even when its value is empty. A null environ
        // yields nothing.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            std::string_view e(*entry);
            if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
                e[name.size()] == '=') {
                return std::string(e);
            }
        }
        return std::nullopt;
    };
    bool localeSet = false;
    // Each non-empty LANG and LC_* entry is kept in environ's order, and LANG=C.UTF-8 is added
    // only when there is none. For example, LANG=de_DE.UTF-8, LC_ALL= and HOME=/home/a give TERM,
    // COLORTERM, LANG=de_DE.UTF-8, HOME=/home/a.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view e(*entry);
        const size_t equals = e.find('=');
        if (equals == std::string_view::npos || equals + 1 == e.size()) {
            continue; // unset or empty
        }
        const std::string_view name = e.substr(0, equals);
        if (name == "LANG" || name.starts_with("LC_")) {
            result.emplace_back(e);
            localeSet = true;
        }
    }
    if (!localeSet) {
        result.emplace_back("LANG=C.UTF-8"); // always present on Debian
    }
    // These five are looked up in this fixed order; any that are missing are left out.
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "WAYLAND_DISPLAY", "HOME"}) {
        if (auto entry = valueOf(name)) {
            result.push_back(std::move(*entry));
        }
    }
    return result;
}

// Uses the current process's own environment.
std::vector<std::string> LocalProcess::defaultEnvironment() {
    return defaultEnvironment(::environ);
}

// A failure reaches the delegate through processFailedToStart instead of being returned.
void LocalProcess::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                const std::optional<std::vector<std::string>>& environment,
                                const std::optional<std::string>& execName,
                                const std::optional<std::string>& currentDirectory) {
    (void)start(executable, args, environment, execName, currentDirectory, true);
}

std::optional<LocalProcessError>
LocalProcess::startProcessChecked(const std::string& executable,
                                  const std::vector<std::string>& args,
                                  const std::optional<std::vector<std::string>>& environment,
                                  const std::optional<std::string>& execName,
                                  const std::optional<std::string>& currentDirectory) {
    // The failure is returned to the caller, the delegate is not told, and the phase goes straight
    // back to idle.
    return start(executable, args, environment, execName, currentDirectory, false);
}

std::optional<LocalProcessError>
LocalProcess::start(const std::string& executable, const std::vector<std::string>& args,
                    const std::optional<std::vector<std::string>>& environment,
                    const std::optional<std::string>& execName,
                    const std::optional<std::string>& currentDirectory, bool notify) {
    // Moving idle to starting under the lock makes starts exclusive: only one caller sees idle,
    // and the rest get alreadyRunning. windingDown also refuses, so a new child can't start while
    // the last one's end is still being reported.
    const bool refused = _session.withLock([](LocalProcessSessionState& state) {
        if (state.phase != Phase::idle) {
            return true;
        }
        state.phase = Phase::starting;
        return false;
    });
    if (refused) {
        return LocalProcessError::alreadyRunning();
    }

    PseudoTerminalSpawn spawn;
    // The window size comes from the delegate while it is alive; otherwise the spawn keeps its
    // default.
    if (auto d = delegate()) {
        spawn.windowSize = d->getWindowSize();
    }
    spawn.executable = executable;
    // argv[0] is execName when one is given, otherwise the executable path; args follow unchanged.
    spawn.arguments.push_back(execName.value_or(executable));
    spawn.arguments.insert(spawn.arguments.end(), args.begin(), args.end());
    // nullopt selects defaultEnvironment(); an empty vector is passed on as empty.
    spawn.environment = environment ? *environment : defaultEnvironment();
    spawn.currentDirectory = currentDirectory;

    auto spawned = spawnOnPseudoTerminal(spawn);
    // An int in the result is the errno of a failed spawn.
    if (const int* error = std::get_if<int>(&spawned)) {
        const auto failure = LocalProcessError::forkFailed(*error);
        finishLaunchFailure(failure, notify);
        return failure;
    }
    PseudoTerminalChild& child = std::get<PseudoTerminalChild>(spawned);
    // From here on the reaper owns the pid and the pidfd, and it signals and waits for this child.
    auto reaper = std::make_shared<LocalProcessChildReaper>(child.pid, std::move(child.pidfd));

    // The write channel has its own descriptor, close-on-exec like every other.
    base::UniqueFd writeFd(_operations.duplicateDescriptor(child.master.get()));
    std::shared_ptr<PtyWriter> writer;
    if (writeFd) {
        writer = PtyWriter::open(std::move(writeFd));
    }
    if (!writer) {
        // errno is saved first, before the closing and signalling below can change it. Without a
        // write channel the launch is given up: the master is closed, the child is killed and then
        // waited for on a background thread, so start() doesn't block.
        const int error = errno;
        child.master.reset();
        reaper->signal(SIGKILL);
        runDetached("orvik-reaper", [reaper] { reaper->wait(); });
        const auto failure = LocalProcessError::writeChannelFailed(error);
        finishLaunchFailure(failure, notify);
        return failure;
    }

    auto master = std::make_shared<base::UniqueFd>(std::move(child.master));
    uint64_t generation = 0;
    bool terminateNow = false;
    size_t budget = 0;
    // Each launch attempt, failed or not, bumps the generation, and every callback for this child
    // carries the new value. A terminate() that came during starting makes the phase terminating
    // here and is acted on at the end. For example, generation 4 with a terminate during start
    // becomes generation 5, phase terminating, and SIGTERM is sent after the exit watch is
    // registered.
    _session.withLock([&](LocalProcessSessionState& state) {
        generation = ++state.generation;
        terminateNow = state.terminateRequestedDuringStart;
        state.phase = terminateNow ? Phase::terminating : Phase::running;
        state.terminateRequestedDuringStart = false;
        state.shellPid = child.pid;
        state.childfd = master->get();
        state.master = master;
        state.writeChannel = writer;
        state.reaper = reaper;
        budget = state.outputBudget;
    });

    auto receiver = std::make_shared<PipelineReceiver>(weak_from_this(), generation);
    TerminalIOPipeline::Options options;
    options.prepareDescriptor = _operations.preparePipelineDescriptor;
    // descriptorOwner gives the pipeline its own reference to the master, so clearing state.master
    // doesn't close the descriptor under the pipeline's threads.
    options.descriptorOwner = master;
    auto pipeline = TerminalIOPipeline::create(master->get(), receiver, std::move(options));
    pipeline->setDeliveryBudget(budget);
    // The pipeline is stored before start() because reachedEOF acts only when state.pipeline is
    // the pipeline reporting EOF; an EOF arriving before the store would be ignored.
    _session.withLock([&](LocalProcessSessionState& state) {
        state.pipeline = pipeline;
        state.pipelineReceiver = receiver;
    });
    pipeline->start();

    // The monitor thread only hands off, because reaper->wait() can block: the wait runs on a
    // detached thread, then childMonitor is cleared for this generation and childDidExit drains
    // and reports. The reaper is passed as owner, which keeps the pidfd open while it is watched.
    const uint64_t token = ChildExitMonitor::shared().watch(
        reaper->pidfd(), reaper, [weak = weak_from_this(), generation, reaper] {
            runDetached("orvik-reaper", [weak, generation, reaper] {
                const auto status = reaper->wait();
                if (auto self = weak.lock()) {
                    self->_session.withLock([&](LocalProcessSessionState& state) {
                        if (state.generation == generation) {
                            state.childMonitor = 0;
                        }
                    });
                    self->childDidExit(generation, status);
                }
            });
        });
    // If another launch has bumped the generation in the meantime, the token is not stored, and
    // the watch is cancelled if it is still pending.
    const bool stale = _session.withLock([&](LocalProcessSessionState& state) {
        if (state.generation != generation) {
            return true;
        }
        state.childMonitor = token;
        return false;
    });
    if (stale && token != 0) {
        ChildExitMonitor::shared().cancel(token);
    }
    // SIGTERM is sent only now, with the pipeline and the exit watch in place, so the exit is
    // still seen and reported.
    if (terminateNow) {
        reaper->signal(SIGTERM);
    }
    return std::nullopt;
}

void LocalProcess::finishLaunchFailure(const LocalProcessError& error, bool notify) {
    // Bumping the generation invalidates anything tied to the failed attempt. With notify, the
    // phase stays windingDown until the delegate has been told, so start() is refused until then;
    // without notify the process is idle at once.
    const uint64_t generation = _session.withLock([&](LocalProcessSessionState& state) {
        state.terminateRequestedDuringStart = false;
        state.phase = notify ? Phase::windingDown : Phase::idle;
        return ++state.generation;
    });
    if (!notify) {
        return;
    }
    _dispatchQueue->post([weak = weak_from_this(), generation, error] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The delegate is told only if nothing else has moved the state on. The phase returns to
        // idle before the callback, so processFailedToStart may start a new child.
        const bool current = self->_session.withLock([&](LocalProcessSessionState& state) {
            if (state.generation != generation || state.phase != Phase::windingDown) {
                return false;
            }
            state.phase = Phase::idle;
            return true;
        });
        if (current) {
            if (auto d = self->delegate()) {
                d->processFailedToStart(*self, error);
            }
        }
    });
}

// ---- the child's end ----

void LocalProcess::childDidExit(uint64_t generation, std::optional<ChildStatus> status) {
    std::shared_ptr<TerminalIOPipeline> pipeline;
    std::shared_ptr<base::UniqueFd> master;
    double drainTimeout = 0;
    // Only the first report for the current child goes on; a stale generation or a phase already
    // past running returns. Setting childfd to -1 stops resizes, paste bytes, duplication and
    // foreground lookups from touching the descriptor.
    const bool current = _session.withLock([&](LocalProcessSessionState& state) {
        if (state.generation != generation || !isRunningPhase(state.phase)) {
            return false;
        }
        state.phase = Phase::exited;
        state.childfd = -1;
        master = std::move(state.master);
        pipeline = state.pipeline;
        drainTimeout = state.drainTimeout;
        return true;
    });
    if (!current) {
        return;
    }
    master.reset(); // it closes once the pipeline's threads have let go of it too

    // What the child wrote last (its final prompt, an error) still reaches the delegate.
    if (pipeline) {
        // requestDrain lets the pipeline read what remains until the deadline (drainTimeout,
        // clamped). Only when it accepts is the wait bounded by that same deadline, and detachSink
        // then stops further delivery.
        const uint64_t deadline = deadlineAfter(drainTimeout);
        if (pipeline->requestDrain(deadline)) {
            pipeline->waitUntilThreadsEnded(deadline);
        }
        pipeline->detachSink();
    }

    std::shared_ptr<PtyWriter> writer;
    std::shared_ptr<TerminalIOPipeline> finished;
    std::shared_ptr<TerminalIOPipelineDelegate> receiver;
    std::shared_ptr<LocalProcessChildReaper> reaper;
    // Both checks are made again because draining ran without the lock. Moving the pipeline,
    // receiver and reaper into locals means they are released when this function returns, outside
    // the lock.
    _session.withLock([&](LocalProcessSessionState& state) {
        if (state.generation != generation || state.phase != Phase::exited) {
            return;
        }
        finished = std::move(state.pipeline);
        receiver = std::move(state.pipelineReceiver);
        reaper = std::move(state.reaper);
        writer = std::move(state.writeChannel);
        state.phase = Phase::windingDown;
    });
    if (writer) {
        writer->close();
    }
    // With no status there is no exit code.
    const std::optional<int> exitCode = status ? status->exitCode() : std::nullopt;
    // The end is reported on the dispatch queue; the weak pointer lets a destroyed process skip
    // the report.
    _dispatchQueue->post([weak = weak_from_this(), generation, exitCode] {
        if (auto self = weak.lock()) {
            self->finishTermination(generation, exitCode);
        }
    });
}

void LocalProcess::finishTermination(uint64_t generation, std::optional<int> exitCode) {
    // The phase goes from windingDown to idle before processTerminated is called, so the delegate
    // may start the next child from inside the callback. A stale generation skips the call.
    const bool current = _session.withLock([&](LocalProcessSessionState& state) {
        if (state.generation != generation || state.phase != Phase::windingDown) {
            return false;
        }
        state.phase = Phase::idle;
        return true;
    });
    if (current) {
        if (auto d = delegate()) {
            d->processTerminated(*this, exitCode);
        }
    }
}

void LocalProcess::reachedEOF(uint64_t generation, TerminalIOPipeline& pipeline) {
    std::shared_ptr<base::UniqueFd> master;
    // EOF from the current pipeline drops the master reference and clears childfd, so control
    // calls stop using the descriptor. The reference is moved into a local, so it is released
    // after the lock.
    _session.withLock([&](LocalProcessSessionState& state) {
        if (state.generation == generation && state.pipeline.get() == &pipeline) {
            state.childfd = -1;
            master = std::move(state.master);
        }
    });
    // The exit itself is still detected by the reaper alone.
}

// ---- output ----

void LocalProcess::received(TerminalIOPipeline&, std::span<const uint8_t> bytes) {
    // With host logging on, every chunk is logged first, whichever delivery path follows.
    logChunk(bytes);
    auto target = delegate();
    if (!target) {
        return;
    }
    if (_directDelivery) {
        // Direct delivery runs the delegate on the pipeline's thread. A
        // LocalProcessBorrowedDataDelegate gets the span without a copy, and it is valid only
        // during the call; any other delegate gets a copy.
        if (auto* borrowed = dynamic_cast<LocalProcessBorrowedDataDelegate*>(target.get())) {
            borrowed->dataReceivedBorrowed(bytes);
        } else {
            target->dataReceived(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        }
        return;
    }
    // The parse thread waits for the delegate: the next chunk is read only after this one
    // was handled, which bounds what is in flight.
    base::runAndWait(*_dispatchQueue,
                     [weak = std::weak_ptr<LocalProcessDelegate>(target),
                      copy = std::vector<uint8_t>(bytes.begin(), bytes.end())]() mutable {
                         if (auto d = weak.lock()) {
                             d->dataReceived(std::move(copy));
                         }
                     });
}

void LocalProcess::logChunk(std::span<const uint8_t> bytes) {
    // Each chunk goes to a file of its own, log-N, in the logging directory; with no directory
    // set, nothing is written.
    std::optional<std::string> directory;
    int number = 0;
    // Numbers are claimed under the lock; a name that exists already is skipped, never reused.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        _session.withLock([&](LocalProcessSessionState& state) {
            directory = state.loggingDirectory;
            number = state.logFileCounter++;
        });
        if (!directory) {
            return;
        }
        const std::string path = *directory + "/log-" + std::to_string(number);
        // O_EXCL never opens an existing name, and O_NOFOLLOW refuses a symlink; mode 0600 lets
        // only the owner read the dumps. For example, with the counter at 3 and log-3 present, the
        // next try is log-4.
        base::UniqueFd file(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // EEXIST moves on to the next number, for up to 1000 tries; after that the chunk is
        // dropped with no message.
        if (!file && errno == EEXIST) {
            continue;
        }
        // Any other open failure, a write error or a zero-byte write (counted as EIO) is logged
        // once, and the chunk is not tried again.
        int error = file ? 0 : errno;
        size_t done = 0;
        while (!error && done < bytes.size()) {
            const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += size_t(n);
        }
        if (error) {
            base::log::error("process", "Got error while logging data dump to " + path + ": " +
                                            errnoText(error));
        }
        return;
    }
}

// ---- input and control ----

void LocalProcess::send(std::span<const uint8_t> bytes, SendCompletion completion) {
    std::shared_ptr<PtyWriter> writer;
    PtyWriter::Queued queued = PtyWriter::Queued::closed;
    const bool empty = bytes.empty();
    _session.withLock([&](LocalProcessSessionState& state) {
        // Sending needs a running child and its writer. An empty send passes this check but queues
        // nothing and isn't counted in sendCount.
        if (!isRunningPhase(state.phase) || !state.writeChannel) {
            return;
        }
        writer = state.writeChannel;
        if (empty) {
            return;
        }
        _counters.withLock([](Counters& c) { ++c.sendCount; });
        const size_t size = bytes.size();
        auto data = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
        // Queued under the session lock, so writes keep the order of the calls.
        queued = writer->write(std::move(data), [weak = weak_from_this(), completion,
                                                 size](int error, size_t written) {
            if (auto self = weak.lock()) {
                self->_counters.withLock([&](Counters& c) { c.totalWritten += written; });
            }
            if (!completion) {
                return;
            }
            if (error == 0 && written == size) {
                completion({written, std::nullopt});
            } else {
                completion({written, LocalProcessError::writeFailed(error, int64_t(written))});
            }
        });
    });
    // These are the immediate outcomes: no child gives notRunning, an empty send succeeds with 0,
    // a closed channel gives notRunning and a full queue gives writeFailed(ENOBUFS, 0). An
    // accepted write is completed later by the writer's callback.
    if (!completion) {
        return;
    }
    if (!writer) {
        completion({0, LocalProcessError::notRunning()});
    } else if (empty) {
        completion({0, std::nullopt});
    } else if (queued == PtyWriter::Queued::closed) {
        completion({0, LocalProcessError::notRunning()});
    } else if (queued == PtyWriter::Queued::full) {
        completion({0, LocalProcessError::writeFailed(ENOBUFS, 0)});
    }
}

void LocalProcess::send(std::span<const uint8_t> bytes) {
    // In the fire-and-forget form, only writeFailed results, ENOBUFS included, are logged;
    // notRunning is ignored.
    send(bytes, [](const LocalProcessSendResult& result) {
        if (result.error && result.error->kind == LocalProcessError::Kind::writeFailed) {
            base::log::error("process", "Error writing data to the child, errno=" +
                                            std::to_string(result.error->code));
        }
    });
}

void LocalProcess::terminate() {
    std::shared_ptr<LocalProcessChildReaper> reaper;
    // Running becomes terminating. During starting, the request is remembered and start() sends
    // SIGTERM once the child is set up. Calling again while terminating sends SIGTERM again; idle,
    // exited and windingDown do nothing.
    _session.withLock([&](LocalProcessSessionState& state) {
        if (state.phase == Phase::running) {
            state.phase = Phase::terminating;
        } else if (state.phase == Phase::starting) {
            state.terminateRequestedDuringStart = true;
        }
        if (isRunningPhase(state.phase)) {
            reaper = state.reaper;
        }
    });
    if (reaper) {
        reaper->signal(SIGTERM);
    }
}

bool LocalProcess::signal(int signalNumber) {
    // Returns false when no child is running or when the reaper's signal fails.
    auto reaper = _session.withLock([](LocalProcessSessionState& state) {
        return isRunningPhase(state.phase) ? state.reaper : nullptr;
    });
    return reaper && reaper->signal(signalNumber);
}

bool LocalProcess::updateWindowSize(const WindowSize& size) {
    return _session.withLock([&](LocalProcessSessionState& state) {
        // The ioctl runs under the lock, so childfd is read together with the phase it belongs to.
        // It returns false when no child runs, no master is published or the ioctl fails.
        if (!isRunningPhase(state.phase) || state.childfd < 0) {
            return false;
        }
        winsize w{};
        w.ws_row = size.rows;
        w.ws_col = size.columns;
        w.ws_xpixel = size.pixelWidth;
        w.ws_ypixel = size.pixelHeight;
        return ::ioctl(state.childfd, TIOCSWINSZ, &w) == 0;
    });
}

std::optional<std::vector<uint8_t>> LocalProcess::terminalControlBytesForPaste() const {
    std::optional<termios> modes;
    // Starts from the compile-time disabled marker, and takes the terminal's own value from
    // fpathconf when one is given.
    long disabled = _POSIX_VDISABLE;
    _session.withLock([&](const LocalProcessSessionState& state) {
        if (!isRunningPhase(state.phase) || state.childfd < 0) {
            return;
        }
        termios t{};
        if (::tcgetattr(state.childfd, &t) == 0) {
            modes = t;
            const long value = ::fpathconf(state.childfd, _PC_VDISABLE);
            if (value != -1) {
                disabled = value;
            }
        }
    });
    if (!modes) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (int slot : {VEOF, VEOL, VERASE, VINTR, VKILL, VQUIT, VSTART, VSTOP, VSUSP, VDISCARD, VEOL2,
                     VLNEXT, VREPRINT, VWERASE}) {
        const uint8_t value = modes->c_cc[slot];
        if (value != 0 && long(value) != disabled && (value < 32 || value == 127)) {
            bytes.push_back(value);
        }
    }
    std::sort(bytes.begin(), bytes.end());
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    return bytes;
}

LocalProcess::DuplicateResult LocalProcess::duplicatePrimaryDescriptor() const {
    DuplicateResult result;
    _session.withLock([&](const LocalProcessSessionState& state) {
        // With no master published, the result is empty and has no error. The caller owns the new
        // descriptor.
        if (state.childfd < 0) {
            return;
        }
        const int fd = _operations.duplicatePrimary(state.childfd);
        if (fd < 0) {
            result.error = LocalProcessError::descriptorDuplicationFailed(errno);
        } else {
            result.descriptor.reset(fd);
        }
    });
    return result;
}

std::optional<std::string> LocalProcess::foregroundProcessName() const {
    pid_t group = -1;
    pid_t shell = 0;
    _session.withLock([&](const LocalProcessSessionState& state) {
        const bool live = isRunningPhase(state.phase) || state.phase == Phase::exited;
        if (live && state.childfd >= 0) {
            group = ::tcgetpgrp(state.childfd);
            shell = state.shellPid;
        }
    });
    // A failed tcgetpgrp (-1), or the shell itself in the foreground, gives no name. For example,
    // shell 1200 running a job in group 1300 gives the name read from /proc/1300.
    if (group <= 0 || group == shell) {
        return std::nullopt;
    }
    return processName(group);
}

// ---- accessors ----

bool LocalProcess::running() const {
    // Exited counts as running: the child has ended, but its last output may still be draining.
    return _session.withLock([](const LocalProcessSessionState& state) {
        return isRunningPhase(state.phase) || state.phase == Phase::exited;
    });
}
bool LocalProcess::windingDown() const {
    return phase() == Phase::windingDown;
}
LocalProcessPhase LocalProcess::phase() const {
    return _session.withLock([](const LocalProcessSessionState& state) { return state.phase; });
}
uint64_t LocalProcess::generation() const {
    return _session.withLock(
        [](const LocalProcessSessionState& state) { return state.generation; });
}
int LocalProcess::childfd() const {
    return _session.withLock([](const LocalProcessSessionState& state) { return state.childfd; });
}
pid_t LocalProcess::shellPid() const {
    return _session.withLock([](const LocalProcessSessionState& state) { return state.shellPid; });
}
double LocalProcess::drainTimeout() const {
    return _session.withLock(
        [](const LocalProcessSessionState& state) { return state.drainTimeout; });
}
// Read when the child exits, and clamped to 0..86400 s there.
void LocalProcess::setDrainTimeout(double seconds) {
    _session.withLock([&](LocalProcessSessionState& state) { state.drainTimeout = seconds; });
}
double LocalProcess::killEscalationDelay() const {
    return _session.withLock(
        [](const LocalProcessSessionState& state) { return state.killEscalationDelay; });
}
// Read only by the destructor's teardown: it is how long to wait after SIGTERM before SIGKILL.
void LocalProcess::setKillEscalationDelay(double seconds) {
    _session.withLock(
        [&](LocalProcessSessionState& state) { state.killEscalationDelay = seconds; });
}
uint64_t LocalProcess::sendCount() const {
    return _counters.withLock([](const Counters& c) { return c.sendCount; });
}
uint64_t LocalProcess::totalWritten() const {
    return _counters.withLock([](const Counters& c) { return c.totalWritten; });
}

void LocalProcess::setHostLogging(std::optional<std::string> directory) {
    // A failed mkdir is not reported here; logChunk logs the open errors that follow from it.
    if (directory) {
        ::mkdir(directory->c_str(), 0700); // an existing folder is used as it is
    }
    // The counter restarts at 0, and logChunk skips names that are already taken; nullopt turns
    // logging off.
    _session.withLock([&](LocalProcessSessionState& state) {
        state.loggingDirectory = std::move(directory);
        state.logFileCounter = 0;
    });
}

void LocalProcess::setOutputBudget(size_t chunks) {
    // The budget is stored for later launches and passed to the current pipeline, outside the
    // lock.
    auto pipeline = _session.withLock([&](LocalProcessSessionState& state) {
        state.outputBudget = chunks;
        return state.pipeline;
    });
    if (pipeline) {
        pipeline->setDeliveryBudget(chunks);
    }
}

void LocalProcess::outputChunkConsumed() {
    // Forwards to the current pipeline; with no pipeline it does nothing.
    auto pipeline =
        _session.withLock([](const LocalProcessSessionState& state) { return state.pipeline; });
    if (pipeline) {
        pipeline->deliveryConsumed();
    }
}

} // namespace orvik
