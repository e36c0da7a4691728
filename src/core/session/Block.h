#pragma once
// One command the shell ran: its text, folder, timing, exit status and the tail of its output.

#include "base/SecureRandom.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

struct Block {
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    base::Uuid id;
    std::string command; // as submitted; "" when typed outside the editor
    std::string cwd;     // the session's folder when the command started
    WallTime startedAt{};
    std::optional<WallTime> endedAt; // absent while running
    std::optional<int> exitCode;
    std::optional<std::string> outputTail; // plain text, at most 8,192 UTF-8 bytes

    // The same moments on the monotonic clock, so that a duration survives wall-clock changes.
    MonotonicTime startedAtMonotonic{};
    std::optional<MonotonicTime> endedAtMonotonic;

    bool running() const { return !endedAt.has_value(); }

    // Seconds from start to end; absent while running.
    std::optional<double> duration() const {
        if (!endedAtMonotonic) {
            return std::nullopt;
        }
        return std::chrono::duration<double>(*endedAtMonotonic - startedAtMonotonic).count();
    }

    bool operator==(const Block&) const = default;
};

} // namespace quarn
