/*
 * runAndWait pairs a shared Completion with a DropGuard that the posted task captures. The caller
 * blocks on the Completion until it is finished. The task finishes it after it has run, or the
 * guard's destructor finishes it when the task is destroyed unrun.
 */
#include "base/Executor.h"

#include <condition_variable>
#include <mutex>

namespace base {

namespace {

struct Completion {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ran = false;

    void finish(bool didRun) {
        std::lock_guard lock(mutex);
        // Only the first finish counts. After a task has run, the guard's later finish(false)
        // cannot overwrite ran.
        if (!done) {
            done = true;
            ran = didRun;
        }
        condition.notify_all();
    }
};

// Ends the wait when the posted task is destroyed, whether or not it ran.
class DropGuard {
public:
    explicit DropGuard(std::shared_ptr<Completion> completion)
        : completion(std::move(completion)) {}
    DropGuard(const DropGuard&) = delete;
    DropGuard& operator=(const DropGuard&) = delete;
    ~DropGuard() { completion->finish(false); }

    const std::shared_ptr<Completion> completion;
};

} // namespace

bool runAndWait(Executor& executor, Task task) {
    if (executor.isCurrent()) {
        task();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    // The guard is held through a shared_ptr because Task must be copyable and DropGuard is not.
    // The guard dies with the last copy of the task.
    auto guard = std::make_shared<DropGuard>(completion);
    executor.post([guard = std::move(guard), task = std::move(task)] {
        task();
        guard->completion->finish(true);
    });
    std::unique_lock lock(completion->mutex);
    completion->condition.wait(lock, [&] { return completion->done; });
    return completion->ran;
}

} // namespace base
