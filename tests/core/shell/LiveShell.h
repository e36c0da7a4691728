#pragma once
// A shell started through LocalProcess, as a tab starts its shell. Its output is handed to the
// test's own thread chunk by chunk, the way the session's queue hands it to the main thread,
// so that the test can feed the scanner and the session model there. Waits end at generous
// deadlines: they wait for the shell, they never measure it.

#include "core/shell/ShellLaunchConfig.h"
#include "orvik/io/LocalProcess.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

class LiveShell {
public:
    static constexpr std::chrono::seconds kPatience{30};

    explicit LiveShell(const quarn::ShellLaunchConfig& config)
        : _channel(std::make_shared<Channel>()), _process(orvik::LocalProcess::create(_channel)) {
        if (auto error =
                _process->startProcessChecked(config.executable, config.args, config.environment,
                                              config.execName, config.currentDirectory)) {
            throw std::runtime_error("the shell did not start: " + error->description());
        }
    }
    LiveShell(const LiveShell&) = delete;
    LiveShell& operator=(const LiveShell&) = delete;
    // Ends the shell (an interactive zsh ignores SIGTERM) and waits until it is reaped, so that
    // no child outlives its test.
    ~LiveShell() {
        _process->signal(SIGKILL);
        std::unique_lock lock(_channel->mutex);
        _channel->changed.wait_for(lock, kPatience, [this] { return _channel->ended; });
    }

    orvik::LocalProcess& process() { return *_process; }
    void send(std::string_view bytes) { _process->send(bytes); }

    // Hands every chunk that has arrived to `chunk`, on this thread, until `done()` holds.
    // False when the deadline passes or the shell has ended with all of its output handed
    // over, and `done()` still does not hold.
    bool pump(const std::function<void(std::string_view)>& chunk, const std::function<bool()>& done,
              std::chrono::steady_clock::duration timeout = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::deque<std::string> chunks;
            {
                std::unique_lock lock(_channel->mutex);
                const bool woken = _channel->changed.wait_until(lock, deadline, [this] {
                    return !_channel->chunks.empty() || _channel->ended;
                });
                if (!woken) {
                    return false;
                }
                chunks.swap(_channel->chunks);
            }
            if (chunks.empty()) {
                return done(); // ended, nothing more to come
            }
            for (const std::string& piece : chunks) {
                chunk(piece);
            }
        }
        return true;
    }

    // The child's end as LocalProcess reported it: absent while it runs; inside, the exit
    // code (absent when a signal ended it).
    std::optional<std::optional<int>> ended() const {
        std::lock_guard lock(_channel->mutex);
        if (!_channel->ended) {
            return std::nullopt;
        }
        return _channel->exitCode;
    }

private:
    struct Channel final : orvik::LocalProcessDelegate {
        void processTerminated(orvik::LocalProcess&, std::optional<int> code) override {
            std::lock_guard lock(mutex);
            ended = true;
            exitCode = code;
            changed.notify_all();
        }
        void dataReceived(std::vector<uint8_t> bytes) override {
            std::lock_guard lock(mutex);
            chunks.emplace_back(bytes.begin(), bytes.end());
            changed.notify_all();
        }
        orvik::WindowSize getWindowSize() override { return {24, 80, 0, 0}; }

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> chunks;
        bool ended = false;
        std::optional<int> exitCode;
    };

    const std::shared_ptr<Channel> _channel;
    const std::shared_ptr<orvik::LocalProcess> _process;
};

} // namespace testing_support
