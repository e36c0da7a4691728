/*
 * Implements the ticket lock: lock() draws a ticket under the mutex and sleeps until the serving
 * counter reaches it, while unlock() clears the owner, advances the counter and wakes the waiters.
 * Misuse aborts the program through fatal().
 */
#include "orvik/io/TerminalLock.h"

#include <cstdio>
#include <cstdlib>

namespace orvik {

namespace {

[[noreturn]] void fatal(const char* what, const char* file = nullptr, int line = 0) {
    if (file != nullptr) {
        std::fprintf(stderr, "TerminalLock: %s (%s:%d)\n", what, file, line);
    } else {
        std::fprintf(stderr, "TerminalLock: %s\n", what);
    }
    std::abort();
}

} // namespace

void TerminalLock::lock() {
    if (isOwnedByCurrentThread()) {
        fatal("locked again on the thread that holds it");
    }
    std::unique_lock guard(_mutex);
    const uint64_t ticket = _nextTicket++;
    if (ticket != _nowServing) {
        ++_waiters;
        // Every waiter shares one condition, so only the thread whose ticket now matches leaves
        // the wait.
        _condition.wait(guard, [&] { return _nowServing == ticket; });
        --_waiters;
    }
    _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void TerminalLock::unlock() {
    if (!isOwnedByCurrentThread()) {
        fatal("unlocked by a thread that does not hold it");
    }
    // Cleared before the counter advances, so the next owner's id is never overwritten.
    _owner.store(std::thread::id(), std::memory_order_relaxed);
    std::lock_guard guard(_mutex);
    ++_nowServing;
    if (_waiters > 0) {
        // notify_all rather than notify_one: a single wake-up could reach a thread whose ticket is
        // not next.
        _condition.notify_all();
    }
}

int TerminalLock::waitingThreads() const {
    std::lock_guard guard(_mutex);
    return _waiters;
}

void TerminalLock::preconditionLocked(const char* file, int line) const {
    if (!isOwnedByCurrentThread()) {
        fatal("required but not held by this thread", file, line);
    }
}

} // namespace orvik
