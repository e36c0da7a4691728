#pragma once
// Which screen rows changed since a renderer last drew: each row is remembered as its line's
// identity and generation (two words), and compared again on the next frame.
//
// Used under the terminal lock.

#include <cstdint>
#include <optional>
#include <vector>

namespace orvik {

class Buffer;

// First and last row, inclusive.
struct RowRange {
    int startY = 0;
    int endY = 0;
    bool operator==(const RowRange&) const = default;
};

class LineChangeTracker {
public:
    struct Row {
        uint64_t identity = 0;
        uint32_t generation = 0;
        bool operator==(const Row&) const = default;
    };

    // Remembers the lines of screen rows 0..rows-1.
    void record(const Buffer& buffer, int rows);
    // Screen rows whose line is another line or changed since the record; all rows when
    // nothing was recorded or the row count differs.
    std::optional<RowRange> changedScreenRows(const Buffer& buffer, int rows) const;
    // The same, matching lines by their place in the buffer rather than on the screen: rows
    // that only moved by scrolling are not reported.
    std::optional<RowRange> changedBufferRows(const Buffer& buffer, int rows) const;

    void reset() { _recorded = false; }

private:
    static std::optional<Row> rowAt(const Buffer& buffer, int absoluteRow);

    std::vector<std::optional<Row>> _rows;
    int _yBase = 0;
    int64_t _linesTop = 0;
    bool _recorded = false;
};

} // namespace orvik
