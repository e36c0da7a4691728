#pragma once
// Commands found again in the terminal's rows: each prompt that opens on a row starts a span
// that runs to the next one, with the command typed there and the rows of its output. Lets the
// block actions work on commands that have scrolled by, and ties spans to the session's blocks.

#include "base/SecureRandom.h"
#include "core/session/SemanticRows.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// Absolute buffer rows, scrollback included; both ends belong to the range.
struct RowRange {
    size_t first = 0;
    size_t last = 0;
    bool contains(size_t row) const { return row >= first && row <= last; }
    bool operator==(const RowRange&) const = default;
};

struct CommandSpan {
    size_t promptRow = 0;
    size_t lastRow = 0;
    std::string command;
    std::optional<RowRange> outputRows;
    bool operator==(const CommandSpan&) const = default;
};

// Where a session's block was typed, recorded when its command started.
struct BlockLocation {
    base::Uuid id;
    size_t row = 0;
    std::string command;
};

struct CommandSpans {
    // `rows` start at absolute row `firstRow`. Rows above the first prompt belong to no span.
    static std::vector<CommandSpan> spans(std::span<const SemanticRow> rows, size_t firstRow);

    static std::optional<CommandSpan> span(size_t containing, std::span<const CommandSpan> spans);

    // The text of the span's output rows, trailing blank rows dropped; "" without output.
    static std::string outputText(const CommandSpan& span, std::span<const SemanticRow> rows,
                                  size_t firstRow);

    // Maps a span's prompt row to the block typed in it: the block's row lies in the span and
    // the commands agree up to white space.
    static std::map<size_t, base::Uuid> match(std::span<const CommandSpan> spans,
                                              std::span<const BlockLocation> blocks);
};

} // namespace quarn
