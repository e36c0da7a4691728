#include "core/completion/CompletionHelper.h"

#include "base/Log.h"
#include "base/SerialQueue.h"
#include "core/completion/CompletionFrameParser.h"
#include "core/completion/HelperConnection.h"
#include "core/editor/SubmitEncoder.h"

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace quarn {
namespace {

constexpr std::string_view kLog = "completion";
using Clock = std::chrono::steady_clock;

} // namespace

std::string_view describe(CompletionHelperError error) {
    switch (error) {
    case CompletionHelperError::startupTimedOut:
        return "startupTimedOut";
    case CompletionHelperError::timedOut:
        return "timedOut";
    case CompletionHelperError::notRunning:
        return "notRunning";
    }
    return "notRunning";
}

std::string CompletionHelper::changeDirectoryRequest(std::string_view directory) {
    // Every byte as \xNN: no folder name, whatever it holds, needs quoting or can end the line.
    std::string request(SubmitEncoder::clearBufferSequence);
    request += " _qn_cd '";
    char hex[5];
    for (const char c : directory) {
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
        request += hex;
    }
    request += "'\r";
    return request;
}

std::string CompletionHelper::completionRequest(std::string_view buffer) {
    std::string request(SubmitEncoder::clearBufferSequence);
    // A line feed would run the line, and a TAB would ask a second time: the second frame
    // could then be taken as the answer to the next request. Both become spaces.
    for (char c : SubmitEncoder::sanitize(buffer)) {
        request += c == '\n' || c == '\t' ? ' ' : c;
    }
    request += '\t';
    return request;
}

// Everything below `mutex` is the protocol's state; the connection's handlers and the start-up
// timer reach it through weak references, so a late callback after the helper is gone does
// nothing.
struct CompletionHelper::State : std::enable_shared_from_this<State> {
    using Error = CompletionHelperError;

    State(ShellLaunchConfig launch, Duration requestTimeout, Duration startupTimeout,
          std::shared_ptr<base::Executor> queue)
        : launch(std::move(launch)), requestTimeout(requestTimeout), startupTimeout(startupTimeout),
          queue(std::move(queue)) {}

    const ShellLaunchConfig launch;
    const Duration requestTimeout;
    const Duration startupTimeout;
    const std::shared_ptr<base::Executor> queue;

    std::mutex mutex;
    std::condition_variable changed;

    // The current helper process and what it said; `connectionId` names it in callbacks.
    std::shared_ptr<HelperConnection> connection;
    uint64_t connectionId = 0;
    CompletionFrameParser parser;
    std::deque<CompletionFrameEvent> events;
    bool exited = false;
    bool starting = false; // waiting for the first READY
    base::TimerHandle startupTimer;
    bool ready = false;
    int startFailures = 0;
    bool stopped = false;
    std::optional<std::string> lastCwd; // the folder the helper is in

    // The last start-up that ended without READY, for start() to report.
    uint64_t failedStart = 0;
    Error failedStartError = Error::notRunning;

    // Requests take turns by ticket, in arrival order.
    uint64_t nextTicket = 0;
    uint64_t serving = 0;

    // ---- under `mutex` ----

    // Drops the current process. It is destroyed on the delivery queue, never under the mutex
    // and never inside one of its own callbacks.
    void discardConnection() {
        startupTimer.cancel();
        if (connection) {
            queue->post([gone = std::move(connection)]() mutable { gone.reset(); });
        }
        connection.reset();
        ready = false;
        starting = false;
        lastCwd.reset();
        events.clear();
        parser = CompletionFrameParser();
    }

    // True when a helper runs or is starting.
    bool beginStartup() {
        if (stopped || startFailures > 1) {
            return false;
        }
        if (connection && !exited) {
            return true;
        }
        discardConnection();
        const uint64_t id = ++connectionId;
        exited = false;
        starting = true;
        if (!launch.currentDirectory.empty()) {
            lastCwd = launch.currentDirectory;
        }
        std::weak_ptr<State> weak = weak_from_this();
        auto started = HelperConnection::start(
            launch, queue,
            [weak, id](std::span<const uint8_t> bytes) {
                if (auto state = weak.lock()) {
                    state->received(id, bytes);
                }
            },
            [weak, id]() {
                if (auto state = weak.lock()) {
                    state->ended(id);
                }
            });
        if (auto* error = std::get_if<orvik::LocalProcessError>(&started)) {
            base::log::warning(kLog, "helper did not start: " + error->description());
            starting = false;
            noteFailedStart(id, Error::notRunning);
            return false;
        }
        connection = std::get<std::shared_ptr<HelperConnection>>(std::move(started));
        base::log::info(kLog, "helper started, pid " + std::to_string(connection->pid()));
        startupTimer = queue->postAfter(startupTimeout, [weak, id]() {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->failStartup(id, Error::timedOut);
            }
        });
        return true;
    }

    void noteFailedStart(uint64_t id, Error cause) {
        ++startFailures;
        failedStart = id;
        failedStartError = cause == Error::timedOut ? Error::startupTimedOut : cause;
        base::log::warning(kLog, "helper start failed (" + std::to_string(startFailures) +
                                     " in a row): " + std::string(describe(failedStartError)));
        changed.notify_all();
    }

    void failStartup(uint64_t id, Error cause) {
        if (id != connectionId || !connection || !starting) {
            return;
        }
        if (!exited) {
            connection->signal(SIGKILL);
        }
        discardConnection();
        noteFailedStart(id, cause);
    }

    // A request failed after it was sent: the helper's state is unknown, so a fresh one
    // replaces it.
    void failRequest(uint64_t id, Error cause) {
        if (id != connectionId || !connection) {
            return;
        }
        base::log::warning(kLog, "request failed: " + std::string(describe(cause)) +
                                     "; restarting the helper");
        if (!exited) {
            connection->signal(SIGKILL);
        }
        discardConnection();
        beginStartup();
    }

    bool waitForStartup(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
        changed.wait_until(lock, deadline, [&] { return ready || stopped || !starting; });
        return ready && !stopped;
    }

    // Waits until `deadline` for the next event of connection `id` and moves it to `event`.
    std::optional<Error> nextEvent(std::unique_lock<std::mutex>& lock, uint64_t id,
                                   Clock::time_point deadline, CompletionFrameEvent& event) {
        while (true) {
            if (stopped || id != connectionId || !connection) {
                return Error::notRunning;
            }
            if (!events.empty()) {
                event = std::move(events.front());
                events.pop_front();
                return std::nullopt;
            }
            if (exited) {
                return Error::notRunning;
            }
            if (changed.wait_until(lock, deadline) == std::cv_status::timeout && events.empty() &&
                !stopped && !exited) {
                return Error::timedOut;
            }
        }
    }

    Result request(std::unique_lock<std::mutex>& lock, uint64_t id, std::string_view buffer,
                   std::string_view cwd, Clock::time_point deadline) {
        if (exited) {
            return Error::notRunning;
        }
        CompletionFrameEvent event = CompletionFrameEvent::ready();
        if (lastCwd != cwd) {
            events.clear();
            connection->send(changeDirectoryRequest(cwd));
            // Frames before the READY answer nothing we asked.
            do {
                if (auto error = nextEvent(lock, id, deadline, event)) {
                    return *error;
                }
            } while (!event.is<CompletionFrameEvent::Ready>());
            lastCwd = std::string(cwd);
        }
        events.clear();
        connection->send(completionRequest(buffer));
        while (true) {
            if (auto error = nextEvent(lock, id, deadline, event)) {
                return *error;
            }
            if (auto* frame = std::get_if<CompletionFrameEvent::Candidates>(&event.value)) {
                return std::move(frame->completions);
            }
        }
    }

    // ---- on the delivery queue ----

    void received(uint64_t id, std::span<const uint8_t> bytes) {
        std::lock_guard lock(mutex);
        if (id != connectionId || !connection) {
            return;
        }
        auto parsed = parser.feed(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (parsed.empty()) {
            return;
        }
        for (auto& event : parsed) {
            if (starting) {
                // Frames before the first READY answer nothing we asked.
                if (event.is<CompletionFrameEvent::Ready>()) {
                    starting = false;
                    ready = true;
                    startFailures = 0;
                    startupTimer.cancel();
                    base::log::info(kLog, "helper ready");
                }
                continue;
            }
            events.push_back(std::move(event));
            if (events.size() > kMaxQueuedEvents) {
                events.pop_front();
            }
        }
        changed.notify_all();
    }

    void ended(uint64_t id) {
        std::lock_guard lock(mutex);
        if (id != connectionId || !connection) {
            return;
        }
        base::log::info(kLog, "helper ended");
        exited = true;
        if (starting) {
            failStartup(id, Error::notRunning);
        }
        changed.notify_all();
    }
};

CompletionHelper::CompletionHelper(ShellLaunchConfig launch, Duration requestTimeout,
                                   Duration startupTimeout,
                                   std::shared_ptr<base::Executor> deliveryQueue) {
    if (!deliveryQueue) {
        deliveryQueue = std::make_shared<base::SerialQueue>("quarn-complete");
    }
    _state = std::make_shared<State>(std::move(launch), requestTimeout, startupTimeout,
                                     std::move(deliveryQueue));
}

CompletionHelper::~CompletionHelper() {
    stop();
}

std::optional<CompletionHelperError> CompletionHelper::start() {
    State& s = *_state;
    std::unique_lock lock(s.mutex);
    if (s.stopped || s.startFailures > 1) {
        return CompletionHelperError::notRunning;
    }
    if (!s.beginStartup()) {
        return CompletionHelperError::notRunning; // the helper could not be run at all
    }
    const uint64_t id = s.connectionId;
    // The start-up timer settles every start; the margin only guards against a lost queue.
    s.changed.wait_until(lock, Clock::now() + s.startupTimeout + std::chrono::seconds(5), [&] {
        return s.stopped || id != s.connectionId || s.ready || !s.starting;
    });
    if (!s.stopped && id == s.connectionId && s.ready) {
        return std::nullopt;
    }
    if (s.failedStart == id) {
        return s.failedStartError;
    }
    return CompletionHelperError::notRunning;
}

CompletionHelper::Result CompletionHelper::complete(std::string_view buffer, std::string_view cwd) {
    State& s = *_state;
    std::unique_lock lock(s.mutex);
    const uint64_t ticket = s.nextTicket++;
    s.changed.wait(lock, [&] { return s.serving == ticket || s.stopped; });
    if (s.serving != ticket) {
        return CompletionHelperError::notRunning; // stopped while waiting for a turn
    }
    // Destroyed before `lock`, so the turn passes on with the mutex held.
    struct Turn {
        State& s;
        ~Turn() {
            ++s.serving;
            s.changed.notify_all();
        }
    } turn{s};

    const auto deadline = Clock::now() + s.requestTimeout;
    if (!s.beginStartup()) {
        return CompletionHelperError::notRunning;
    }
    // A helper still starting is left to start: killing it here would restart it at every Tab.
    if (!s.ready && !s.waitForStartup(lock, deadline)) {
        return CompletionHelperError::notRunning;
    }
    const uint64_t id = s.connectionId;
    Result result = s.request(lock, id, buffer, cwd, deadline);
    if (const auto* error = std::get_if<CompletionHelperError>(&result)) {
        s.failRequest(id, *error);
    }
    return result;
}

void CompletionHelper::stop() {
    State& s = *_state;
    std::lock_guard lock(s.mutex);
    if (s.stopped) {
        return;
    }
    s.stopped = true;
    if (s.connection && !s.exited) {
        s.connection->signal(SIGHUP);
    }
    s.discardConnection();
    s.changed.notify_all();
}

bool CompletionHelper::isDisabled() const {
    std::lock_guard lock(_state->mutex);
    return _state->stopped || _state->startFailures >= 2;
}

std::optional<pid_t> CompletionHelper::processID() const {
    std::lock_guard lock(_state->mutex);
    if (!_state->connection || _state->exited) {
        return std::nullopt;
    }
    return _state->connection->pid();
}

size_t CompletionHelper::pendingRequests() const {
    std::lock_guard lock(_state->mutex);
    return _state->nextTicket - _state->serving;
}

} // namespace quarn
