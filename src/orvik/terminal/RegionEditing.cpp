/*
 * Edits rows of a buffer's screen either by moving line objects inside its circular line list
 * (rotateRows) or by copying and filling column spans (shiftRowSpans), and erases the unprotected
 * runs of one line. Both row editors check their range through validRows first, which also makes
 * the ring hold every screen row, and then map screen rows to ring indexes by adding yBase.
 */
#include "orvik/terminal/RegionEditing.h"

#include <algorithm>

namespace orvik {

namespace {

bool validRows(Buffer& buffer, int top, int bottom) {
    if (top < 0 || bottom < top || bottom >= buffer.rows()) {
        return false;
    }
    // Makes sure the ring holds every screen row.
    buffer.screenLine(bottom);
    // Even after that step, the range is refused if the ring still ends above the bottom row.
    return buffer.yBase() + bottom < buffer.lineCount();
}

} // namespace

bool rotateRows(Buffer& buffer, int top, int bottom, int count, VerticalDirection direction,
                const RowFill& fill) {
    if (count < 1 || !validRows(buffer, top, bottom)) {
        return false;
    }
    CircularBufferLineList& lines = buffer.lines();
    const int base = buffer.yBase();
    // Example: rows 2-9 rotated up by 3 move the line at row 2 to row 9 three times, and then rows
    // 7-9 are recycled as blanks.
    count = std::min(count, bottom - top + 1);
    const bool up = direction == VerticalDirection::up;
    // When count covers the whole range, no line moves and every row is simply recycled.
    if (count < bottom - top + 1) {
        // One line at a time round the range: count is at most the region's height, and each
        // move shifts line objects, never cells.
        for (int i = 0; i < count; ++i) {
            if (up) {
                lines.moveLine(base + top, base + bottom);
            } else {
                lines.moveLine(base + bottom, base + top);
            }
        }
    }
    const int firstBlank = up ? bottom - count + 1 : top;
    for (int row = firstBlank; row < firstBlank + count; ++row) {
        // Each recycle that reports true lowers the list's count of lines with images by one.
        if (lines[base + row].recycle(fill.eraseCell, WrapCause::none, fill.bidi)) {
            lines.adjustLinesWithImages(-1);
        }
    }
    return true;
}

bool shiftRowSpans(Buffer& buffer, int top, int bottom, int left, int right, int count,
                   VerticalDirection direction, PackedCell eraseCell) {
    if (count < 1 || left < 0 || right < left || right >= buffer.cols() ||
        !validRows(buffer, top, bottom)) {
        return false;
    }
    CircularBufferLineList& lines = buffer.lines();
    const int base = buffer.yBase();
    const int width = right - left + 1;
    count = std::min(count, bottom - top + 1);
    if (direction == VerticalDirection::up) {
        // Rows are copied from the top down, so each source row is read before it is overwritten;
        // the down branch runs from the bottom up for the same reason.
        for (int row = top; row + count <= bottom; ++row) {
            // copyFrom clears wide characters cut at either end, in the copy and the target.
            lines[base + row].copyFrom(lines[base + row + count], left, left, width);
        }
        for (int row = bottom - count + 1; row <= bottom; ++row) {
            lines[base + row].fill(eraseCell, left, width);
        }
    } else {
        for (int row = bottom; row - count >= top; --row) {
            lines[base + row].copyFrom(lines[base + row - count], left, left, width);
        }
        for (int row = top; row < top + count; ++row) {
            lines[base + row].fill(eraseCell, left, width);
        }
    }
    return true;
}

// Both ends are clamped to the line's cells. Protected cells split the span into separate fill
// calls, so fill never touches a protected cell.
void eraseUnprotectedCells(BufferLine& line, int start, int end, PackedCell eraseCell) {
    start = std::max(start, 0);
    end = std::min(end, line.count());
    int col = start;
    while (col < end) {
        if (line.cell(col).isProtected()) {
            ++col;
            continue;
        }
        int runEnd = col + 1;
        while (runEnd < end && !line.cell(runEnd).isProtected()) {
            ++runEnd;
        }
        line.fill(eraseCell, col, runEnd - col);
        col = runEnd;
    }
}

} // namespace orvik
