#pragma once
// The ordered store of pending tasks behind TimerQueue and ManualExecutor: tasks run by
// deadline, and in posting order at equal deadlines. Not thread-safe: its owner locks it, and
// destroys the tasks it takes out only after unlocking (a task's captures may post again).

#include "base/Executor.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace base {

class TaskSchedule {
public:
    uint64_t add(Clock::time_point deadline, Task task) {
        const uint64_t id = _nextId++;
        _tasks.emplace(Key{deadline, id}, std::move(task));
        return id;
    }
    // Removes one task; empty when it already ran or was cancelled.
    Task take(Clock::time_point deadline, uint64_t id) {
        auto node = _tasks.extract(Key{deadline, id});
        return node.empty() ? Task() : std::move(node.mapped());
    }

    bool empty() const { return _tasks.empty(); }
    size_t size() const { return _tasks.size(); }
    std::optional<Clock::time_point> nextDeadline() const {
        if (_tasks.empty()) {
            return std::nullopt;
        }
        return _tasks.begin()->first.first;
    }

    // Removes and returns the earliest task when it is due at `now`.
    std::optional<std::pair<Clock::time_point, Task>> popDue(Clock::time_point now) {
        if (_tasks.empty() || _tasks.begin()->first.first > now) {
            return std::nullopt;
        }
        auto node = _tasks.extract(_tasks.begin());
        return std::make_pair(node.key().first, std::move(node.mapped()));
    }

    // Splits off every task due at `now` (all when `now` is absent), earliest first.
    std::vector<Task> takeDue(std::optional<Clock::time_point> now = std::nullopt) {
        std::vector<Task> due;
        while (!_tasks.empty() && (!now || _tasks.begin()->first.first <= *now)) {
            due.push_back(std::move(_tasks.extract(_tasks.begin()).mapped()));
        }
        return due;
    }

private:
    using Key = std::pair<Clock::time_point, uint64_t>;
    std::map<Key, Task> _tasks;
    uint64_t _nextId = 1;
};

} // namespace base
