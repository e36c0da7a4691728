#pragma once
// Small shared cells for state that several threads touch: a value behind its own mutex, a
// replaceable callback, and a counter. Each lock is a leaf: nothing else is locked while it is
// held, and callbacks are called after it is released.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace base {

// A value that is only reached through withLock, so it cannot be touched unlocked by mistake.
template <class T>
class Locked {
public:
    template <class... Args>
    explicit Locked(Args&&... args) : _value(std::forward<Args>(args)...) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs `body` on the value with the mutex held and returns what it returns. Keep the body
    // short: copy, compare, swap; never call out to code that might take another lock.
    template <class F>
    decltype(auto) withLock(F&& body) {
        std::lock_guard guard(_mutex);
        return std::forward<F>(body)(_value);
    }
    template <class F>
    decltype(auto) withLock(F&& body) const {
        std::lock_guard guard(_mutex);
        return std::forward<F>(body)(_value);
    }

    // A copy of the value.
    T load() const {
        std::lock_guard guard(_mutex);
        return _value;
    }
    void store(T value) {
        std::lock_guard guard(_mutex);
        _value = std::move(value);
    }

private:
    mutable std::mutex _mutex;
    T _value;
};

// One replaceable callback without arguments. call() copies it under the lock and runs the copy
// after releasing it, so the callback may itself replace the callback.
class LockedVoidCallback {
public:
    using Callback = std::function<void()>;

    LockedVoidCallback() = default;
    explicit LockedVoidCallback(Callback callback) : _callback(std::move(callback)) {}

    // Returns the callback it replaced.
    Callback replace(Callback callback) {
        std::lock_guard guard(_mutex);
        std::swap(_callback, callback);
        return callback;
    }
    Callback current() const {
        std::lock_guard guard(_mutex);
        return _callback;
    }
    // True when there was a callback to run.
    bool call() const {
        Callback copy = current();
        if (!copy) {
            return false;
        }
        copy();
        return true;
    }

private:
    mutable std::mutex _mutex;
    Callback _callback;
};

// An integer several threads read and write without further coordination.
class LockedCount {
public:
    explicit LockedCount(int64_t value = 0) noexcept : _value(value) {}
    int64_t load() const noexcept { return _value.load(std::memory_order_acquire); }
    void store(int64_t value) noexcept { _value.store(value, std::memory_order_release); }
    // Returns the new value.
    int64_t add(int64_t delta) noexcept {
        return _value.fetch_add(delta, std::memory_order_acq_rel) + delta;
    }

private:
    std::atomic<int64_t> _value;
};

} // namespace base
