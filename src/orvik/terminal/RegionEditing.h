#pragma once
// Line-level editing inside the scroll region, the engine of IL, DL, SU and SD: whole lines
// move inside the ring (no cell is copied) unless left/right margins restrict the edit to the
// cells between them. Also the selective erase of a span, which keeps protected cells.
//
// Rows are screen rows of the buffer. Touched only under the terminal lock.

#include "orvik/buffer/BidiPresentationState.h"
#include "orvik/buffer/Buffer.h"
#include "orvik/cells/PackedCell.h"

namespace orvik {

enum class VerticalDirection : bool { up, down };

// What vacated rows become.
struct RowFill {
    PackedCell eraseCell;
    BidiPresentationState bidi;
};

// Moves rows [top, bottom] by `count` rows (at least 1) in `direction`; the rows that move out
// of the range are recycled as blank lines (no wrap, `fill.bidi`) at the other end. A count of
// the range's height or more blanks it. Returns whether any row changed.
bool rotateRows(Buffer& buffer, int top, int bottom, int count, VerticalDirection direction,
                const RowFill& fill);

// As rotateRows, for the cells of columns [left, right] only: the rest of each row stays.
// Wide characters cut by the margins lose both halves.
bool shiftRowSpans(Buffer& buffer, int top, int bottom, int left, int right, int count,
                   VerticalDirection direction, PackedCell eraseCell);

// Fills every run of unprotected cells in [start, end) with `eraseCell`.
void eraseUnprotectedCells(BufferLine& line, int start, int end, PackedCell eraseCell);

} // namespace orvik
