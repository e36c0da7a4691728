#pragma once
// Helpers for the terminal tests: a host that records what the terminal tells it, a driver for
// text with C0 controls (what the parser hands over in the ground state), and readable dumps of
// cells and rows.

#include "orvik/terminal/Terminal.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::testing {

class RecordingHost : public TerminalDelegate {
public:
    void send(Terminal&, std::span<const uint8_t> data) override {
        sent.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void bell(Terminal&) override { ++bells; }
    void bufferActivated(Terminal&) override { ++bufferActivations; }

    std::string sent;
    int bells = 0;
    int bufferActivations = 0;
};

inline TerminalOptions smallOptions(int cols, int rows, int scrollback = 100) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return options;
}

// Feeds bytes through the parser.
inline void run(Terminal& terminal, std::string_view bytes) {
    terminal.feed(bytes);
}

// The cells of a line up to its last character: each cell's text, "." for an empty cell, ">"
// for the right half of a wide character, joined by '|'.
inline std::string cellDump(const BufferLine& line) {
    std::string out;
    const int end = line.getTrimmedLength();
    for (int col = 0; col < end; ++col) {
        if (col > 0) {
            out += '|';
        }
        PackedCell cell = line.cell(col);
        if (CellShape::isWideRightHalf(cell)) {
            out += '>';
        } else if (!cell.hasCharacter()) {
            out += '.';
        } else {
            out += line.arena()->text(cell);
        }
    }
    return out;
}

inline std::string cellDump(Terminal& terminal, int row) {
    return cellDump(terminal.buffer().screenLine(row));
}

// Screen rows as trimmed text.
inline std::vector<std::string> screenText(Terminal& terminal) {
    std::vector<std::string> out;
    for (int row = 0; row < terminal.rows(); ++row) {
        out.push_back(terminal.buffer().screenLine(row).translateToString(true));
    }
    return out;
}

// Everything a print run can change, for comparing two terminals.
inline std::string stateDump(Terminal& terminal) {
    static const char marks[] = {' ', '~', '>'};
    Buffer& buffer = terminal.buffer();
    std::string out = "cursor " + std::to_string(buffer.x()) + "," + std::to_string(buffer.y()) +
                      (buffer.pendingWrap() ? " pending" : "") + " base " +
                      std::to_string(buffer.yBase()) + "\n";
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        out += marks[int(line.wrapCause())];
        out += line.isMaterialized() ? cellDump(line) : std::string();
        out += '\n';
    }
    return out;
}

} // namespace orvik::testing
