#pragma once
// What is kept of a closed tab so that it can be reopened: its name, folder, place and colour,
// and the text it showed. The text may hold secrets: snapshots live in memory only and are
// never written to a file or a log.

#include "core/workspace/TabColour.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// Windows are told apart by serial numbers, never by addresses that may be reused.
using WindowId = std::uint64_t;

struct ClosedTabSnapshot {
    std::optional<std::string> typedName;
    std::optional<std::string> directory;
    int index = 0; // position in its window's tab order
    std::optional<WindowId> window;
    std::chrono::system_clock::time_point closedAt{}; // shown to the user
    std::vector<std::string> outputLines;             // the normal screen's text, line by line
    bool pinned = false;
    std::optional<TabColour> colour;

    bool operator==(const ClosedTabSnapshot&) const = default;
};

} // namespace quarn
