#pragma once
// Where work runs: the interface shared by the main-thread executor (Qt in the app, a manually
// pumped one in tests and the headless host) and the threads of SerialQueue and TimerQueue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace base {

using Task = std::function<void()>;
using Clock = std::chrono::steady_clock;

namespace detail {
class TimerOwner {
public:
    virtual bool cancelTimer(Clock::time_point deadline, uint64_t id) = 0;

protected:
    ~TimerOwner() = default;
};
} // namespace detail

// Names one scheduled task. Copies name the same task; an empty handle names none.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(std::weak_ptr<detail::TimerOwner> owner, Clock::time_point deadline, uint64_t id)
        : _owner(std::move(owner)), _deadline(deadline), _id(id) {}

    // Removes the task if it has not started yet; true when it did. The task (and whatever it
    // captured) is released at once, not when its deadline comes.
    bool cancel() {
        auto owner = _owner.lock();
        _owner.reset();
        return owner && owner->cancelTimer(_deadline, _id);
    }

private:
    std::weak_ptr<detail::TimerOwner> _owner;
    Clock::time_point _deadline{};
    uint64_t _id = 0;
};

class Executor {
public:
    virtual ~Executor() = default;

    // Runs `task` later, after the tasks posted before it.
    virtual void post(Task task) = 0;
    // Runs `task` once `now()` has reached `deadline`.
    virtual TimerHandle postAt(Clock::time_point deadline, Task task) = 0;
    // True on the thread that runs this executor's tasks.
    virtual bool isCurrent() const = 0;
    // The clock deadlines are measured on: the monotonic clock, or a manual one in tests.
    virtual Clock::time_point now() const { return Clock::now(); }

    TimerHandle postAfter(Clock::duration delay, Task task) {
        return postAt(now() + delay, std::move(task));
    }
};

// Runs `task` on `executor` and returns once it has run (true) or was dropped unrun because
// the executor went away (false). On the executor's own thread the task runs inline, where
// waiting for it would never end.
bool runAndWait(Executor& executor, Task task);

} // namespace base
