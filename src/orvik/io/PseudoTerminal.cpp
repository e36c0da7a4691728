#include "orvik/io/PseudoTerminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h> // this C library's header lacks C++ linkage
}

#include <cerrno>
#include <cstdlib>

namespace orvik {

namespace {

// NUL-terminated pointers into `strings`, built before the fork: the child may not allocate.
std::optional<std::vector<char*>> cStringArray(const std::vector<std::string>& strings) {
    std::vector<char*> array;
    array.reserve(strings.size() + 1);
    for (const std::string& s : strings) {
        if (s.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        array.push_back(const_cast<char*>(s.c_str()));
    }
    array.push_back(nullptr);
    return array;
}

// Runs in the forked child: only async-signal-safe calls, no allocation, no locks.
[[noreturn]] void execChild(int slave, const char* path, char* const* argv, char* const* envp,
                            const char* directory) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    // dup2 onto itself would keep close-on-exec: lift a slave that landed on 0-2 out first.
    if (slave < 3) {
        slave = ::fcntl(slave, F_DUPFD, 3);
        if (slave < 0) {
            ::_exit(127);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (::dup2(slave, target) < 0) {
            ::_exit(127);
        }
    }
    ::close_range(3, ~0U, 0);

    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < 32; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            ::sigaction(signal, &defaultAction, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (directory != nullptr) {
        [[maybe_unused]] int ignored = ::chdir(directory);
    }
    ::execve(path, argv, envp);
    ::_exit(127);
}

} // namespace

std::variant<PseudoTerminalChild, int> spawnOnPseudoTerminal(const PseudoTerminalSpawn& spawn) {
    auto argv = cStringArray(spawn.arguments);
    auto envp = cStringArray(spawn.environment);
    const bool directoryOk =
        !spawn.currentDirectory || spawn.currentDirectory->find('\0') == std::string::npos;
    if (!argv || !envp || !directoryOk || spawn.executable.find('\0') != std::string::npos) {
        return EINVAL;
    }
    const char* directory = spawn.currentDirectory ? spawn.currentDirectory->c_str() : nullptr;

    base::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) {
        return errno;
    }
    char slaveName[128];
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), slaveName, sizeof slaveName) != 0) {
        return errno;
    }
    base::UniqueFd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) {
        return errno;
    }

    winsize size{};
    size.ws_row = spawn.windowSize.rows;
    size.ws_col = spawn.windowSize.columns;
    size.ws_xpixel = spawn.windowSize.pixelWidth;
    size.ws_ypixel = spawn.windowSize.pixelHeight;
    if (::ioctl(master.get(), TIOCSWINSZ, &size) != 0) {
        return errno;
    }
    // Our children speak UTF-8: with IUTF8 the line editor erases a whole character.
    termios modes{};
    if (::tcgetattr(slave.get(), &modes) == 0) {
        modes.c_iflag |= IUTF8;
        ::tcsetattr(slave.get(), TCSANOW, &modes);
    }

    // No signal handler of ours may run in the child between fork and exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        execChild(slave.get(), spawn.executable.c_str(), argv->data(), envp->data(), directory);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        return forkError;
    }

    // Safe by pid only because nothing in this process reaps children it did not start.
    base::UniqueFd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    return PseudoTerminalChild{pid, std::move(pidfd), std::move(master)};
}

} // namespace orvik
