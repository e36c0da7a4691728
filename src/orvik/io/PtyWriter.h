#pragma once
// The write channel to a child: a thread ("orvik-writer") that writes queued byte blocks to a
// pseudo-terminal in order, waiting in poll(POLLOUT) while the child does not read. Closing
// cancels what is still queued at once, even a write the child is blocking.

#include "base/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvik {

class PtyWriter {
public:
    // Runs on the writer thread: 0 and the byte count, or an errno and the bytes written
    // before it (ECANCELED when the channel was closed first).
    using Completion = std::function<void(int error, size_t written)>;

    // Queued bytes are bounded: a child that never reads its input (while it keeps asking for
    // replies) must not grow our memory without end.
    static constexpr size_t kMaxQueuedBytes = 64u << 20;

    // Takes `fd` (made non-blocking) and starts the thread; nullptr with errno on failure.
    static std::shared_ptr<PtyWriter> open(base::UniqueFd fd);
    // Closes the channel.
    ~PtyWriter();
    PtyWriter(const PtyWriter&) = delete;
    PtyWriter& operator=(const PtyWriter&) = delete;

    enum class Queued { yes, closed, full };
    // The completion runs only when the bytes were queued.
    Queued write(std::shared_ptr<const std::vector<uint8_t>> bytes, Completion completion);

    // Stop mode: every queued or running write completes with ECANCELED; the descriptor is
    // closed when the thread ends. Later writes are refused.
    void close();

private:
    struct State;
    explicit PtyWriter(std::shared_ptr<State> state) : _state(std::move(state)) {}
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
};

} // namespace orvik
