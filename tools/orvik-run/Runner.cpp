/*
 * Runs one command inside a headless terminal, either as a batch run that waits for the end or a
 * timeout, or interactively, mirroring the terminal onto the user's own. runCommand reads any
 * input first, resolves the executable and environment, then picks a mode; both start the process,
 * send the input bytes and print a dump of the terminal's content to standard output. The child's
 * end arrives through a callback on the host's delivery queue and is shared with the main thread
 * through an EndState, which the batch run waits on and the interactive loop polls through an
 * eventfd. The interactive loop multiplexes keyboard input, signals, output notices and the end
 * with poll, and paints at most one frame per interval.
 */
#include "Runner.h"

#include "RunnerDump.h"
#include "ScreenPainter.h"
#include "base/Files.h"
#include "base/SerialQueue.h"
#include "base/UniqueFd.h"
#include "orvik/headless/HeadlessTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orvik::run {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a child may take to end after its terminal hangs up, and again after SIGKILL, once
// the runner gives up on it.
constexpr auto kTerminateGrace = 2s;
// At most one redraw per this interval while output streams in.
constexpr auto kFrameInterval = 8ms;
// While the program holds a synchronized update, look again this often: the engine's watchdog
// may end it without any new output.
constexpr auto kSynchronizedRecheck = 50ms;
// 64 << 20 is 67108864 bytes, the cap for both standard input and an input file.
constexpr size_t kMaximumInputBytes = 64u << 20;

void printError(const std::string& message) {
    std::fprintf(stderr, "orvik-run: %s\n", message.c_str());
}

// Loops over partial writes, retries when a signal interrupts, and on any other error stops
// silently, leaving the rest unwritten.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(size_t(written));
    }
}

// "-" reads standard input in 64 KiB chunks until end of file; the cap is checked before each
// append, so exactly 64 MiB is accepted and one byte more fails. Any other name goes through
// readRegularFile with the same cap. Errors are printed here and reported as nullopt.
std::optional<std::string> readInput(const std::string& file) {
    if (file == "-") {
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                printError("cannot read standard input: " + std::string(std::strerror(errno)));
                return std::nullopt;
            }
            if (n == 0) {
                return bytes;
            }
            if (bytes.size() + size_t(n) > kMaximumInputBytes) {
                printError("standard input is larger than 64 MiB");
                return std::nullopt;
            }
            bytes.append(chunk, size_t(n));
        }
    }
    base::FileContents contents = base::readRegularFile(file, kMaximumInputBytes);
    if (contents.error) {
        printError("cannot read " + file + ": " + contents.error.message());
        return std::nullopt;
    }
    return std::move(contents.bytes);
}

// The command's end, as the host reports it from its delivery queue.
struct EndState {
    std::mutex mutex;
    std::condition_variable changed;
    // ended is kept apart from exitCode because an end by signal sets ended with no code.
    bool ended = false;
    std::optional<int> exitCode;
    // An eventfd: each write adds one to its counter, which makes it readable for poll.
    base::UniqueFd wake; // written on the end, for the interactive loop

    // Sets the state and notifies under the lock, so a waiter cannot miss the change between its
    // check and its sleep; the wake write is best effort, its result discarded.
    void finish(std::optional<int> code) {
        std::lock_guard lock(mutex);
        ended = true;
        exitCode = code;
        changed.notify_all();
        if (wake) {
            const uint64_t one = 1;
            (void)!::write(wake.get(), &one, sizeof one);
        }
    }
    // Returns true once the end is recorded, false if the deadline passes first; the predicate
    // guards against spurious wakeups, and time_point::max waits with no limit.
    bool waitUntil(Clock::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return ended; });
    }
    bool hasEnded() {
        std::lock_guard lock(mutex);
        return ended;
    }
};

// A missing exit code means a signal ended the command, which maps to status 1 after a message.
int exitStatusOf(const EndState& end, const std::string& command) {
    if (end.exitCode) {
        return *end.exitCode;
    }
    printError(command + " was ended by a signal");
    return 1;
}

// Hangs up the child's terminal as a closed window would, then insists.
void stopChild(HeadlessTerminal& host, EndState& end) {
    // SIGHUP, then up to two seconds for the end, then SIGKILL and two more seconds; it returns
    // whether or not the end was seen.
    host.process().signal(SIGHUP);
    if (!end.waitUntil(Clock::now() + kTerminateGrace)) {
        host.process().signal(SIGKILL);
        (void)end.waitUntil(Clock::now() + kTerminateGrace);
    }
}

