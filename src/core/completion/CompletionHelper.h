#pragma once
// The client of a session's completion helper: starts the hidden zsh, keeps it in the folder
// the user is in, asks it for the completions of a command line and reads its framed answer.
// A helper that misbehaves is killed and a new one started in the background; one that fails
// to start twice in a row is given up for the session, and Tab falls back to file names.
//
// Threads: start() and complete() block until they have an answer or their deadline passes:
// call them on background threads, never on the main thread. stop() and the queries may be
// called anywhere. One mutex and one condition variable carry the whole protocol; the helper's
// output is parsed on the delivery queue, which also marks it ready. Requests are answered one
// at a time, in the order they arrived.

#include "base/Executor.h"
#include "core/completion/Completion.h"
#include "core/shell/ShellLaunchConfig.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

enum class CompletionHelperError {
    startupTimedOut, // no READY within the start-up time-out
    timedOut,        // no answer before the request's deadline
    notRunning,      // disabled, stopped, ended, or not ready before the request's deadline
};

std::string_view describe(CompletionHelperError error);

class CompletionHelper {
public:
    using Duration = std::chrono::steady_clock::duration;
    using Result = std::variant<std::vector<Completion>, CompletionHelperError>;

    // Events kept for a request that has not yet asked: a helper that talks on its own cannot
    // fill memory.
    static constexpr size_t kMaxQueuedEvents = 8;

    // `deliveryQueue` receives the helper's output (a private serial queue when absent); it
    // may be shared by the helpers of several sessions.
    CompletionHelper(ShellLaunchConfig launch, Duration requestTimeout, Duration startupTimeout,
                     std::shared_ptr<base::Executor> deliveryQueue = nullptr);
    // Stops the helper.
    ~CompletionHelper();
    CompletionHelper(const CompletionHelper&) = delete;
    CompletionHelper& operator=(const CompletionHelper&) = delete;

    // Starts the helper unless it runs or is starting, and waits until it is ready; nothing on
    // success. A helper that is disabled or stopped fails with notRunning at once.
    std::optional<CompletionHelperError> start();

    // The candidates for the command line `buffer` (UTF-8, the text up to the caret), with the
    // helper in `cwd`. Fails after `requestTimeout` at the latest, counted from this request's
    // turn; a failure after the request was sent kills the helper and starts a new one.
    Result complete(std::string_view buffer, std::string_view cwd);

    // Final: the helper gets SIGHUP, waiting callers return notRunning, nothing starts again.
    void stop();

    bool isDisabled() const;
    // Absent while no helper process runs.
    std::optional<pid_t> processID() const;
    // Requests being answered or waiting for their turn.
    size_t pendingRequests() const;

    // The bytes typed into the helper for a change of folder and for a completion request.
    static std::string changeDirectoryRequest(std::string_view directory);
    static std::string completionRequest(std::string_view buffer);

private:
    struct State;
    std::shared_ptr<State> _state;
};

} // namespace quarn
