#pragma once
// One completion helper process: a hidden zsh on its own pseudo-terminal. Requests are typed
// into it; its output and its end are handed to the owner on the delivery queue.
//
// Threads: any thread may send or signal. The handlers run on the delivery queue, one at a
// time; the output handler's bytes are valid only during the call.

#include "base/Executor.h"
#include "core/shell/ShellLaunchConfig.h"
#include "orvik/io/LocalProcess.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

namespace quarn {

class HelperConnection final : public orvik::LocalProcessDelegate {
public:
    using OutputHandler = std::function<void(std::span<const uint8_t>)>;
    using ExitHandler = std::function<void()>;

    // Wide enough that the line editor never wraps a typed request.
    static constexpr orvik::WindowSize kWindowSize{50, 250, 0, 0};

    // Starts the helper of `launch`, delivering on `queue`.
    static std::variant<std::shared_ptr<HelperConnection>, orvik::LocalProcessError>
    start(const ShellLaunchConfig& launch, std::shared_ptr<base::Executor> queue,
          OutputHandler output, ExitHandler exited);

    // With a live helper: it gets SIGTERM, then SIGKILL, and is reaped in the background.
    ~HelperConnection() override;

    void send(std::string_view bytes);
    // False when the helper has already ended.
    bool signal(int signalNumber);
    pid_t pid() const { return _pid; }

    // orvik::LocalProcessDelegate
    void processTerminated(orvik::LocalProcess& source, std::optional<int> exitCode) override;
    void dataReceived(std::vector<uint8_t> bytes) override;
    orvik::WindowSize getWindowSize() override { return kWindowSize; }

    HelperConnection(OutputHandler output, ExitHandler exited);

private:
    const OutputHandler _output;
    const ExitHandler _exited;
    std::shared_ptr<orvik::LocalProcess> _process;
    pid_t _pid = 0;
};

} // namespace quarn
