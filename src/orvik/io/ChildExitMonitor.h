#pragma once
// One thread ("orvik-child-mon") that watches the process descriptors of all our children and
// says when one has ended. Nothing here reaps: no waitpid(-1), no SIGCHLD handler, so the
// other parts of the app that run children of their own are never disturbed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace orvik {

class ChildExitMonitor {
public:
    static ChildExitMonitor& shared();

    ChildExitMonitor();
    ~ChildExitMonitor();
    ChildExitMonitor(const ChildExitMonitor&) = delete;
    ChildExitMonitor& operator=(const ChildExitMonitor&) = delete;

    // Calls `onExit` once, on the monitor's thread, when `pidfd` turns readable (its child has
    // ended). `owner` keeps the descriptor open while it is watched. `onExit` must be quick:
    // it starts work elsewhere. Returns a token for cancel(); 0 when the monitor cannot run.
    uint64_t watch(int pidfd, std::shared_ptr<const void> owner, std::function<void()> onExit);
    // True when the watch was still pending; its callback then never runs.
    bool cancel(uint64_t token);

private:
    struct Watch {
        int pidfd;
        std::shared_ptr<const void> owner;
        std::function<void()> onExit;
    };
    void run();
    void wake();

    std::mutex _mutex;
    std::map<uint64_t, Watch> _watches;
    uint64_t _nextToken = 1;
    bool _stopping = false;
    int _wakeFd = -1; // eventfd
    std::thread _thread;
};

} // namespace orvik
