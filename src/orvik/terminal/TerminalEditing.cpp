// Editing at the cursor: inserting, deleting and erasing characters and lines, scrolling the
// region up and down, erasing in the display and the line, and repeating the last character.
// Whole lines move inside the ring unless left/right margins restrict an edit to the cells
// between them.
#include "orvik/terminal/Terminal.h"

#include "orvik/terminal/RegionEditing.h"

#include <algorithm>
#include <cstdint>

namespace orvik {

namespace {

// n: the first parameter, or 1 when it is absent or below 1.
int countOf(CsiParameters parameters) {
    return std::max(parameters.size() > 0 ? parameters[0] : 0, 1);
}

} // namespace

// Margin mode must be on for the cursor to count as outside. For example, with margins 10..20 and
// x = 5 the check is true, while with margin mode off any column passes.
bool Terminal::cursorOutsideMargins() const {
    const Buffer& buffer = *_buffer;
    return _modes.marginMode &&
           (buffer.x() < buffer.marginLeft() || buffer.x() > buffer.marginRight());
}

// Looks only at the absolute ring line just below the cursor row (yBase + y + 1). The lineCount
// bound keeps the cursor's last ring line from reaching past the ring.
void Terminal::softenNextLineWrap() {
    Buffer& buffer = *_buffer;
    const int next = buffer.yBase() + buffer.y() + 1;
    if (next < buffer.lineCount() &&
        buffer.lines().peek(next).wrapCause() == WrapCause::screenEdge) {
        // The text no longer runs unchanged over the edge: reflow must not join it blindly.
        buffer.line(next).setWrapCause(WrapCause::soft);
        // `next` is an absolute ring index, but updateRange takes screen rows, so the row is y +
        // 1.
        updateRange(buffer.y() + 1);
    }
}

void Terminal::cmdInsertChars(CsiParameters parameters) {
    // The margin check comes before the pending wrap is cleared, so an ICH rejected here leaves
    // the pending wrap in place. DCH below clears it even when it then rejects.
    if (cursorOutsideMargins()) {
        return;
    }
    Buffer& buffer = *_buffer;
    buffer.setPendingWrap(false);
    softenNextLineWrap();
    // The shift is bounded by `right`: the right margin in margin mode, else the last column.
    // Cells pushed past it are not kept in the row.
    const int right = _modes.marginMode ? buffer.marginRight() : _cols - 1;
    buffer.cursorLine().insertCells(buffer.x(), countOf(parameters), right, _currentEraseBlankCell);
    updateRange(buffer.y());
}

void Terminal::cmdDeleteChars(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    buffer.setPendingWrap(false);
    if (cursorOutsideMargins()) {
        return;
    }
    int count = countOf(parameters);
    if (_modes.marginMode) {
        // In margin mode the count is clamped to the cells from the cursor to the right margin.
        // For example, x = 15, marginRight = 20 and CSI 10 P give min(10, 6) = 6. Without margin
        // mode no clamp is applied here.
        count = std::min(count, buffer.marginRight() - buffer.x() + 1);
    }
    softenNextLineWrap();
    const int right = _modes.marginMode ? buffer.marginRight() : _cols - 1;
    buffer.cursorLine().deleteCells(buffer.x(), count, right, _currentEraseBlankCell);
    updateRange(buffer.y());
}

void Terminal::cmdEraseChars(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    buffer.setPendingWrap(false);
    softenNextLineWrap();
    const int x = buffer.x();
    // The count is capped at the width. For example, CSI 500 X on 80 columns erases at most 80
    // cells from x. The erase ignores margins and the scroll region.
    const int count = std::min(countOf(parameters), _cols);
    BufferLine& line = buffer.cursorLine();
    // Under ISO protection only unprotected cells are blanked, and images on the line are left
    // alone. Otherwise the line's images are dropped first, and a true result lowers the ring's
    // tally of lines with images by one.
    if (_modes.characterProtectionMode == CharacterProtectionMode::iso) {
        eraseUnprotectedCells(line, x, x + count, _currentEraseBlankCell);
    } else {
        if (line.clearImages()) {
            buffer.lines().adjustLinesWithImages(-1);
        }
        line.fill(_currentEraseBlankCell, x, count);
    }
    updateRange(buffer.y());
}

void Terminal::cmdInsertLines(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    const int y = buffer.y();
    const int top = buffer.scrollTop();
    const int bottom = buffer.scrollBottom();
    // IL outside the scroll region is ignored. The count is capped at the rows from the cursor to
    // the bottom: y = 20, bottom = 23 and CSI 10 L give 4.
    if (y < top || y > bottom) {
        return;
    }
    buffer.setPendingWrap(false);
    const int count = std::min(countOf(parameters), bottom - y + 1);
    // Without margin mode whole rows rotate inside y..bottom. With margin mode only the cells
    // between the left and right margins move, and the whole region is redrawn.
    if (!_modes.marginMode) {
        rotateRows(buffer, y, bottom, count, VerticalDirection::down,
                   {_currentEraseBlankCell, _bidiState});
        refresh(y, bottom);
        return;
    }
    if (cursorOutsideMargins()) {
        return;
    }
    shiftRowSpans(buffer, y, bottom, buffer.marginLeft(), buffer.marginRight(), count,
                  VerticalDirection::down, _currentEraseBlankCell);
    refresh(top, bottom);
}

void Terminal::cmdDeleteLines(CsiParameters parameters) {
    // The cursor is restricted before its row is read, so the region test below sees the
    // restricted position.
    restrictCursor();
    Buffer& buffer = *_buffer;
    const int y = buffer.y();
    const int top = buffer.scrollTop();
    const int bottom = buffer.scrollBottom();
    if (y < top || y > bottom) {
        return;
    }
    // More lines than the region holds delete all of them.
    const int count = std::min(countOf(parameters), _rows + 1);
    if (!_modes.marginMode) {
        rotateRows(buffer, y, bottom, count, VerticalDirection::up,
                   {_currentEraseBlankCell, _bidiState});
        refresh(y, bottom);
        return;
    }
    if (cursorOutsideMargins()) {
        return;
    }
    shiftRowSpans(buffer, y, bottom, buffer.marginLeft(), buffer.marginRight(), count,
                  VerticalDirection::up, _currentEraseBlankCell);
    refresh(top, bottom);
}

void Terminal::cmdScrollUp(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // The count is capped at twice the height. The span shift is taken only when margin mode is on
    // and the margins are narrower than the full width. SD below takes it whenever margin mode is
    // on.
    const int count = std::min(countOf(parameters), 2 * _rows);
    const int top = buffer.scrollTop();
    const int bottom = buffer.scrollBottom();
    if (_modes.marginMode && (buffer.marginLeft() > 0 || buffer.marginRight() < _cols - 1)) {
        shiftRowSpans(buffer, top, bottom, buffer.marginLeft(), buffer.marginRight(), count,
                      VerticalDirection::up, _currentEraseBlankCell);
        refresh(top, bottom);
        return;
    }
    // Each scroll() pushes one top line into the scrollback with no wrap cause. The loop runs
    // min(count, bottom + 1) times, so 24 rows and CSI 50 S make 24 scrolls. No refresh follows in
    // this branch.
    if (buffer.hasScrollback() && top == 0) {
        // Like line feeds on the bottom margin: the top lines go into the scrollback.
        for (int i = std::min(count, bottom + 1); i > 0; --i) {
            scroll(WrapCause::none);
        }
        return;
    }
    rotateRows(buffer, top, bottom, count, VerticalDirection::up,
               {_currentEraseBlankCell, _bidiState});
    refresh(top, bottom);
}

void Terminal::cmdScrollDown(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // The count is capped at the height. Unlike SU, margin mode always uses the span shift, even
    // when the margins cover every column.
    const int count = std::min(countOf(parameters), _rows);
    const int top = buffer.scrollTop();
    const int bottom = buffer.scrollBottom();
    if (_modes.marginMode) {
        shiftRowSpans(buffer, top, bottom, buffer.marginLeft(), buffer.marginRight(), count,
                      VerticalDirection::down, _currentEraseBlankCell);
    } else {
        rotateRows(buffer, top, bottom, count, VerticalDirection::down,
                   {_currentEraseBlankCell, _bidiState});
    }
    refresh(top, bottom);
}

// Blanks [start, end) of screen row `row` after dropping its images. clearWrap also drops the
// row's own wrapped flag. When the span reaches the right edge, a screenEdge wrap on the following
// ring line becomes soft, as softenNextLineWrap does for the cursor row.
void Terminal::eraseInLineSpan(int row, int start, int end, bool clearWrap) {
    Buffer& buffer = *_buffer;
    BufferLine& line = buffer.screenLine(row);
    if (line.clearImages()) {
        buffer.lines().adjustLinesWithImages(-1);
    }
    line.fill(_currentEraseBlankCell, start, end - start);
    if (clearWrap) {
        line.setWrapped(false);
    }
    if (end >= _cols) {
        const int next = buffer.yBase() + row + 1;
        if (next < buffer.lineCount() &&
            buffer.lines().peek(next).wrapCause() == WrapCause::screenEdge) {
            buffer.line(next).setWrapCause(WrapCause::soft);
            updateRange(row + 1);
        }
    }
    updateRange(row);
}

// Recycles each row in first..last as a blank line with no wrap cause and the current bidi state.
// Each row that held images lowers the tally. An empty range such as (0, -1) changes and refreshes
// nothing.
void Terminal::resetRowsToBlank(int first, int last) {
    Buffer& buffer = *_buffer;
    for (int row = first; row <= last; ++row) {
        if (buffer.screenLine(row).recycle(_currentEraseBlankCell, WrapCause::none, _bidiState)) {
            buffer.lines().adjustLinesWithImages(-1);
        }
    }
    if (first <= last) {
        refresh(first, last);
    }
}

void Terminal::cmdEraseInDisplay(CsiParameters parameters, std::string_view collect) {
    Buffer& buffer = *_buffer;
    buffer.setPendingWrap(false);
    const int mode = parameters.size() > 0 ? parameters[0] : 0;
    const int x = buffer.x();
    const int y = buffer.y();
    // Selective erase applies to modes 0 to 2 when the sequence is DECSED ("?") or ISO protection
    // is on. Mode 3 always takes the plain path.
    const bool selective = mode <= 2 && (collect == "?" || _modes.characterProtectionMode ==
                                                               CharacterProtectionMode::iso);
    if (selective) {
        auto erase = [&](int row, int start, int end) {
            eraseUnprotectedCells(buffer.screenLine(row), start, end, _currentEraseBlankCell);
        };
        switch (mode) {
        case 0:
            // Mode 0 erases from the cursor column to the end of its row, then every row below.
            erase(y, x, _cols);
            for (int row = y + 1; row < _rows; ++row) {
                erase(row, 0, _cols);
            }
            refresh(y, _rows - 1);
            break;
        case 1:
            for (int row = 0; row < y; ++row) {
                erase(row, 0, _cols);
            }
            // Mode 1 erases every row above and the cursor row up to and including column x, hence
            // x + 1.
            erase(y, 0, x + 1);
            refresh(0, y);
            break;
        case 2:
            for (int row = 0; row < _rows; ++row) {
                erase(row, 0, _cols);
            }
            refresh(0, _rows - 1);
            break;
        }
        return;
    }
    switch (mode) {
    case 0:
        // The row's wrapped flag is dropped only when x == 0, since only then is the whole row
        // blanked.
        eraseInLineSpan(y, x, _cols, x == 0);
        resetRowsToBlank(y + 1, _rows - 1);
        break;
    case 1:
        eraseInLineSpan(y, 0, x + 1, true);
        // When the cursor sits on the last column the whole row is blanked, so the row below no
        // longer continues it and loses its wrapped flag. This happens only when such a row
        // exists.
        if (x == _cols - 1 && y + 1 < _rows) {
            buffer.screenLine(y + 1).setWrapped(false);
            updateRange(y + 1);
        }
        // With y == 0 the range is empty and no rows above are reset.
        resetRowsToBlank(0, y - 1);
        break;
    case 2:
        resetRowsToBlank(0, _rows - 1);
        break;
    case 3:
        // Only the scrollback goes; the screen does not move.
        buffer.clearScrollback();
        _styleReclamationRetryBytes = 0;
        updateFullScreen();
        break;
    // Other modes change nothing except the pending wrap cleared above.
    default:
        break;
    }
}

void Terminal::cmdEraseInLine(CsiParameters parameters, std::string_view collect) {
    Buffer& buffer = *_buffer;
    buffer.setPendingWrap(false);
    const int mode = parameters.size() > 0 ? parameters[0] : 0;
    const int x = buffer.x();
    const int y = buffer.y();
    int start = 0;
    int end = 0;
    // Mode 0 covers x.._cols, mode 1 covers 0..x inclusive, and mode 2 covers the whole row. Any
    // other mode returns after the pending wrap is already cleared.
    switch (mode) {
    case 0:
        start = x;
        end = _cols;
        break;
    case 1:
        end = x + 1;
        break;
    case 2:
        end = _cols;
        break;
    default:
        return;
    }
    // The selective path blanks only unprotected cells. It neither drops images nor softens the
    // next line's wrap, as the plain path does.
    if (collect == "?" || _modes.characterProtectionMode == CharacterProtectionMode::iso) {
        eraseUnprotectedCells(buffer.cursorLine(), start, end, _currentEraseBlankCell);
        updateRange(y);
        return;
    }
    // EL never clears the row's own wrapped flag, unlike ED.
    eraseInLineSpan(y, start, end, false);
}

void Terminal::cmdRepeatPrecedingCharacter(CsiParameters parameters) {
    Buffer& buffer = *_buffer;
    // The cap is computed in 64 bits, so the product cannot overflow int. For example, 80×24 gives
    // at most 3840 repeats.
    const int64_t count = std::min<int64_t>(countOf(parameters), int64_t(2) * _cols * _rows);
    // Column 0 without a pending wrap has nothing to its left: the empty cell repeats.
    PackedCell source;
    if (buffer.pendingWrap() || buffer.x() > 0) {
        const BufferLine& line = buffer.cursorLine();
        // With a pending wrap the last written cell is at x itself, otherwise it is at x - 1.
        // Either is clamped to the line's last cell.
        int col = std::min(buffer.pendingWrap() ? buffer.x() : buffer.x() - 1, line.count() - 1);
        // The right half of a wide character repeats the whole character.
        while (col > 0 && line.cell(col).width() == 0) {
            --col;
        }
        source = line.cell(col);
        // A continuation cell left at column 0 has no lead cell, so nothing is repeated.
        if (source.width() == 0) {
            return;
        }
    }
    // insertCharacter can wrap onto later rows, so the refresh spans from the starting row to the
    // row where the cursor ends.
    const int startRow = buffer.y();
    for (int64_t i = 0; i < count; ++i) {
        buffer.insertCharacter(source);
    }
    refresh(std::min(startRow, buffer.y()), std::max(startRow, buffer.y()));
    _cursorStartsNewGrapheme = false;
}

} // namespace orvik
