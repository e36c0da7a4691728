/*
 * Keeps a TaskSchedule and a manual clock in a State behind one mutex; TimerHandles hold it
 * weakly, so a cancel after the executor is gone does nothing. Tasks run only from runUntilIdle
 * and advanceBy, one at a time through runOneDue. runOneDue pops a due task, moves the clock to
 * the task's deadline, and runs it with the lock released so that it may post more work.
 */
#include "base/ManualExecutor.h"

#include <algorithm>

namespace base {

bool ManualExecutor::State::cancelTimer(Clock::time_point deadline, uint64_t id) {
    Task task;
    {
        std::lock_guard lock(mutex);
        task = schedule.take(deadline, id);
    }
    return static_cast<bool>(task);
}

ManualExecutor::ManualExecutor() = default;

ManualExecutor::~ManualExecutor() {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(_state->mutex);
        dropped = _state->schedule.takeDue();
    }
}

void ManualExecutor::post(Task task) {
    std::lock_guard lock(_state->mutex);
    // A plain post is scheduled at the current manual time, so runUntilIdle picks it up without
    // moving the clock.
    _state->schedule.add(_state->now, std::move(task));
    _state->condition.notify_all();
}

TimerHandle ManualExecutor::postAt(Clock::time_point deadline, Task task) {
    std::lock_guard lock(_state->mutex);
    const uint64_t id = _state->schedule.add(deadline, std::move(task));
    _state->condition.notify_all();
    return TimerHandle(_state, deadline, id);
}

bool ManualExecutor::isCurrent() const {
    std::lock_guard lock(_state->mutex);
    return _state->owner == std::this_thread::get_id();
}

Clock::time_point ManualExecutor::now() const {
    std::lock_guard lock(_state->mutex);
    return _state->now;
}

void ManualExecutor::bindToCurrentThread() {
    std::lock_guard lock(_state->mutex);
    _state->owner = std::this_thread::get_id();
}

bool ManualExecutor::runOneDue(Clock::time_point limit) {
    std::unique_lock lock(_state->mutex);
    auto due = _state->schedule.popDue(limit);
    if (!due) {
        return false;
    }
    // The clock never moves back for an overdue task. With now at 10 s and a deadline of 5 s, the
    // clock stays at 10 s.
    _state->now = std::max(_state->now, due->first);
    lock.unlock();
    due->second();
    return true;
}

size_t ManualExecutor::runUntilIdle() {
    size_t ran = 0;
    while (runOneDue(now())) {
        ++ran;
    }
    return ran;
}

size_t ManualExecutor::advanceBy(Clock::duration delay) {
    const Clock::time_point target = now() + delay;
    size_t ran = 0;
    while (runOneDue(target)) {
        ++ran;
    }
    {
        std::lock_guard lock(_state->mutex);
        // The clock reaches the target even when no timer lies there. Advancing by 100 ms with one
        // timer at +40 ms runs that timer while the clock reads +40 ms, then leaves the clock at
        // +100 ms.
        _state->now = std::max(_state->now, target);
    }
    return ran + runUntilIdle();
}

bool ManualExecutor::waitForWork(Clock::duration timeout) {
    std::unique_lock lock(_state->mutex);
    return _state->condition.wait_for(lock, timeout, [&] {
        auto next = _state->schedule.nextDeadline();
        return next && *next <= _state->now;
    });
}

size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(_state->mutex);
    return _state->schedule.size();
}

} // namespace base
