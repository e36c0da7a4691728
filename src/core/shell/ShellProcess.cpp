/*
 * Sends SIGHUP to a process's shell only when shellPid reports one running, else returns false.
 */
#include "core/shell/ShellProcess.h"

#include "orvik/io/LocalProcess.h"

#include <signal.h>

namespace quarn {

bool ShellProcess::hangUp(orvik::LocalProcess& process) {
    if (process.shellPid() <= 0) {
        return false;
    }
    return process.signal(SIGHUP);
}

} // namespace quarn
