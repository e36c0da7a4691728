#pragma once
// What a tab does to its shell when it closes: it hangs up, as a terminal that goes away
// would, so that zsh saves its history, runs .zlogout and passes the hang-up on to its jobs.

namespace orvik {
class LocalProcess;
}

namespace quarn {

struct ShellProcess {
    // SIGHUP to the running shell of `process`, through its process descriptor: a shell that
    // has already ended and been reaped is never signalled, so a recycled process id is never
    // hit. False, and nothing sent, when no shell runs (never started, or ended).
    static bool hangUp(orvik::LocalProcess& process);
};

} // namespace quarn
