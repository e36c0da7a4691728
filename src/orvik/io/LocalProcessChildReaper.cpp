/*
 * Signals and reaps one child through its pidfd. wait() blocks first with WNOWAIT and without the
 * lock, so signal() still works while the child runs. It then takes the lock to reap for real and
 * to clear _signalAllowed in the same step, so no signal can follow the reap. waitForExit() only
 * polls the pidfd, which becomes readable when the child ends, and leaves the child waitable.
 */
#include "orvik/io/LocalProcessChildReaper.h"

#include <poll.h>
#include <sys/wait.h>
extern "C" {
#include <sys/pidfd.h> // this C library's header lacks C++ linkage
}

#include <cerrno>
#include <cmath>

namespace orvik {

LocalProcessChildReaper::LocalProcessChildReaper(pid_t pid, base::UniqueFd pidfd)
    : _pid(pid), _pidfd(std::move(pidfd)) {}

bool LocalProcessChildReaper::signal(int signalNumber) {
    std::lock_guard lock(_mutex);
    if (!_signalAllowed || !_pidfd) {
        return false;
    }
    return ::pidfd_send_signal(_pidfd.get(), signalNumber, nullptr, 0) == 0;
}

bool LocalProcessChildReaper::signalAllowed() const {
    std::lock_guard lock(_mutex);
    return _signalAllowed;
}

std::optional<ChildStatus> LocalProcessChildReaper::wait() {
    siginfo_t info{};
    int result;
    do {
        // The first wait leaves the child waitable, so the lock is not held for the whole blocking
        // wait; if this wait fails, signals are turned off because no status can be collected.
        result = ::waitid(P_PIDFD, id_t(_pidfd.get()), &info, WEXITED | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result != 0) {
        std::lock_guard lock(_mutex);
        _signalAllowed = false;
        return std::nullopt;
    }
    std::lock_guard lock(_mutex);
    info = {};
    do {
        result = ::waitid(P_PIDFD, id_t(_pidfd.get()), &info, WEXITED);
    } while (result < 0 && errno == EINTR);
    _signalAllowed = false;
    if (result != 0 || info.si_pid != _pid) {
        return std::nullopt;
    }
    if (info.si_code == CLD_EXITED) {
        return ChildStatus{true, info.si_status};
    }
    // Anything other than CLD_EXITED (killed, or killed with a core dump) leaves the signal's
    // number in si_status.
    return ChildStatus{false, info.si_status};
}

bool LocalProcessChildReaper::waitForExit(double seconds) const {
    pollfd fd{_pidfd.get(), POLLIN, 0};
    // Rounds up, so a short positive wait is never 0 ms: 0.0001 s becomes 1 ms. Zero or less only
    // checks, without waiting.
    const int timeoutMs = seconds <= 0 ? 0 : int(std::ceil(seconds * 1000));
    int result;
    do {
        result = ::poll(&fd, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

} // namespace orvik
