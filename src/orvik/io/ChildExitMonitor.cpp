/*
 * Runs one background thread that polls an eventfd together with the pidfd of every watched child,
 * and calls a watch's onExit once its pidfd reports an event. watch and cancel change the map
 * under _mutex and then write to the eventfd, which makes the thread rebuild its poll set. Each
 * pass copies the map into local vectors, so poll runs without the lock. If the eventfd cannot be
 * created, no thread starts and watch returns 0.
 */
#include "orvik/io/ChildExitMonitor.h"

#include "base/ThreadName.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace orvik {

ChildExitMonitor& ChildExitMonitor::shared() {
    // Built on first use and destroyed at exit, when the destructor stops and joins the thread.
    static ChildExitMonitor monitor;
    return monitor;
}

ChildExitMonitor::ChildExitMonitor() {
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd >= 0) {
        _thread = std::thread([this] { run(); });
    }
}

ChildExitMonitor::~ChildExitMonitor() {
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so the thread sees it at the top of its next pass, and wake forces
        // that pass.
        _stopping = true;
    }
    wake();
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_wakeFd >= 0) {
        ::close(_wakeFd);
    }
}

uint64_t ChildExitMonitor::watch(int pidfd, std::shared_ptr<const void> owner,
                                 std::function<void()> onExit) {
    if (_wakeFd < 0) {
        return 0;
    }
    uint64_t token;
    {
        std::lock_guard lock(_mutex);
        token = _nextToken++;
        // The pidfd is stored as given. owner is kept alongside it so the descriptor stays open
        // while a poll may be using it.
        _watches.emplace(token, Watch{pidfd, std::move(owner), std::move(onExit)});
    }
    wake();
    return token;
}

bool ChildExitMonitor::cancel(uint64_t token) {
    std::map<uint64_t, Watch>::node_type removed;
    {
        std::lock_guard lock(_mutex);
        // The extracted node, and with it the owner and the callback, is destroyed after the mutex
        // is released. The result is false if the watch already fired or was cancelled.
        removed = _watches.extract(token);
    }
    if (removed.empty()) {
        return false;
    }
    wake(); // the thread may be polling the descriptor the watch kept open
    return true;
}

void ChildExitMonitor::wake() {
    const uint64_t one = 1;
    // A failed write to the counter is ignored.
    [[maybe_unused]] ssize_t ignored = ::write(_wakeFd, &one, sizeof one);
}

void ChildExitMonitor::run() {
    base::setCurrentThreadName("orvik-child-mon");
    std::vector<pollfd> fds;
    std::vector<uint64_t> tokens;
    // Copies of the owners keep every polled descriptor open until the poll has returned.
    std::vector<std::shared_ptr<const void>> owners;
    for (;;) {
        // Slot 0 is always the eventfd, so watch i sits at fds[i] and tokens[i - 1].
        fds.assign(1, pollfd{_wakeFd, POLLIN, 0});
        tokens.clear();
        owners.clear();
        {
            std::lock_guard lock(_mutex);
            if (_stopping) {
                return;
            }
            for (const auto& [token, watch] : _watches) {
                fds.push_back(pollfd{watch.pidfd, POLLIN, 0});
                tokens.push_back(token);
                owners.push_back(watch.owner);
            }
        }
        // No timeout: only a wake or a pidfd event returns.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) {
                // Not expected of valid descriptors; never spin on it.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading resets the counter, so the next poll blocks again.
            [[maybe_unused]] ssize_t ignored = ::read(_wakeFd, &count, sizeof count);
        }
        std::vector<std::function<void()>> ended;
        {
            std::lock_guard lock(_mutex);
            for (size_t i = 1; i < fds.size(); ++i) {
                // Any event, including POLLHUP or POLLERR, ends the watch.
                if (fds[i].revents == 0) {
                    continue;
                }
                // A watch cancelled during the poll is no longer in the map, so its callback is
                // skipped.
                if (auto node = _watches.extract(tokens[i - 1]); !node.empty()) {
                    ended.push_back(std::move(node.mapped().onExit));
                }
            }
        }
        // Called without the mutex, so a callback may call watch or cancel.
        for (auto& onExit : ended) {
            onExit();
        }
    }
}

} // namespace orvik