// For the scrollback format the rows come from scrollback and screen together and the screen
// snapshot serves only the cursor; screen and cells print the screen rows. The cursor line is
// added only when asked for, and a missing screen snapshot ends the dump with whatever is already
// there.
std::string dumpOf(HeadlessTerminal& host, const RunnerArguments& arguments) {
    const DumpFormat format = arguments.effectiveDump();
    std::string out;
    if (format == DumpFormat::scrollback) {
        if (auto all = host.activeContentSnapshot(TerminalContentRegion::scrollbackAndScreen)) {
            out += formatRows(*all, format);
        }
    }
    auto screen = host.activeContentSnapshot(TerminalContentRegion::screen);
    if (!screen) {
        return out;
    }
    if (format == DumpFormat::screen || format == DumpFormat::cells) {
        out += formatRows(*screen, format);
    }
    if (arguments.cursor) {
        out += formatCursor(*screen);
    }
    return out;
}

struct Launch {
    std::string executable;
    std::vector<std::string> args;
    std::vector<std::string> environment;
};

// Reads arguments.command.front(), so the command list must not be empty. Without PATH the search
// falls back to a fixed list of system folders.
Launch prepareLaunch(const RunnerArguments& arguments) {
    Launch launch;
    const char* path = std::getenv("PATH");
    const std::string& name = arguments.command.front();
    if (auto found = findExecutable(name, path ? path : "/usr/local/bin:/usr/bin:/bin")) {
        launch.executable = *found;
    } else {
        // The start still goes ahead: the child's exec fails and it ends with 127, as it
        // would in a shell.
        printError(name + ": command not found");
        launch.executable = name;
    }
    // The arguments after the name; the name itself goes separately to startProcessChecked.
    launch.args.assign(arguments.command.begin() + 1, arguments.command.end());
    launch.environment = childEnvironment(arguments.options, ::environ);
    return launch;
}

// ---- the batch run ----

int runToEnd(const RunnerArguments& arguments, const Launch& launch,
             const std::optional<std::string>& input) {
    // The callback holds its own shared_ptr, so the EndState stays alive for as long as the host
    // may still call it, even after this function returns.
    auto end = std::make_shared<EndState>();
    auto queue = std::make_shared<base::SerialQueue>("orvik-run");
    auto host = HeadlessTerminal::create(queue, arguments.options, true, nullptr,
                                         [end](std::optional<int> code) { end->finish(code); });
    if (auto failure = host->process().startProcessChecked(
            launch.executable, launch.args, launch.environment, arguments.command.front())) {
        // On a failed start the failure is shown in the terminal and that screen is still dumped
        // before the error and kExitLaunchFailed.
        host->showLaunchFailure(*failure);
        const std::string dump = dumpOf(*host, arguments);
        std::fwrite(dump.data(), 1, dump.size(), stdout);
        printError("cannot start " + arguments.command.front() + ": " + failure->description());
        return kExitLaunchFailed;
    }
    if (input) {
        host->send(*input);
    }
    // The timeout is in seconds as a double, so 1.5 waits 1.5 s; without one the deadline is the
    // far end of the clock and the wait has no limit.
    const Clock::time_point deadline =
        arguments.timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(*arguments.timeout))
                          : Clock::time_point::max();
    const bool ended = end->waitUntil(deadline);
    // The dump is taken before any stop, so on a timeout it shows the screen as it stood when the
    // time ran out.
    const std::string dump = dumpOf(*host, arguments);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    std::fflush(stdout);
    if (!ended) {
        stopChild(*host, *end);
        return kExitTimedOut;
    }
    return exitStatusOf(*end, arguments.command.front());
}

// ---- the interactive run ----

// The user's terminal in raw mode for as long as it lives.
class RawMode {
public:
    // Saves the current settings first; _active is set before apply so that restore puts them back
    // even when switching to raw mode fails.
    bool enter() {
        if (::tcgetattr(STDIN_FILENO, &_saved) != 0) {
            return false;
        }
        _active = true;
        return apply();
    }
    // Always builds raw mode from the saved settings, so it can be applied again after the
    // terminal was changed while the process was stopped. TCSADRAIN waits until queued output is
    // written.
    bool apply() {
        termios raw = _saved;
        ::cfmakeraw(&raw);
        return ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0;
    }
    // Idempotent through _active, so an explicit restore followed by the destructor restores only
    // once.
    void restore() {
        if (_active) {
            ::tcsetattr(STDIN_FILENO, TCSADRAIN, &_saved);
            _active = false;
        }
    }
    ~RawMode() { restore(); }

private:
    termios _saved{};
    bool _active = false;
};

// These signals are blocked and read through a signalfd, which only receives signals that are
// blocked. SIGWINCH, SIGCONT and SIGTSTP are handled in the loop; the other four end it.
const int kHandledSignals[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCONT, SIGTSTP};

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kHandledSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// A failed query or a zero width or height counts as unknown, leaving the configured size in
// place.
std::optional<std::pair<int, int>> outerSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return std::pair<int, int>(size.ws_col, size.ws_row);
}

