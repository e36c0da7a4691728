#pragma once
// One child's process descriptor, the only way we signal or reap it: signals go through the
// pidfd and only until the child is reaped, so a recycled process id is never hit.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <mutex>
#include <optional>

namespace orvik {

struct ChildStatus {
    bool exited = false; // false: ended by a signal
    int value = 0;       // the exit status, or the signal's number

    // Absent when the child was killed by a signal.
    std::optional<int> exitCode() const {
        return exited ? std::optional<int>(value) : std::nullopt;
    }
};

class LocalProcessChildReaper {
public:
    LocalProcessChildReaper(pid_t pid, base::UniqueFd pidfd);

    pid_t pid() const { return _pid; }
    int pidfd() const { return _pidfd.get(); }

    // True when the signal was sent: only before the child is reaped.
    bool signal(int signalNumber);
    bool signalAllowed() const;

    // Waits (blocking) until the child has ended and reaps it. The child stays waitable until
    // the reap, which happens under the lock that signal() takes, so no signal can race it.
    // Absent when the status could not be collected.
    std::optional<ChildStatus> wait();

    // Waits up to `seconds` for the child to end, without reaping it; true when it has.
    bool waitForExit(double seconds) const;

private:
    const pid_t _pid;
    const base::UniqueFd _pidfd;
    mutable std::mutex _mutex;
    bool _signalAllowed = true;
};

} // namespace orvik
