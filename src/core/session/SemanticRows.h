#pragma once
// The terminal's lines read for command blocks: per line, whether it opens a prompt, the
// command input typed on it, its text and whether it holds command output. The engine tags
// cells from the shell's OSC 133 marks; SemanticRows reads them through SemanticLineSource, so
// that the block logic is tested with fake lines and the engine only adapts its buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

enum class SemanticCellContent : uint8_t { none, prompt, input, output };

struct SemanticCell {
    SemanticCellContent content = SemanticCellContent::none;
    std::string characters; // UTF-8 of the cell's cluster; empty for an empty (NUL) cell
};

struct SemanticLine {
    std::vector<SemanticCell> cells;
    std::string text;     // the line as text
    bool wrapped = false; // continues the line above it (soft wrap)
};

// The buffer of the terminal's normal screen, scrollback included. Called under the terminal
// lock by whoever implements it.
class SemanticLineSource {
public:
    virtual ~SemanticLineSource() = default;
    virtual size_t lineCount() const = 0;
    virtual size_t columns() const = 0;
    // Absent when the buffer has no line at `row`.
    virtual std::optional<SemanticLine> line(size_t row) const = 0;
    // The line holds a prompt mark of kind initial.
    virtual bool hasInitialPromptMark(size_t row) const = 0;
};

struct SemanticRow {
    bool opensPrompt = false;
    std::string input; // the characters of the cells tagged input
    std::string text;  // the line's text without trailing blanks
    bool hasOutput = false;
    bool wrapped = false; // continues the row above it

    bool operator==(const SemanticRow&) const = default;
};

struct SemanticRows {
    // One row per buffer line; a missing line gives an empty row.
    static std::vector<SemanticRow> read(const SemanticLineSource& source);
    static SemanticRow row(const SemanticLineSource& source, size_t index);
};

} // namespace quarn
