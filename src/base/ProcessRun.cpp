#include "base/ProcessRun.h"

#include "base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long output may stay open after the child exited (a grandchild holding the pipe), and
// how long a child has between SIGTERM and SIGKILL.
constexpr auto kDrainGrace = 1s;
constexpr auto kKillGrace = 1s;
constexpr size_t kChunk = 64 * 1024;

// Direct system calls: this C library's <sys/pidfd.h> lacks C++ linkage.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}
void pidfdSignal(int pidfd, int signal) {
    syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

void ignoreSigpipeOnce() {
    // Writing to a child that closed its input must give EPIPE, not end the application.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

// Moves a descriptor above the standard three, so the dup2 calls in the child can never
// overwrite a pipe end that a later dup2 still needs (our own 0, 1 or 2 may be closed).
int liftAboveStandard(int fd) {
    if (fd >= 3) {
        return fd;
    }
    const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return lifted;
}

int makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return errno;
    }
    readEnd.reset(liftAboveStandard(ends[0]));
    writeEnd.reset(liftAboveStandard(ends[1]));
    if (!readEnd.valid() || !writeEnd.valid()) {
        return errno;
    }
    return 0;
}

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool hasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Sends SIGTERM, then SIGKILL if the child outlives the grace, and reaps it; off the caller's
// thread so a timed-out or cancelled run returns at once. Takes ownership of `pidfd`.
void terminateInBackground(int pidfd) {
    pidfdSignal(pidfd, SIGTERM);
    auto finish = [pidfd] {
        pollfd exited{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&exited, 1, static_cast<int>(kKillGrace / 1ms));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            pidfdSignal(pidfd, SIGKILL);
        }
        siginfo_t info{};
        while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    };
    try {
        std::thread(finish).detach();
    } catch (const std::system_error&) {
        // No thread to spare: do not leave a zombie or a runaway child behind.
        pidfdSignal(pidfd, SIGKILL);
        finish();
    }
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    ~SpawnSetup() {
        if (actionsReady) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (attributesReady) {
            posix_spawnattr_destroy(&attributes);
        }
    }

    int prepare(int in, int out, int err, const std::string& directory) {
        if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
            return rc;
        }
        actionsReady = true;
        if (int rc = posix_spawnattr_init(&attributes); rc != 0) {
            return rc;
        }
        attributesReady = true;

        int rc = posix_spawn_file_actions_adddup2(&actions, in, 0);
        if (rc == 0) {
            rc = posix_spawn_file_actions_adddup2(&actions, out, 1);
        }
        if (rc == 0) {
            rc = posix_spawn_file_actions_adddup2(&actions, err, 2);
        }
        if (rc == 0 && !directory.empty()) {
            rc = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        if (rc == 0) {
            // Whatever another thread opened without O_CLOEXEC (a tab's pty, say) stays here.
            rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        }
        if (rc != 0) {
            return rc;
        }

        // Ignored signals survive exec; the child starts with every signal at its default and
        // none blocked, in a process group of its own so a terminal's signals never reach it.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        rc = posix_spawnattr_setsigdefault(&attributes, &all);
        if (rc == 0) {
            rc = posix_spawnattr_setsigmask(&attributes, &none);
        }
        if (rc == 0) {
            rc = posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (rc == 0) {
            rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF |
                                                           POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETPGROUP);
        }
        return rc;
    }
};

void appendBounded(std::string& to, const char* data, size_t size, size_t limit, bool& truncated) {
    const size_t room = to.size() < limit ? limit - to.size() : 0;
    if (size > room) {
        truncated = true;
        size = room;
    }
    to.append(data, size);
}

} // namespace

ProcessHandle::ProcessHandle() noexcept {
    _cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_cancelFd < 0) {
        _error = errno;
    }
}

ProcessHandle::~ProcessHandle() {
    if (_cancelFd >= 0) {
        ::close(_cancelFd);
    }
}

void ProcessHandle::kill() noexcept {
    _killed.store(true, std::memory_order_release);
    if (_cancelFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(_cancelFd, &one, sizeof one);
    }
}

