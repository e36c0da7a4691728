/*
 * Keeps a copy of what the outer terminal shows (cells, current SGR, cursor and input modes) and
 * turns each snapshot into the escape sequences for the difference. paint first syncs the modes.
 * It then clears and redraws when the shape changed or the copy was dropped, otherwise diffs each
 * row through paintRow, and settles the cursor inside one synchronized update. setOuterSize and
 * invalidate drop the copy, and end works on a copy of the painter, so its own state is kept.
 */
#include "ScreenPainter.h"

#include <algorithm>

namespace orvik::run {

namespace {

// Snapshot coordinates are 0-based and CUP is 1-based: row 0, column 4 gives ESC[1;5H.
void moveTo(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

void privateMode(std::string& out, int mode, bool on) {
    out += "\x1b[?" + std::to_string(mode) + (on ? "h" : "l");
}

// Off has no private mode, so it maps to 0, which paintModes skips.
int mouseModeNumber(MouseMode mode) {
    switch (mode) {
    case MouseMode::off:
        return 0;
    case MouseMode::x10:
        return 9;
    case MouseMode::vt200:
        return 1000;
    case MouseMode::buttonEventTracking:
        return 1002;
    case MouseMode::anyEvent:
        return 1003;
    }
    return 0;
}

// x10 is the encoding used when none of the extended modes is set, so it maps to 0 and no mode is
// sent for it.
int mouseEncodingNumber(MouseProtocolEncoding encoding) {
    switch (encoding) {
    case MouseProtocolEncoding::x10:
        return 0;
    case MouseProtocolEncoding::utf8:
        return 1005;
    case MouseProtocolEncoding::sgr:
        return 1006;
    case MouseProtocolEncoding::urxvt:
        return 1015;
    case MouseProtocolEncoding::sgrPixel:
        return 1016;
    }
    return 0;
}

// After a full clear, _shown is filled with this default cell, so the next row diffs draw every
// cell that differs from it.
const SnapshotCell kBlank{};

} // namespace

// Sizes below 1 become 1. A change drops the copy, so the next paint redraws the whole screen at
// the new size.
void ScreenPainter::setOuterSize(int cols, int rows) {
    if (cols != _outerCols || rows != _outerRows) {
        _outerCols = std::max(cols, 1);
        _outerRows = std::max(rows, 1);
        invalidate();
    }
}

// _modes and the cursor position are kept. The screen copy, the SGR and the cursor's look and
// visibility become unknown, so the next paint clears, redraws and sends them again.
void ScreenPainter::invalidate() {
    _shown.clear();
    _attribute.reset();
    _cursorStyle.reset();
    _cursorVisible.reset();
}

std::string ScreenPainter::begin() {
    return "\x1b[?1049h\x1b[H\x1b[2J";
}

// A copy lets this const method diff the modes against those last sent. Each mode returns to a
// default-constructed snapshot's value, or all are sent when none was sent yet. The SGR, cursor
// shape and visibility are then reset, and the normal screen is restored.
std::string ScreenPainter::end() const {
    std::string out = "\x1b[0m";
    TerminalInputStateSnapshot plain;
    ScreenPainter copy = *this;
    copy.paintModes(out, plain);
    out += "\x1b[0 q\x1b[?25h\x1b[?1049l";
    return out;
}

std::string ScreenPainter::paint(const TerminalContentSnapshot& screen,
                                 const TerminalInputStateSnapshot& input) {
    std::string out;
    paintModes(out, input);

    std::string rows;
    // The shape is the same when the row count matches and, when there are rows, the column count
    // matches too.
    const bool sameShape = _shown.size() == screen.rows.size() &&
                           (_shown.empty() || _shown[0].cells.size() == size_t(screen.cols));
    // A full redraw also sets the remembered SGR to empty, matching the ESC[0m just emitted.
    if (!sameShape || _shown.empty()) {
        rows += "\x1b[0m\x1b[H\x1b[2J";
        _attribute = Attribute::empty;
        _shown.assign(screen.rows.size(), SnapshotRow{});
        for (SnapshotRow& row : _shown) {
            row.cells.assign(size_t(screen.cols), kBlank);
        }
    }
    // Rows below the outer terminal are not drawn, and their copy stays as it is.
    const int limit = std::min(int(screen.rows.size()), _outerRows);
    for (int r = 0; r < limit; ++r) {
        paintRow(rows, r, screen.rows[size_t(r)]);
    }

    // A cursor outside the outer screen counts as hidden.
    const bool cursorVisible = screen.cursorVisible && screen.cursorRow >= 0 &&
                               screen.cursorRow < _outerRows && screen.cursorCol < _outerCols;
    const bool moved =
        cursorVisible && (screen.cursorRow != _cursorRow || screen.cursorCol != _cursorCol);
    // With nothing changed, only the mode bytes (possibly none) are returned, and no
    // synchronized-update pair is sent.
    if (rows.empty() && !moved && _cursorVisible == cursorVisible &&
        _cursorStyle == screen.cursorStyle) {
        return out;
    }
    // The cursor is hidden while rows are drawn, so that it never flickers across the screen;
    // the frame is one synchronized update for terminals that know mode 2026.
    out += "\x1b[?2026h";
    // "!= false" also hides a cursor whose state is unknown after invalidate.
    if (!rows.empty() && _cursorVisible != false) {
        out += "\x1b[?25l";
    }
    out += rows;
    if (_cursorStyle != screen.cursorStyle) {
        // The DECSCUSR parameter is the CursorStyle value plus one, so the enum's order decides
        // the shape that is sent.
        out += "\x1b[" + std::to_string(int(screen.cursorStyle) + 1) + " q";
        _cursorStyle = screen.cursorStyle;
    }
    if (cursorVisible) {
        moveTo(out, screen.cursorRow, screen.cursorCol);
        // The cursor is shown again when it was hidden for the rows above, or when it was not
        // known to be visible.
        if (!rows.empty() || _cursorVisible != true) {
            out += "\x1b[?25h";
        }
    } else if (rows.empty() && _cursorVisible != false) {
        out += "\x1b[?25l";
    }
    _cursorVisible = cursorVisible;
    _cursorRow = screen.cursorRow;
    _cursorCol = screen.cursorCol;
    out += "\x1b[?2026l";
    return out;
}

// Scans from both ends for the first and last changed cells, moves the start left onto a wide
// character's left half, and writes only that span. Example: cells 5 and 9 differ, so it moves to
// column 5 and writes cells 5 to 9.
void ScreenPainter::paintRow(std::string& out, int rowIndex, const SnapshotRow& row) {
    std::vector<SnapshotCell>& shown = _shown[size_t(rowIndex)].cells;
    const std::vector<SnapshotCell>& cells = row.cells;
    const int limit = std::min({int(cells.size()), int(shown.size()), _outerCols});
    int first = 0;
    while (first < limit && cells[size_t(first)] == shown[size_t(first)]) {
        ++first;
    }
    // An unchanged row emits nothing, and its copy already matches.
    if (first == limit) {
        return;
    }
    int last = limit - 1;
    while (last > first && cells[size_t(last)] == shown[size_t(last)]) {
        --last;
    }
    // Never start on the right half of a wide character: redraw the whole character.
    while (first > 0 && (cells[size_t(first)].width == 0 || shown[size_t(first)].width == 0)) {
        --first;
    }
    // lastContent is -1 when the row is all blank, which sends the erase below from column first.
    int lastContent = limit - 1;
    while (lastContent >= 0 && cells[size_t(lastContent)].isBlank()) {
        --lastContent;
    }
    // Written cells stop at the last non-blank one. If cells 2 to 10 changed and content ends at
    // 6, cells 2 to 6 are written and the row is erased from column 7.
    const int drawEnd = std::min(last, lastContent);
    if (first <= drawEnd) {
        moveTo(out, rowIndex, first);
        for (int c = first; c <= drawEnd; ++c) {
            const SnapshotCell& cell = cells[size_t(c)];
            // The outer terminal advances two columns after a wide character, so its right half is
            // not written.
            if (cell.width == 0) {
                continue;
            }
            setAttribute(out, cell.attribute);
            // A wide character whose right half would fall past the outer edge is drawn as a
            // space.
            if (cell.text.empty() || (cell.width == 2 && c + 1 >= limit)) {
                out += ' ';
            } else {
                out += cell.text;
            }
        }
    }
    if (last > lastContent) {
        // The rest of the row is blank: one erase instead of spaces.
        moveTo(out, rowIndex, std::max(first, lastContent + 1));
        // EL fills with the current background, so the SGR is reset first.
        setAttribute(out, Attribute::empty);
        out += "\x1b[K";
    }
    // Only the cells that were compared are recorded. Columns beyond the outer width keep their
    // old copy.
    std::copy(cells.begin(), cells.begin() + limit, shown.begin());
}

// An unknown SGR never equals the attribute, so the first cell after invalidate always sends its
// SGR.
void ScreenPainter::setAttribute(std::string& out, const Attribute& attribute) {
    if (_attribute != attribute) {
        out += attribute.sgrSequence();
        _attribute = attribute;
    }
}

// The first call sends every mode; later calls send only those that changed. For mouse mode and
// encoding, the old mode is turned off before the new one is set: vt200 to anyEvent sends
// ESC[?1000l then ESC[?1003h.
void ScreenPainter::paintModes(std::string& out, const TerminalInputStateSnapshot& input) {
    const TerminalInputStateSnapshot previous = _modes.value_or(TerminalInputStateSnapshot{});
    const bool all = !_modes;
    if (all || previous.applicationCursor != input.applicationCursor) {
        privateMode(out, 1, input.applicationCursor);
    }
    if (all || previous.applicationKeypad != input.applicationKeypad) {
        out += input.applicationKeypad ? "\x1b=" : "\x1b>";
    }
    if (all || previous.bracketedPasteMode != input.bracketedPasteMode) {
        privateMode(out, 2004, input.bracketedPasteMode);
    }
    if (all || previous.sendFocus != input.sendFocus) {
        privateMode(out, 1004, input.sendFocus);
    }
    if (all || previous.mouseMode != input.mouseMode) {
        if (int old = mouseModeNumber(previous.mouseMode); old != 0) {
            privateMode(out, old, false);
        }
        if (int now = mouseModeNumber(input.mouseMode); now != 0) {
            privateMode(out, now, true);
        }
    }
    if (all || previous.mouseProtocol != input.mouseProtocol) {
        if (int old = mouseEncodingNumber(previous.mouseProtocol); old != 0) {
            privateMode(out, old, false);
        }
        if (int now = mouseEncodingNumber(input.mouseProtocol); now != 0) {
            privateMode(out, now, true);
        }
    }
    _modes = input;
}

} // namespace orvik::run
