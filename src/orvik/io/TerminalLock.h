#pragma once
// The lock that guards one Terminal. Waiting threads are served strictly in arrival order (a
// ticket lock), so neither the parse thread nor the renderer can starve the other. It is not
// re-entrant: taking it twice on one thread, or unlocking it from a thread that does not own
// it, stops the program.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace orvik {

class TerminalLock {
public:
    TerminalLock() = default;
    TerminalLock(const TerminalLock&) = delete;
    TerminalLock& operator=(const TerminalLock&) = delete;

    void lock();
    void unlock();

    template <class F>
    decltype(auto) withLock(F&& body) {
        lock();
        struct Unlock {
            TerminalLock& owner;
            ~Unlock() { owner.unlock(); }
        } unlock{*this};
        return std::forward<F>(body)();
    }

    // Stops the program unless the calling thread owns the lock.
    void preconditionLocked(const char* file, int line) const;

    // Exact for the calling thread: only the owner ever stores its own id.
    bool isOwnedByCurrentThread() const noexcept {
        return _owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Threads queued behind the owner (diagnostics and tests).
    int waitingThreads() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _condition;
    uint64_t _nextTicket = 0;
    uint64_t _nowServing = 0;
    int _waiters = 0;
    std::atomic<std::thread::id> _owner{};
};

} // namespace orvik
