// Scrolling the region: up (a line feed on the bottom margin), down (a reverse index on the
// top margin), whole lines or only the cells between the left and right margins.
#include "orvik/buffer/Buffer.h"

#include <algorithm>

namespace orvik {

ScrollOutcome Buffer::scrollUp(const ScrollUpRequest& request) {
    if (request.mayRecycle && !request.userScrolling &&
        scrollUpRecyclingOldest(request.wrapCause, request.eraseCell, request.bidi)) [[likely]] {
        return ScrollOutcome::recycled;
    }
    ensureScreenFilled();
    const int top = _scrollTop;
    const int bottom = _scrollBottom;
    if (_yBase + bottom >= _lines.count()) {
        return ScrollOutcome::skipped;
    }
    if (modes.marginMode && (_marginLeft > 0 || _marginRight < _cols - 1)) {
        scrollColumnsUp(top, bottom, request.eraseCell);
        return ScrollOutcome::columnsMoved;
    }
    // A wrapped continuation keeps the direction of the paragraph it continues.
    BidiPresentationState bidi = request.wrapCause != WrapCause::none
                                     ? _lines.peek(_yBase + bottom).bidiState()
                                     : request.bidi;
    const bool fullScreen = top == 0 && bottom == _rows - 1;
    if (fullScreen && !modes.marginMode && hasScrollback() && _lines.isFull() &&
        _yBase + _rows == _lines.count() && request.mayRecycle && !request.userScrolling) {
        _lines.recycleOldestAsNewest(request.eraseCell, request.wrapCause, bidi);
        ++_linesTop;
        _yDisp = _yBase;
        return ScrollOutcome::recycled;
    }
    if (top == 0 && hasScrollback()) {
        const int after = _yBase + bottom + 1;
        if (_lines.isFull()) {
            // Reuse the oldest line: it becomes the newest, then moves up under the region.
            _lines.recycleOldestAsNewest(request.eraseCell, request.wrapCause, bidi);
            ++_linesTop;
            _lines.moveLine(_lines.count() - 1, after - 1);
            if (request.userScrolling) {
                _yDisp = std::max(_yDisp - 1, 0);
            } else {
                _yDisp = _yBase;
            }
            return ScrollOutcome::droppedOldest;
        }
        std::vector<BufferLine> fresh;
        fresh.emplace_back(_arena, _cols, request.eraseCell, request.wrapCause, bidi);
        _lines.splice(after, 0, std::move(fresh));
        ++_yBase;
        if (!request.userScrolling) {
            ++_yDisp;
        }
        return ScrollOutcome::appended;
    }
    _lines.shiftUpAndRecycleLines(_yBase + top, _yBase + bottom, request.eraseCell,
                                  request.wrapCause, bidi);
    return ScrollOutcome::rotated;
}

void Buffer::scrollColumnsUp(int top, int bottom, PackedCell eraseCell) {
    const int left = _marginLeft;
    const int width = _marginRight - _marginLeft + 1;
    for (int row = top; row < bottom; ++row) {
        const BufferLine& below = _lines[_yBase + row + 1];
        _lines[_yBase + row].copyFrom(below, left, left, width);
    }
    _lines[_yBase + bottom].fill(eraseCell, left, width);
}

bool Buffer::scrollDown(PackedCell eraseCell, BidiPresentationState bidi) {
    ensureScreenFilled();
    const int top = _scrollTop;
    const int bottom = _scrollBottom;
    if (_yBase + bottom >= _lines.count()) {
        return false;
    }
    if (modes.marginMode && (_marginLeft > 0 || _marginRight < _cols - 1)) {
        const int left = _marginLeft;
        const int width = _marginRight - _marginLeft + 1;
        for (int row = bottom; row > top; --row) {
            const BufferLine& above = _lines[_yBase + row - 1];
            _lines[_yBase + row].copyFrom(above, left, left, width);
        }
        _lines[_yBase + top].fill(eraseCell, left, width);
        return true;
    }
    // The bottom line leaves the region and comes back, cleared, as its top line.
    _lines.moveLine(_yBase + bottom, _yBase + top);
    if (_lines[_yBase + top].recycle(eraseCell, WrapCause::none, bidi)) {
        _lines.adjustLinesWithImages(-1);
    }
    return true;
}

} // namespace orvik
