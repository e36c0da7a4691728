#pragma once
// The main-thread executor of tests and the headless host: nothing runs until its owner pumps
// it, and its clock moves only when told, so timed work is tested without sleeping.

#include "base/Executor.h"
#include "base/TaskSchedule.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {

class ManualExecutor : public Executor {
public:
    // The constructing thread is the executor's thread until bindToCurrentThread moves it.
    ManualExecutor();
    ~ManualExecutor() override;

    void post(Task task) override;
    TimerHandle postAt(Clock::time_point deadline, Task task) override;
    bool isCurrent() const override;
    Clock::time_point now() const override;

    void bindToCurrentThread();

    // Runs every task due now, including those that the tasks themselves post; returns how
    // many ran.
    size_t runUntilIdle();
    // Moves the clock forward by `delay`, running each timer as its deadline is reached (the
    // clock reads that deadline while it runs), then the tasks due at the end.
    size_t advanceBy(Clock::duration delay);
    // Waits (really) until a task is due or `timeout` passes; true when one is due. For tests
    // that wait for work posted from other threads.
    bool waitForWork(Clock::duration timeout);
    size_t pendingCount() const;

private:
    struct State final : detail::TimerOwner {
        mutable std::mutex mutex;
        std::condition_variable condition;
        TaskSchedule schedule;
        Clock::time_point now = Clock::now();
        std::thread::id owner = std::this_thread::get_id();

        bool cancelTimer(Clock::time_point deadline, uint64_t id) override;
    };
    bool runOneDue(Clock::time_point limit);

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace base
