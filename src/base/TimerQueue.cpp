/*
 * Runs a TimerQueue's tasks on one thread. Posts add tasks to a deadline-ordered schedule under
 * the mutex and wake the thread, which runs each due task with the lock released and otherwise
 * sleeps until the next deadline or the next post. The thread holds its own reference to the
 * state, so the state stays alive after a detached thread outlives the queue object. Destruction
 * sets the stopping flag; the thread then runs what is already due and drops the rest.
 */
#include "base/TimerQueue.h"

#include "base/TaskSchedule.h"
#include "base/ThreadName.h"

#include <condition_variable>
#include <mutex>

namespace base {

namespace {
// Set to the State address of the queue whose thread this is; isCurrent compares against it.
thread_local const void* tCurrentQueue = nullptr;
} // namespace

struct TimerQueue::State final : detail::TimerOwner {
    mutable std::mutex mutex;
    std::condition_variable condition;
    TaskSchedule schedule;
    bool stopping = false;

    bool cancelTimer(Clock::time_point deadline, uint64_t id) override {
        Task task;
        {
            std::lock_guard lock(mutex);
            task = schedule.take(deadline, id);
        }
        return static_cast<bool>(task);
    }

    void run(const std::string& name) {
        setCurrentThreadName(name);
        tCurrentQueue = this;
        std::unique_lock lock(mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (auto due = schedule.popDue(now)) {
                lock.unlock();
                // Runs unlocked, so a task may post to or cancel on this same queue without
                // deadlocking.
                due->second();
                due.reset(); // captures die outside the lock
                lock.lock();
                continue;
            }
            // Checked only once nothing is due, so every task due before the stop still runs.
            if (stopping) {
                break;
            }
            if (auto next = schedule.nextDeadline()) {
                condition.wait_until(lock, *next);
            } else {
                condition.wait(lock);
            }
        }
        // Later tasks are destroyed after unlocking, because their captures' destructors may post
        // again.
        std::vector<Task> dropped = schedule.takeDue();
        lock.unlock();
        dropped.clear();
        tCurrentQueue = nullptr;
    }
};

TimerQueue::TimerQueue(std::string name)
    : _name(std::move(name)), _state(std::make_shared<State>()) {
    _thread = std::thread([state = _state, name = _name] { state->run(name); });
}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
        _state->condition.notify_all();
    }
    if (isCurrent()) {
        // Joining its own thread would deadlock; the detached thread ends after the current task
        // returns.
        _thread.detach();
    } else {
        _thread.join();
    }
}

void TimerQueue::post(Task task) {
    postAt(Clock::now(), std::move(task));
}

TimerHandle TimerQueue::postAt(Clock::time_point deadline, Task task) {
    std::lock_guard lock(_state->mutex);
    // Once destruction has begun, new tasks are refused and an empty handle is returned.
    if (_state->stopping) {
        return {};
    }
    const uint64_t id = _state->schedule.add(deadline, std::move(task));
    _state->condition.notify_all();
    return TimerHandle(_state, deadline, id);
}

bool TimerQueue::isCurrent() const {
    return tCurrentQueue == _state.get();
}

size_t TimerQueue::pendingCount() const {
    std::lock_guard lock(_state->mutex);
    return _state->schedule.size();
}

} // namespace base
