/*
 * Finds which screen rows show a different line, or a line with a new generation, since the last
 * call to record(). record() stores an identity and generation pair for each screen row, together
 * with yBase and linesTop. changedScreenRows compares each row with the row at the same screen
 * position, while changedBufferRows first offsets by how far the buffer's top moved. Both return a
 * single span from the first to the last differing row, so unchanged rows between them are
 * included.
 */
#include "orvik/buffer/LineChangeTracker.h"

#include "orvik/buffer/Buffer.h"

namespace orvik {

// A row outside the buffer gives nullopt, which compares equal only to another out-of-range row.
std::optional<LineChangeTracker::Row> LineChangeTracker::rowAt(const Buffer& buffer,
                                                               int absoluteRow) {
    if (absoluteRow < 0 || absoluteRow >= buffer.lineCount()) {
        return std::nullopt;
    }
    const BufferLine& line = buffer.lines().peek(absoluteRow);
    return Row{line.renderIdentity(), line.generation()};
}

void LineChangeTracker::record(const Buffer& buffer, int rows) {
    // A negative row count records nothing.
    _rows.resize(size_t(std::max(rows, 0)));
    for (int row = 0; row < rows; ++row) {
        _rows[size_t(row)] = rowAt(buffer, buffer.yBase() + row);
    }
    _yBase = buffer.yBase();
    _linesTop = buffer.linesTop();
    _recorded = true;
}

namespace {

// Rows are visited in ascending order, so extending the range only needs a new endY.
std::optional<RowRange> widen(std::optional<RowRange> range, int row) {
    if (!range) {
        return RowRange{row, row};
    }
    range->endY = row;
    return range;
}

} // namespace

std::optional<RowRange> LineChangeTracker::changedScreenRows(const Buffer& buffer, int rows) const {
    if (rows <= 0) {
        return std::nullopt;
    }
    // A missing snapshot, or a snapshot taken at another height, cannot be compared, so every row
    // is reported.
    if (!_recorded || size_t(rows) != _rows.size()) {
        return RowRange{0, rows - 1};
    }
    std::optional<RowRange> changed;
    for (int row = 0; row < rows; ++row) {
        if (rowAt(buffer, buffer.yBase() + row) != _rows[size_t(row)]) {
            changed = widen(changed, row);
        }
    }
    return changed;
}

std::optional<RowRange> LineChangeTracker::changedBufferRows(const Buffer& buffer, int rows) const {
    if (rows <= 0) {
        return std::nullopt;
    }
    if (!_recorded || size_t(rows) != _rows.size()) {
        return RowRange{0, rows - 1};
    }
    // linesTop + an absolute row names a line across trims from the top.
    const int64_t recordedTop = _linesTop + _yBase;
    const int64_t nowTop = buffer.linesTop() + buffer.yBase();
    std::optional<RowRange> changed;
    for (int row = 0; row < rows; ++row) {
        const int64_t recordedRow = nowTop + row - recordedTop;
        // Rows whose counterpart lies outside the recorded rows, such as newly scrolled-in rows,
        // count as changed.
        const bool same = recordedRow >= 0 && recordedRow < int64_t(_rows.size()) &&
                          rowAt(buffer, buffer.yBase() + row) == _rows[size_t(recordedRow)];
        if (!same) {
            changed = widen(changed, row);
        }
    }
    return changed;
}

} // namespace orvik
