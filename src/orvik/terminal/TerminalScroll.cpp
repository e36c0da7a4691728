// Line feeds, index and reverse index, scrolling the region up and down, column scrolling and
// the coalesced scroll notification.
#include "orvik/terminal/Terminal.h"

#include <algorithm>
#include <string>

namespace orvik {

// Pending UTF-8 bytes are flushed first, so they land on the line the cursor is leaving.
void Terminal::cmdLineFeedBasic() noexcept {
    flushPendingUtf8();
    lineFeed(true);
}

void Terminal::carriageReturnLineFeed() noexcept {
    flushPendingUtf8();
    cmdCarriageReturn();
    lineFeed(true);
}

// At the scroll bottom the region scrolls unless margin mode is on and the cursor lies outside the
// left and right margins; below the region, the cursor moves down unless it is already on the last
// row.
void Terminal::lineFeed(bool clearWrapAndBidi) {
    Buffer& buffer = *_buffer;
    const int y = buffer.y();
    if (y == buffer.scrollBottom()) {
        const bool outsideMargins = _modes.marginMode && (buffer.x() < buffer.marginLeft() ||
                                                          buffer.x() > buffer.marginRight());
        if (!outsideMargins) {
            scroll(WrapCause::none);
        }
    } else if (y < _rows - 1) {
        buffer.setY(y + 1);
        // The newly entered line loses its wrapped flag and takes the current bidi state.
        if (clearWrapAndBidi) {
            BufferLine& line = buffer.cursorLine();
            line.setWrapped(false);
            line.setBidiState(_bidiState);
        }
        updateRange(y);
        updateRange(y + 1);
    }
    // Pending wrap is cleared in every case, even when nothing moved.
    buffer.setPendingWrap(false);
    // In line feed mode the cursor also returns to column 0, or to the left margin when origin and
    // margin modes are both on.
    if (_modes.lineFeedMode) {
        buffer.setX(_modes.originMode && _modes.marginMode ? buffer.marginLeft() : 0);
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::cmdIndex() {
    restrictCursor();
    Buffer& buffer = *_buffer;
    const int y = buffer.y();
    // Unlike lineFeed, index leaves wrap flags, bidi state, pending wrap and the column alone, and
    // marks only the new row.
    if (y == buffer.scrollBottom()) {
        const bool betweenMargins = !_modes.marginMode || (buffer.x() >= buffer.marginLeft() &&
                                                           buffer.x() <= buffer.marginRight());
        if (betweenMargins) {
            scroll(WrapCause::none);
        }
    } else if (y < _rows - 1) {
        buffer.setY(y + 1);
        updateRange(y + 1);
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::reverseIndex() {
    restrictCursor();
    Buffer& buffer = *_buffer;
    const int y = buffer.y();
    // The mirror of index: away from the scroll top the cursor moves up unless on row 0; at the
    // top the region scrolls down when the cursor is between the margins.
    if (y != buffer.scrollTop()) {
        if (y > 0) {
            buffer.setY(y - 1);
            updateRange(y - 1);
        }
    } else {
        const bool betweenMargins = !_modes.marginMode || (buffer.x() >= buffer.marginLeft() &&
                                                           buffer.x() <= buffer.marginRight());
        if (betweenMargins) {
            scrollDown();
        }
    }
    _cursorStartsNewGrapheme = true;
}

void Terminal::scrollUpForWrap(Buffer& buffer, WrapCause cause) {
    // Only the active buffer goes through scroll, with its redraw and notifications; another
    // buffer is scrolled directly with nothing redrawn.
    if (&buffer == _buffer) {
        scroll(cause);
    } else {
        buffer.scrollUp({cause, _currentEraseBlankCell, _bidiState, true, false});
    }
}

void Terminal::scroll(WrapCause wrapCause) {
    Buffer& buffer = *_buffer;
    // The fast path is tried only with no active selections and no user scrolling, and falls
    // through to the general case if scrollUpRecyclingOldest declines.
    if (_activeSelectionCount == 0 && !_userScrolling &&
        buffer.scrollUpRecyclingOldest(wrapCause, _currentEraseBlankCell, _bidiState)) [[likely]] {
        // The region is the whole screen: the rows of the general case below, 0 to the
        // bottom, with only the new bottom row changed in place.
        const int bottom = buffer.scrollBottom();
        // Widens the pending refresh to start at row 0 rather than marking every row.
        _refreshStart = std::min(_refreshStart, 0);
        updateRange(bottom);
        notifyScrolled();
        return;
    }
    ScrollUpRequest request;
    request.wrapCause = wrapCause;
    request.eraseCell = _currentEraseBlankCell;
    request.bidi = _bidiState;
    // Recycling old lines is allowed only while nothing is selected.
    request.mayRecycle = _activeSelectionCount == 0;
    request.userScrolling = _userScrolling;
    const int top = buffer.scrollTop();
    const int bottom = buffer.scrollBottom();
    switch (buffer.scrollUp(request)) {
    case ScrollOutcome::recycled:
    case ScrollOutcome::appended:
    case ScrollOutcome::droppedOldest:
        // Rows above the new bottom line show what was below them: a scroll, not a change.
        if (bottom > top) {
            updateRange(top, true);
            updateRange(bottom - 1, true);
        }
        updateRange(bottom);
        notifyScrolled();
        break;
    case ScrollOutcome::rotated:
    case ScrollOutcome::columnsMoved:
        // These outcomes redraw the whole region and send no scroll notification.
        refresh(top, bottom);
        break;
    case ScrollOutcome::skipped:
        // A skipped scroll redraws nothing; the bad row is only logged.
        logInfo("scroll: bottomRow " + std::to_string(buffer.yBase() + bottom) +
                " is beyond the buffer's " + std::to_string(buffer.lineCount()) + " lines");
        break;
    }
}

void Terminal::scrollDown() {
    Buffer& buffer = *_buffer;
    // On failure nothing is refreshed and the out-of-range start is logged.
    if (!buffer.scrollDown(_currentEraseBlankCell, _bidiState)) {
        logInfo("reverseIndex: start index " + std::to_string(buffer.yBase() + buffer.scrollTop()) +
                " is beyond the buffer's " + std::to_string(buffer.lineCount()) + " lines");
        return;
    }
    refresh(buffer.scrollTop(), buffer.scrollBottom());
}

void Terminal::columnScroll(int count, bool toLeft, int at) {
    Buffer& buffer = *_buffer;
    // The column bounds are the margins in margin mode and the full width otherwise.
    const int left = _modes.marginMode ? buffer.marginLeft() : 0;
    const int right = _modes.marginMode ? buffer.marginRight() : _cols - 1;
    const int x = buffer.x();
    const int y = buffer.y();
    // Nothing happens unless the cursor is within the region's rows and columns and at is within
    // the columns.
    if (y < buffer.scrollTop() || y > buffer.scrollBottom() || x < left || x > right || at < left ||
        at > right) {
        return;
    }
    // The count is clamped to 1 through right-at+1: at 70 with right 79 turns 50 into 10, and 0
    // becomes 1.
    count = std::min(std::max(count, 1), right - at + 1);
    // Every row of the scroll region shifts, not just the cursor's row.
    for (int row = buffer.scrollTop(); row <= buffer.scrollBottom(); ++row) {
        BufferLine& line = buffer.screenLine(row);
        if (toLeft) {
            line.deleteCells(at, count, right, _currentEraseBlankCell);
        } else {
            line.insertCells(at, count, right, _currentEraseBlankCell);
        }
    }
    refresh(buffer.scrollTop(), buffer.scrollBottom());
}

void Terminal::tellScrollObserver() {
    if (_scrollObserver) {
        // The observer gets the buffer's yDisp value.
        _scrollObserver(_buffer->yDisp());
    }
}

} // namespace orvik
