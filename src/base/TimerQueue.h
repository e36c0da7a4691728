#pragma once
// One named thread that runs posted tasks in order and timed tasks at their deadlines, with
// handles that cancel a timed task before it starts. The engine's shared timers live on one.

#include "base/Executor.h"

#include <memory>
#include <string>
#include <thread>

namespace base {

class TimerQueue : public Executor {
public:
    // The thread is named `name` (cut to 15 bytes) and runs until the queue is destroyed.
    explicit TimerQueue(std::string name);
    // Runs the tasks that are already due, drops the later ones, and ends the thread. May be
    // called on the queue's own thread (from inside a task): then the thread ends by itself
    // after that task.
    ~TimerQueue() override;

    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    void post(Task task) override;
    TimerHandle postAt(Clock::time_point deadline, Task task) override;
    bool isCurrent() const override;

    const std::string& name() const { return _name; }
    // Tasks waiting to run, due or not.
    size_t pendingCount() const;

private:
    struct State;
    std::string _name;
    std::shared_ptr<State> _state;
    std::thread _thread;
};

} // namespace base
