#pragma once
// Synchronized output (DECSET 2026): whether the program has a batch of output open, the
// generation of that batch, and the single watchdog that closes a batch the program never
// closes. The renderer reads the same record, so there is one time-out, not two that disagree.
//
// Everything except the watchdog runs under the terminal lock on the feeding thread. The
// watchdog runs on the timer executor's thread and calls the expiry handler, which takes the
// terminal lock itself and then calls expire(); every begin raises the generation, so a time-out
// armed for an earlier batch can never end a later one.

#include "base/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvik {

class SynchronizedOutput {
public:
    struct WatchdogCounters {
        uint64_t armed = 0;
        uint64_t rearmed = 0;
        uint64_t cancelled = 0;
        uint64_t fired = 0;

        bool operator==(const WatchdogCounters&) const = default;
    };

    // Runs on the timer thread with the generation the watchdog was armed for.
    using ExpiryHandler = std::function<void(uint64_t generation)>;

    static constexpr double kDefaultTimeoutSeconds = 1.0;

    SynchronizedOutput(base::Executor& timers, ExpiryHandler onExpiry);
    // Calls shutdown().
    ~SynchronizedOutput();
    SynchronizedOutput(const SynchronizedOutput&) = delete;
    SynchronizedOutput& operator=(const SynchronizedOutput&) = delete;

    // Where the watchdog runs from now on; a pending one moves there. Tests hand in a
    // manual executor to move the clock themselves.
    void setExecutor(base::Executor& timers);

    bool active() const { return _active; }
    uint64_t generation() const { return _generation; }
    const WatchdogCounters& counters() const { return _counters; }

    double timeoutSeconds() const { return _timeoutSeconds; }
    // Takes effect at the next arming. Not a number counts as the default; negative as 0.
    void setTimeoutSeconds(double seconds);

    // Opens a batch, a new generation even when one is open; true when none was open.
    bool begin();
    // Closes the open batch; false, changing nothing, when none is open.
    bool end();

    // Arms the watchdog for an open batch (replacing a pending one) or cancels it.
    void applyWatchdog(bool active, uint64_t generation);
    // After a begin or end: inside a feed the watchdog waits for flushWatchdog() at the end of
    // the outermost feed, so a burst of batches costs one timer, not one per batch.
    void noteChange(bool insideFeed);
    void flushWatchdog();
    bool watchdogUpdatePending() const { return _watchdogUpdatePending; }

    // The watchdog for `generation` came due: true (counting `fired`) when that batch is still
    // open, and the caller ends it; false for a stale one.
    bool expire(uint64_t generation);

    // No expiry handler runs after this returns; one already running is waited for. Never call
    // it holding the terminal lock: the handler may be waiting for that lock.
    void shutdown();

private:
    struct Gate;

    base::Executor* _timers;
    std::shared_ptr<Gate> _gate;
    bool _active = false;
    uint64_t _generation = 0;
    double _timeoutSeconds = kDefaultTimeoutSeconds;
    WatchdogCounters _counters;
    base::TimerHandle _pending;
    bool _hasPending = false;
    bool _watchdogUpdatePending = false;
};

} // namespace orvik