// Reading a nonblocking eventfd returns its counter and resets it, so one read clears all pending
// notices; the loop stops at EAGAIN.
void drain(int fd) {
    uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

struct Frame {
    TerminalContentSnapshot screen;
    TerminalInputStateSnapshot input;
    // The program holds its output back to show it at once: draw nothing until it ends.
    bool synchronized = false;
};

// Arguments are taken by value because the options' size is overwritten with the user's terminal
// size.
int runInteractive(RunnerArguments arguments, const Launch& launch,
                   const std::optional<std::string>& input) {
    // Raw mode and painting need a terminal on both ends; without one the run ends with kExitUsage
    // before anything starts.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        printError("--interactive needs a terminal on standard input and output");
        return kExitUsage;
    }
    const sigset_t signals = handledSignals();
    base::UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    base::UniqueFd outputWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    auto end = std::make_shared<EndState>();
    end->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!signalFd || !outputWake || !end->wake) {
        printError("cannot set up the terminal: " + std::string(std::strerror(errno)));
        return kExitLaunchFailed;
    }
    if (auto size = outerSize()) {
        arguments.options.cols = size->first;
        arguments.options.rows = size->second;
    }

    // Entered only after every descriptor exists; on any later return the destructor puts the
    // saved settings back.
    RawMode raw;
    if (!raw.enter()) {
        printError("cannot switch the terminal to raw mode: " + std::string(std::strerror(errno)));
        return kExitUsage;
    }
    ScreenPainter painter;
    painter.setOuterSize(arguments.options.cols, arguments.options.rows);
    // The painter's start sequence is written before the host exists, so nothing the child prints
    // reaches the user's screen ahead of it.
    writeAll(STDOUT_FILENO, ScreenPainter::begin());

    auto queue = std::make_shared<base::SerialQueue>("orvik-run");
    auto host = HeadlessTerminal::create(queue, arguments.options, true, nullptr,
                                         [end](std::optional<int> code) { end->finish(code); });
    // Called for each output batch; it only bumps the eventfd, and the loop below does the reading
    // and painting.
    host->setOutputObserver([fd = outputWake.get()] {
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    // Writes the painter's closing sequence while still in raw mode, then restores the terminal,
    // in that order; the status is passed through unchanged.
    auto finish = [&](int status) {
        writeAll(STDOUT_FILENO, painter.end());
        raw.restore();
        return status;
    };
    if (auto failure = host->process().startProcessChecked(
            launch.executable, launch.args, launch.environment, arguments.command.front())) {
        // The screen is restored first so the error message lands on the user's normal screen.
        finish(0);
        printError("cannot start " + arguments.command.front() + ": " + failure->description());
        return kExitLaunchFailed;
    }
    if (input) {
        host->send(*input);
    }

    // Snapshots are taken inside withTerminal, from whichever buffer is active; a missing frame is
    // skipped rather than painted.
    auto takeFrame = [&] {
        return host->withTerminal([](Terminal& terminal) {
            return Frame{makeTerminalContentSnapshot(terminal, TerminalContentRegion::screen,
                                                     terminal.isAltBufferActive()
                                                         ? Terminal::BufferKind::alternate
                                                         : Terminal::BufferKind::normal),
                         makeTerminalInputStateSnapshot(terminal),
                         terminal.synchronizedOutput().active()};
        });
    };
    bool dirty = true;
    // Set one interval back so the first pass paints at once.
    Clock::time_point lastPaint = Clock::now() - kFrameInterval;
    int endingSignal = 0;
    bool inputClosed = false;
    while (!end->hasEnded() && endingSignal == 0 && !inputClosed) {
        // -1 makes poll wait without limit when nothing needs painting.
        int timeout = -1;
        if (dirty) {
            // Example: a paint at 0 ms and output at 3 ms give a wait of 5 ms; rounding up keeps,
            // say, 4.2 ms at 5 so poll cannot wake early and spin.
            const auto wait = lastPaint + kFrameInterval - Clock::now();
            if (wait <= Clock::duration::zero()) {
                auto frame = takeFrame();
                // During a synchronized update the frame stays dirty and unpainted, and the loop
                // looks again every 50 ms.
                if (frame && frame->synchronized) {
                    timeout = int(kSynchronizedRecheck / 1ms);
                } else {
                    if (frame) {
                        writeAll(STDOUT_FILENO, painter.paint(frame->screen, frame->input));
                    }
                    lastPaint = Clock::now();
                    dirty = false;
                }
            } else {
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            }
        }
        pollfd fds[] = {{STDIN_FILENO, POLLIN, 0},
                        {signalFd.get(), POLLIN, 0},
                        {outputWake.get(), POLLIN, 0},
                        {end->wake.get(), POLLIN, 0}};
        if (::poll(fds, 4, timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // POLLHUP and POLLERR are included so a vanished terminal is seen through a read of zero
        // or an error.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[65536];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n > 0) {
                host->send(std::string_view(bytes, size_t(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputClosed = true; // the user's terminal went away
            }
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            // Reads every queued signal: the descriptor is nonblocking, so the loop stops once
            // nothing is left.
            while (::read(signalFd.get(), &info, sizeof info) == ssize_t(sizeof info)) {
                switch (int(info.ssi_signo)) {
                case SIGWINCH:
                    // The host and the painter get the same new size so the painted frame matches
                    // the user's terminal.
                    if (auto size = outerSize()) {
                        host->resize(size->first, size->second);
                        painter.setOuterSize(size->first, size->second);
                        dirty = true;
                    }
                    break;
                case SIGCONT:
                    // Someone stopped us and the terminal may have been used meanwhile.
                    (void)raw.apply();
                    writeAll(STDOUT_FILENO, ScreenPainter::begin());
                    painter.invalidate();
                    dirty = true;
                    break;
                case SIGTSTP:
                    break; // the keyboard's suspend goes to the program inside, as a byte
                default:
                    // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the loop, and the signal is kept so
                    // the runner can die of it.
                    endingSignal = int(info.ssi_signo);
                    break;
                }
            }
        }
        if (fds[2].revents & POLLIN) {
            drain(outputWake.get());
            dirty = true;
        }
    }

    // One last paint after the end, so output that arrived during the final interval is shown.
    if (end->hasEnded()) {
        if (auto frame = takeFrame()) {
            writeAll(STDOUT_FILENO, painter.paint(frame->screen, frame->input));
        }
    }
    // The dump is taken before the screen is restored and written after, so it lands on the user's
    // normal screen.
    const std::string dump = dumpOf(*host, arguments);
    finish(0);
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    std::fflush(stdout);
    if (endingSignal != 0) {
        // Die of the same signal, as the shell that started us expects; the child hangs up
        // with its terminal.
        host.reset();
        ::signal(endingSignal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, endingSignal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(endingSignal);
        // Reached only if raise returns; 128 plus the signal follows the shell's convention, e.g.
        // SIGTERM (15) gives 143.
        return 128 + endingSignal;
    }
    // The loop ended on closed input or a poll failure while the child still runs, so it is
    // stopped and the status is 1.
    if (!end->hasEnded()) {
        stopChild(*host, *end);
        return 1;
    }
    return exitStatusOf(*end, arguments.command.front());
}

} // namespace

// A name with a slash is returned as given, unchecked, so a failing exec reports it later;
// otherwise each PATH entry is tried in order, an empty one meaning the current folder. Example:
// "/usr/bin::/bin" tries "/usr/bin/x", "./x", "/bin/x". Only regular files the caller may execute
// count.
std::optional<std::string> findExecutable(std::string_view name, std::string_view searchPath) {
    if (name.empty()) {
        return std::nullopt;
    }
    auto executable = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    for (;;) {
        const size_t colon = searchPath.find(':');
        std::string folder(searchPath.substr(0, colon));
        std::string candidate =
            (folder.empty() ? std::string(".") : folder) + "/" + std::string(name);
        if (executable(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        searchPath.remove_prefix(colon + 1);
    }
}

// Starts from defaultEnvironment, replaces any TERM entry with the configured terminal name, then
// appends the first PATH entry from environ.
std::vector<std::string> childEnvironment(const TerminalOptions& options, char** environ) {
    std::vector<std::string> environment = LocalProcess::defaultEnvironment(environ);
    for (std::string& entry : environment) {
        if (entry.starts_with("TERM=")) {
            entry = "TERM=" + options.termName;
        }
    }
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::string_view(*entry).starts_with("PATH=")) {
            environment.emplace_back(*entry);
            break;
        }
    }
    return environment;
}

// pthread_sigmask affects only the calling thread and threads it creates later, so this must run
// before any thread that could otherwise receive these signals.
void blockInteractiveSignals() {
    const sigset_t signals = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// A failure to read the input ends the run with kExitUsage before anything is launched.
int runCommand(const RunnerArguments& arguments) {
    std::optional<std::string> input;
    if (arguments.inputFile) {
        input = readInput(*arguments.inputFile);
        if (!input) {
            return kExitUsage;
        }
    }
    const Launch launch = prepareLaunch(arguments);
    return arguments.interactive ? runInteractive(arguments, launch, input)
                                 : runToEnd(arguments, launch, input);
}

} // namespace orvik::run
