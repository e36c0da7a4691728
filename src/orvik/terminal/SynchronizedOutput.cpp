#include "orvik/terminal/SynchronizedOutput.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace orvik {

// The timer task holds the gate while it runs the handler; shutdown closes it under the same
// mutex, so after shutdown no handler can reach a terminal that is going away.
struct SynchronizedOutput::Gate {
    std::mutex mutex;
    bool open = true;
    ExpiryHandler handler;
};

namespace {

// A day is far beyond any useful time-out and keeps the conversion well inside the clock's range.
constexpr double kLongestTimeoutSeconds = 86400.0;

base::Clock::duration timeoutDuration(double seconds) {
    return std::chrono::duration_cast<base::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace

SynchronizedOutput::SynchronizedOutput(base::Executor& timers, ExpiryHandler onExpiry)
    : _timers(&timers), _gate(std::make_shared<Gate>()) {
    _gate->handler = std::move(onExpiry);
}

SynchronizedOutput::~SynchronizedOutput() {
    shutdown();
}

void SynchronizedOutput::setExecutor(base::Executor& timers) {
    const bool rearm = _hasPending;
    if (_hasPending) {
        _pending.cancel();
        _hasPending = false;
    }
    _timers = &timers;
    if (rearm) {
        applyWatchdog(_active, _generation);
    }
}

void SynchronizedOutput::setTimeoutSeconds(double seconds) {
    if (std::isnan(seconds)) {
        seconds = kDefaultTimeoutSeconds;
    }
    _timeoutSeconds = std::clamp(seconds, 0.0, kLongestTimeoutSeconds);
}

bool SynchronizedOutput::begin() {
    const bool wasActive = _active;
    _active = true;
    ++_generation;
    return !wasActive;
}

bool SynchronizedOutput::end() {
    if (!_active) {
        return false;
    }
    _active = false;
    return true;
}

void SynchronizedOutput::applyWatchdog(bool active, uint64_t generation) {
    _watchdogUpdatePending = false;
    if (!active) {
        if (_hasPending) {
            _pending.cancel();
            _hasPending = false;
            ++_counters.cancelled;
        }
        return;
    }
    if (_hasPending) {
        _pending.cancel();
        ++_counters.rearmed;
    } else {
        ++_counters.armed;
    }
    std::weak_ptr<Gate> weakGate = _gate;
    _pending = _timers->postAfter(timeoutDuration(_timeoutSeconds), [weakGate, generation] {
        auto gate = weakGate.lock();
        if (!gate) {
            return;
        }
        std::lock_guard hold(gate->mutex);
        if (gate->open && gate->handler) {
            gate->handler(generation);
        }
    });
    _hasPending = true;
}

void SynchronizedOutput::noteChange(bool insideFeed) {
    if (insideFeed) {
        _watchdogUpdatePending = true;
    } else {
        applyWatchdog(_active, _generation);
    }
}

void SynchronizedOutput::flushWatchdog() {
    if (_watchdogUpdatePending) {
        applyWatchdog(_active, _generation);
    }
}

bool SynchronizedOutput::expire(uint64_t generation) {
    if (!_active || generation != _generation) {
        return false;
    }
    // This batch's watchdog is the pending one: it has run, nothing is left to cancel.
    _hasPending = false;
    _pending = {};
    ++_counters.fired;
    return true;
}

void SynchronizedOutput::shutdown() {
    if (_hasPending) {
        _pending.cancel();
        _hasPending = false;
    }
    std::lock_guard hold(_gate->mutex);
    _gate->open = false;
    _gate->handler = nullptr;
}

} // namespace orvik