ProcessRun::Result ProcessRun::result(std::chrono::milliseconds timeout,
                                      ProcessHandle* handle) const {
    ignoreSigpipeOnce();
    // A time-out of a year or more means none; it must not overflow the clock.
    const auto deadline =
        timeout >= std::chrono::hours(24 * 365) ? Clock::time_point::max() : Clock::now() + timeout;

    std::optional<ProcessHandle> ownHandle;
    if (handle == nullptr) {
        ownHandle.emplace();
    }
    ProcessHandle& cancel = handle != nullptr ? *handle : *ownHandle;
    if (cancel._cancelFd < 0) {
        return Failure{FailureKind::systemError, cancel._error};
    }
    if (cancel.killed()) {
        return Failure{FailureKind::cancelled, 0};
    }

    // posix_spawn takes C strings: an embedded NUL would silently cut an argument short.
    const std::vector<std::string>& env = environment ? *environment : std::vector<std::string>{};
    if (hasNul(executable) || hasNul(directory) ||
        std::any_of(arguments.begin(), arguments.end(), hasNul) ||
        std::any_of(env.begin(), env.end(), hasNul)) {
        return Failure{FailureKind::launchFailed, EINVAL};
    }

    UniqueFd inRead, inWrite, outRead, outWrite, errRead, errWrite;
    for (auto [r, w] : {std::pair{&inRead, &inWrite}, std::pair{&outRead, &outWrite},
                        std::pair{&errRead, &errWrite}}) {
        if (int error = makePipe(*r, *w); error != 0) {
            return Failure{FailureKind::systemError, error};
        }
    }
    if (!setNonBlocking(inWrite.get()) || !setNonBlocking(outRead.get()) ||
        !setNonBlocking(errRead.get())) {
        return Failure{FailureKind::systemError, errno};
    }

    SpawnSetup setup;
    if (int rc = setup.prepare(inRead.get(), outWrite.get(), errWrite.get(), directory); rc != 0) {
        return Failure{FailureKind::systemError, rc};
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** childEnvironment = environ;
    if (environment) {
        envp.reserve(env.size() + 1);
        for (const std::string& entry : env) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        childEnvironment = envp.data();
    }

    pid_t pid = -1;
    if (int rc = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes,
                             argv.data(), childEnvironment);
        rc != 0) {
        return Failure{FailureKind::launchFailed, rc};
    }
    UniqueFd pidfd(pidfdOpen(pid));
    if (!pidfd.valid()) {
        // Without a pidfd the pid is still ours to reap: nobody else waits for it.
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return Failure{FailureKind::systemError, error};
    }
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    Outcome outcome;
    size_t written = 0;
    if (input.empty()) {
        inWrite.reset();
    }
    bool exited = false;
    Clock::time_point exitedAt;

    auto stop = [&](FailureKind kind) -> Result {
        if (!exited) {
            terminateInBackground(pidfd.release());
        }
        return Failure{kind, 0};
    };
    auto drain = [&](UniqueFd& fd, std::string& into) {
        char buffer[kChunk];
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            appendBounded(into, buffer, static_cast<size_t>(n), outputLimit, outcome.truncated);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            fd.reset();
        }
    };

    for (;;) {
        if (exited && !outRead.valid() && !errRead.valid()) {
            break;
        }
        const auto now = Clock::now();
        const auto limit = exited ? exitedAt + kDrainGrace : deadline;
        if (now >= limit) {
            if (exited) {
                break; // a grandchild holds the output: keep what arrived
            }
            return stop(FailureKind::timedOut);
        }

        pollfd fds[5];
        nfds_t count = 0;
        auto watch = [&](int fd, short events) {
            fds[count] = pollfd{fd, events, 0};
            return static_cast<int>(count++);
        };
        const int cancelAt = watch(cancel._cancelFd, POLLIN);
        const int pidAt = exited ? -1 : watch(pidfd.get(), POLLIN);
        const int outAt = outRead.valid() ? watch(outRead.get(), POLLIN) : -1;
        const int errAt = errRead.valid() ? watch(errRead.get(), POLLIN) : -1;
        const int inAt = inWrite.valid() ? watch(inWrite.get(), POLLOUT) : -1;

        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
        const int rc = poll(fds, count, static_cast<int>(std::min<int64_t>(wait, INT_MAX)));
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            stop(FailureKind::systemError);
            return Failure{FailureKind::systemError, error};
        }
        auto ready = [&](int at) { return at >= 0 && fds[at].revents != 0; };

        if (ready(cancelAt)) {
            return stop(FailureKind::cancelled);
        }
        if (ready(outAt)) {
            drain(outRead, outcome.out);
        }
        if (ready(errAt)) {
            drain(errRead, outcome.err);
        }
        if (ready(inAt)) {
            const size_t size = std::min(kChunk, input.size() - written);
            const ssize_t n = ::write(inWrite.get(), input.data() + written, size);
            if (n > 0) {
                written += static_cast<size_t>(n);
                if (written == input.size()) {
                    inWrite.reset();
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                inWrite.reset(); // EPIPE: the child stopped reading, which is its business
            }
        }
        if (ready(pidAt)) {
            siginfo_t info{};
            if (waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG) == 0) {
                if (info.si_pid == 0) {
                    continue; // spurious wake-up
                }
                if (info.si_code == CLD_EXITED) {
                    outcome.status = info.si_status;
                } else {
                    outcome.signal = info.si_status;
                    outcome.status = 128 + info.si_status;
                }
            } else if (errno == EINTR) {
                continue;
            } else {
                outcome.status = -1; // reaped elsewhere (SIGCHLD ignored): status unknown
            }
            exited = true;
            exitedAt = Clock::now();
            inWrite.reset();
        }
    }
    return outcome;
}

} // namespace base
