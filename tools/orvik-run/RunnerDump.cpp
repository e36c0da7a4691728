/*
 * Turns a finished snapshot into the text orvik-run prints: a cursor line, plus rows as plain
 * lines or one line per drawn cell. Screen and scrollback are formatted alike; which rows appear
 * depends on the snapshot the caller passes.
 */
#include "RunnerDump.h"

namespace orvik::run {

std::string formatRows(const TerminalContentSnapshot& rows, DumpFormat format) {
    std::string out;
    switch (format) {
    case DumpFormat::none:
        break;
    case DumpFormat::screen:
    case DumpFormat::scrollback:
        for (const SnapshotRow& row : rows.rows) {
            out += row.text();
            out += '\n';
        }
        break;
    case DumpFormat::cells:
        for (size_t r = 0; r < rows.rows.size(); ++r) {
            const std::vector<SnapshotCell>& cells = rows.rows[r].cells;
            for (size_t c = 0; c < cells.size(); ++c) {
                const SnapshotCell& cell = cells[c];
                // Width-0 cells are right halves of wide characters, which are reported once from
                // their left half. Blank cells are skipped, so COL jumps: a wide character at
                // column 3 is followed by a cell at column 5 or later.
                if (cell.width == 0 || cell.isBlank()) {
                    continue;
                }
                // An empty text prints as a space, so each line keeps its five space-separated
                // fields.
                out += std::to_string(r) + ' ' + std::to_string(c) + ' ' +
                       std::to_string(cell.width) + ' ' + cell.attribute.sgrParameters() + ' ' +
                       (cell.text.empty() ? std::string(" ") : cell.text) + '\n';
            }
        }
        break;
    }
    return out;
}

std::string formatCursor(const TerminalContentSnapshot& screen) {
    return "cursor " + std::to_string(screen.cursorRow) + ' ' + std::to_string(screen.cursorCol) +
           '\n';
}

} // namespace orvik::run
