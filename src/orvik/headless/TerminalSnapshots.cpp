/*
 * Copies a live terminal's rows, cursor and modes into snapshot values that own their strings and
 * attributes, so they can be read once the terminal lock is released. makeTerminalContentSnapshot
 * picks the range of rows and calls snapshotRow for each of them. SnapshotRow::text flattens a
 * copied row back into a string.
 */
#include "orvik/headless/TerminalSnapshots.h"

#include <algorithm>

namespace orvik {

std::string SnapshotRow::text() const {
    std::string out;
    size_t kept = 0; // length of `out` up to its last non-blank character
    for (const SnapshotCell& cell : cells) {
        // Right halves of wide characters add nothing to the text.
        if (cell.width == 0) {
            continue;
        }
        // A blank adds a space that survives only if a later cell has text. For example, cells
        // "a", "", "b", " " give "a b".
        if (cell.text.empty() || cell.text == " ") {
            out += ' ';
        } else {
            out += cell.text;
            kept = out.size();
        }
    }
    out.resize(kept);
    return out;
}

namespace {

SnapshotRow snapshotRow(const BufferLine& line, int cols) {
    SnapshotRow row;
    // Every row gets exactly cols cells. An unmaterialized line, or the part of a line past its
    // count, keeps default cells (empty text, width 1), and wrapped stays false.
    row.cells.resize(size_t(cols));
    if (!line.isMaterialized()) {
        return row;
    }
    row.wrapped = line.isWrapped();
    const CellArena& arena = *line.arena();
    const int count = std::min(cols, line.count());
    for (int col = 0; col < count; ++col) {
        const PackedCell cell = line.cell(col);
        SnapshotCell& out = row.cells[size_t(col)];
        out.attribute = arena.attribute(cell);
        // A right half keeps its attribute but gets width 0 and no text.
        if (CellShape::isWideRightHalf(cell)) {
            out.width = 0;
            continue;
        }
        out.width = CellShape::columns(cell);
        out.text = arena.text(cell);
    }
    return row;
}

} // namespace

TerminalContentSnapshot makeTerminalContentSnapshot(Terminal& terminal,
                                                    TerminalContentRegion region,
                                                    Terminal::BufferKind kind) {
    Buffer& buffer =
        kind == Terminal::BufferKind::normal ? terminal.normalBuffer() : terminal.altBuffer();
    // Only the shown buffer has a scroll position and a visible cursor.
    const bool active = &buffer == &terminal.buffer();
    TerminalContentSnapshot snapshot;
    snapshot.buffer = kind;
    snapshot.cols = buffer.cols();
    // The live screen starts at yBase; the view may be scrolled back from it.
    const int screenTop = active ? buffer.yDisp() : buffer.yBase();
    int first = 0;
    // The full range runs from row 0 to the larger of the stored line count and the bottom of the
    // screen.
    int end = std::max(buffer.lineCount(), buffer.yBase() + buffer.rows());
    if (region == TerminalContentRegion::screen) {
        first = screenTop;
        end = screenTop + buffer.rows();
    }
    snapshot.firstRow = first;
    snapshot.rows.reserve(size_t(end - first));
    for (int row = first; row < end; ++row) {
        // Rows past the stored lines come from an empty BufferLine, which snapshotRow turns into a
        // blank row.
        if (row < buffer.lineCount()) {
            snapshot.rows.push_back(snapshotRow(buffer.lines().peek(row), buffer.cols()));
        } else {
            snapshot.rows.push_back(snapshotRow(BufferLine(), buffer.cols()));
        }
    }
    // Counted from the first copied row, so in a scrolled-back view it can fall outside rows. With
    // 24 rows, yBase 100 and y 5, yDisp 90 gives 15 but yDisp 70 gives 35.
    snapshot.cursorRow = buffer.yBase() + buffer.y() - first;
    // x is clamped, so cursorCol stays inside the row even when x reaches cols.
    snapshot.cursorCol = std::min(buffer.x(), buffer.cols() - 1);
    snapshot.cursorVisible = active && !terminal.modes().cursorHidden;
    snapshot.cursorStyle = terminal.cursorStyle();
    return snapshot;
}

TerminalInputStateSnapshot makeTerminalInputStateSnapshot(const Terminal& terminal) {
    const TerminalModes& modes = terminal.modes();
    TerminalInputStateSnapshot snapshot;
    snapshot.alternateScreenActive = terminal.isAltBufferActive();
    snapshot.applicationCursor = modes.applicationCursor;
    snapshot.applicationKeypad = modes.applicationKeypad;
    snapshot.bracketedPasteMode = modes.bracketedPasteMode;
    snapshot.sendFocus = modes.sendFocus;
    snapshot.lineFeedMode = modes.lineFeedMode;
    snapshot.mouseMode = modes.mouseMode;
    snapshot.mouseProtocol = modes.mouseProtocol;
    return snapshot;
}

} // namespace orvik
