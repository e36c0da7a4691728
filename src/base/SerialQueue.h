#pragma once
// A named thread that runs work one task at a time, in the order it was queued: the delivery
// queue of a child process, a session's output queue, a helper's reply queue.

#include "base/TimerQueue.h"

namespace base {

class SerialQueue : public TimerQueue {
public:
    explicit SerialQueue(std::string name) : TimerQueue(std::move(name)) {}

    void async(Task task) { post(std::move(task)); }
    TimerHandle asyncAfter(Clock::duration delay, Task task) {
        return postAfter(delay, std::move(task));
    }
    // Runs `task` on the queue and waits for it; inline when called on the queue itself.
    // False when the queue was being destroyed and the task did not run.
    bool sync(Task task) { return runAndWait(*this, std::move(task)); }
};

} // namespace base
