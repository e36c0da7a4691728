/*
 * Starts the shell from a launch configuration on a fresh pseudo-terminal pair. The slave becomes
 * the shell's controlling terminal and standard streams, and the test then talks to the shell only
 * through the master descriptor. send writes bytes to the master. waitFor reads whatever arrives
 * into one growing output string until a predicate over the part after a given offset holds, and
 * mark records such an offset. The destructor kills and reaps the child before it closes the
 * master.
 */
#pragma once
// A shell on a pseudo-terminal for tests: started from a launch configuration, fed bytes,
// its output collected until a condition holds or a deadline passes.

#include "core/shell/ShellLaunchConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class PtyShell {
public:
    explicit PtyShell(const quarn::ShellLaunchConfig& config) {
        // The master is close-on-exec so the shell never inherits it, and O_NOCTTY keeps the test
        // process from acquiring the terminal as its own.
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0) {
            throw std::runtime_error("posix_openpt failed");
        }
        char name[128];
        if (::ptsname_r(_master, name, sizeof name) != 0) {
            throw std::runtime_error("ptsname_r failed");
        }
        // The slave is close-on-exec too. The dup2 copies onto 0, 1 and 2 below do not carry that
        // flag, so after execve the shell holds the terminal only through its standard streams.
        const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            throw std::runtime_error("opening the pty slave failed");
        }
        // The size is set on the slave before fork, so the shell reads 24 rows by 80 columns from
        // its very first query.
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = 80;
        ::ioctl(slave, TIOCSWINSZ, &size);

        // Everything the child needs is built before fork: after it only async-signal-safe calls.
        std::vector<char*> argv{const_cast<char*>(config.execName.c_str()), nullptr};
        // argv holds execName as argv[0] and nothing after it. envp holds the configuration's
        // entries as they stand, null-terminated for execve.
        std::vector<char*> envp;
        for (const auto& entry : config.environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        const char* folder = config.currentDirectory.c_str();
        const char* executable = config.executable.c_str();

        _pid = ::fork();
        if (_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        // In the child, setsid starts a new session so that TIOCSCTTY can make the slave its
        // controlling terminal before it becomes stdin, stdout and stderr.
        if (_pid == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            // Dispositions and the mask are reset because ignored signals and blocked masks
            // survive execve, and the shell should not inherit those of the test process.
            for (int s = 1; s < 32; ++s) {
                ::signal(s, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // Exit code 126 reports a start folder that cannot be entered and 127 an execve that
            // failed, so the two can be told apart in the exit status.
            if (::chdir(folder) != 0) {
                _exit(126);
            }
            ::execve(executable, argv.data(), envp.data());
            _exit(127);
        }
        ::close(slave);
    }
    PtyShell(const PtyShell&) = delete;
    PtyShell& operator=(const PtyShell&) = delete;
    // SIGKILL is used because an interactive shell may ignore gentler signals. waitpid is retried
    // on EINTR so that the child is reaped before the master closes.
    ~PtyShell() {
        ::kill(_pid, SIGKILL);
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(_master);
    }

    // Loops because write may take only part of the bytes. An interrupted write is retried, and a
    // write that takes nothing or fails throws.
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(_master, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw std::runtime_error("write to the pty failed");
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Collects output until `done(output since `from`)` holds; false at the deadline.
    bool waitFor(size_t from, const std::function<bool(std::string_view)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // from is clamped to the output size, so a mark past the end gives an empty view rather
        // than an out-of-range substr. For example, from 10 on 4 bytes of output checks "".
        while (!done(std::string_view(_output).substr(std::min(from, _output.size())))) {
            // The remaining time is recomputed each round, so waiting never runs past the single
            // deadline set above.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{_master, POLLIN, 0};
            // A timeout (zero) or an error such as an interrupted poll goes back to the loop head,
            // where done and the deadline are checked again.
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(_master, buffer, sizeof buffer);
            // When read yields no more bytes the output cannot grow, so the answer is one last
            // check of done on what was collected.
            if (n <= 0) {
                return done(std::string_view(_output).substr(std::min(from, _output.size())));
            }
            _output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    bool waitForText(size_t from, std::string_view text) {
        return waitFor(from, [text](std::string_view out) {
            return out.find(text) != std::string_view::npos;
        });
    }

    const std::string& output() const { return _output; }
    // Marks the current end of output. Passing it as from to a later wait keeps earlier text from
    // satisfying that wait.
    size_t mark() const { return _output.size(); }

private:
    int _master = -1;
    pid_t _pid = -1;
    std::string _output;
};

} // namespace testing_support
