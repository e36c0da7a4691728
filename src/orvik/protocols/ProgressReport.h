#pragma once
// Progress reports a program sends with OSC 9;4 (state and percentage), for a progress bar the
// host shows outside the grid.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik {

enum class ProgressReportState : uint8_t { remove, set, error, indeterminate, pause };

struct ProgressReport {
    ProgressReportState state = ProgressReportState::remove;
    std::optional<uint8_t> progress; // 0-100

    bool operator==(const ProgressReport&) const = default;
};

// "4;<state 0-4>[;<progress>]", the OSC 9 payload; nothing when the payload is not a progress
// report (it may still be a notification). Progress is clamped to 0-100; without it `set`
// means 0 and the other states carry none; `remove` never carries one.
std::optional<ProgressReport> parseProgressReport(std::string_view payload);

} // namespace orvik
