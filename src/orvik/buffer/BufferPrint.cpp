// The buffer's half of the print path: writing cells at the cursor and wrapping.
#include "orvik/buffer/Buffer.h"

#include "orvik/buffer/AsciiScan.h"

#include <algorithm>
#include <cstring>

namespace orvik {

WrapCause Buffer::wrapCauseAtCursor() {
    if (modes.marginMode && _marginLeft > 0) {
        return WrapCause::soft;
    }
    if (_x != _cols - 1) {
        return WrapCause::soft;
    }
    if (_pendingWrap) {
        return WrapCause::screenEdge;
    }
    // Text that reached the edge, not a cursor that was put there.
    const BufferLine& line = cursorLine();
    for (int col = std::max(_cols - 3, 0); col < std::min(_cols, line.count()); ++col) {
        if (line.cell(col).hasCharacter()) {
            return WrapCause::screenEdge;
        }
    }
    return WrapCause::soft;
}

void Buffer::wrapToNextLine() {
    WrapCause cause = wrapCauseAtCursor();
    BidiPresentationState bidi = cursorLine().bidiState();
    _pendingWrap = false;
    _x = modes.marginMode ? _marginLeft : 0;
    if (_y == _scrollBottom) {
        if (_host) {
            _host->scrollUpForWrap(*this, cause);
        } else {
            scrollUp({cause, PackedCell(), _defaultBidiState, true, false});
        }
        return;
    }
    if (_y >= _rows - 1) {
        // Below the region on the last row there is nowhere to go: stay on this row rather
        // than mark it as a continuation of itself.
        return;
    }
    ++_y;
    BufferLine& next = cursorLine();
    next.setWrapCause(cause);
    next.setBidiState(bidi);
}

void Buffer::insertCharacter(PackedCell cell) {
    cell = cell.withSemanticContentCode(semanticContentCode())
               .withProtected(modes.characterProtection);
    const int width = CellShape::columns(cell);
    int limit = rightLimit();
    if (_pendingWrap || _x + width - 1 > limit) {
        if (modes.wraparound) {
            wrapToNextLine();
            limit = rightLimit();
        } else if (_x + width - 1 > limit) {
            return; // does not fit
        } else {
            _pendingWrap = false; // a narrow character overwrites the last column
        }
    }
    if (_x + width > _cols) {
        return;
    }
    BufferLine& line = cursorLine();
    if (modes.insertMode) {
        line.insertCells(_x, width, limit, PackedCell());
        int below = _yBase + _y + 1;
        if (below < _lines.count() && _lines.peek(below).wrapCause() == WrapCause::screenEdge) {
            _lines[below].setWrapCause(WrapCause::soft);
        }
    }
    if (line.hasImages() && line.clearImages()) {
        _lines.adjustLinesWithImages(-1);
    }
    line.repairWideSeam(_x);
    line.repairWideSeam(_x + width);
    std::span<PackedCell> cells = line.writableCells(_x, width);
    cells[0] = cell;
    if (width == 2) {
        cells[1] = CellShape::rightHalfOf(cell);
    }
    int last = _x + width - 1;
    if (last == limit || last == _cols - 1) {
        _x = last;
        _pendingWrap = true;
    } else {
        _x = last + 1;
    }
}

size_t Buffer::insertAsciiRun(std::span<const uint8_t> bytes, uint16_t styleID,
                              uint16_t payloadCode) {
    if (bulkInsertBlocked() || (_pendingWrap && !modes.wraparound)) {
        return 0;
    }
    const uint64_t base =
        PackedCell::makeScalar(0, styleID, WidthState::narrow, payloadCode, semanticContentCode())
            .rawValue;
    const uint8_t* const in = bytes.data();
    size_t done = 0;
    // One pass per row: the run is scanned only as far as the row has room, and a row is
    // wrapped to only when the byte that needs it is printable ASCII.
    while (done < bytes.size() && in[done] >= 0x20 && in[done] <= 0x7E) {
        if (_pendingWrap) {
            if (!modes.wraparound) {
                break;
            }
            wrapToNextLine();
        }
        const int limit = rightLimit();
        const int room = limit - _x + 1;
        const size_t segment = std::min<size_t>(size_t(room), bytes.size() - done);
        BufferLine& line = cursorLine();
        if (line.hasImages() && line.clearImages()) {
            _lines.adjustLinesWithImages(-1);
        }
        line.repairWideSeam(_x);
        // Found and written in one pass; the seam at its end is mended afterwards.
        const int n = int(
            storePrintableAsciiPrefix(line._storage.cells().data() + _x, in + done, segment, base));
        line.markUsed(_x, _x + n);
        line.touch();
        line.repairSeamAfterWrite(_x + n);
        done += size_t(n);
        if (n == room) {
            _x = limit;
            _pendingWrap = true;
        } else {
            _x += n;
        }
        if (size_t(n) < segment) {
            break;
        }
    }
    return done;
}

size_t Buffer::insertCellRun(std::span<const PackedCell> cells) {
    if (bulkInsertBlocked() || modes.marginMode || _cols < 2) {
        return 0;
    }
    // Without margins the limit is the last column, and a wrapped row starts at column 0,
    // where a wide cell always fits.
    const int limit = _cols - 1;
    const uint64_t semantic = PackedCell().withSemanticContentCode(semanticContentCode()).rawValue;
    size_t done = 0;
    while (done < cells.size()) {
        if (_pendingWrap || (_x == limit && CellShape::isWideLeftHalf(cells[done]))) {
            if (!modes.wraparound) {
                break;
            }
            wrapToNextLine();
        }
        BufferLine& line = cursorLine();
        if (line.hasImages() && line.clearImages()) {
            _lines.adjustLinesWithImages(-1);
        }
        // Only the seams at both ends of the row segment can cut a wide character: inside it,
        // each cell follows one just written.
        line.repairWideSeam(_x);
        PackedCell* const out = line._storage.cells().data();
        const int start = _x;
        int x = start;
        for (; done < cells.size(); ++done) {
            const PackedCell cell(cells[done].rawValue | semantic);
            if (CellShape::isWideLeftHalf(cell)) {
                if (x >= limit) {
                    break;
                }
                out[x] = cell;
                out[x + 1] = CellShape::rightHalfOf(cell);
                x += 2;
            } else {
                if (x > limit) {
                    break;
                }
                out[x++] = cell;
            }
        }
        line.markUsed(start, x);
        line.touch();
        line.repairSeamAfterWrite(x);
        if (x > limit) {
            _x = limit;
            _pendingWrap = true;
        } else {
            _x = x;
        }
    }
    return done;
}

namespace {

// How the line loop writes a row's text and clears what is left of a recycled line's old
// content: portable (SSE2 where there is SSE2), and with AVX2 below. `write` returns the
// length of the text and sets `blankEnd`: the cells from the text's end to there are blank.
struct PortableRows {
    uint64_t base;
    PackedCell blank;

    size_t write(PackedCell* cells, const uint8_t* bytes, size_t length, size_t& blankEnd) const {
        blankEnd = storePrintableAsciiPrefix(cells, bytes, length, base);
        return blankEnd;
    }
    void clear(PackedCell* cells, int from, int to, int /*count*/) const {
        if (blank.rawValue == 0) {
            std::memset(static_cast<void*>(cells + from), 0,
                        size_t(to - from) * sizeof(PackedCell));
        } else {
            std::fill(cells + from, cells + to, blank);
        }
    }
};

#if ORVIK_ASCII_AVX2
struct Avx2Rows {
    ascii_avx2::RowVectors vectors;
    uint64_t base;

    __attribute__((target("avx2"))) size_t write(PackedCell* cells, const uint8_t* bytes,
                                                 size_t length, size_t& blankEnd) const {
        if (length < 32) [[unlikely]] {
            blankEnd = storePrintableAsciiPrefix(cells, bytes, length, base);
            return blankEnd;
        }
        return ascii_avx2::storePrintableRow(cells, bytes, length, vectors, blankEnd);
    }
    __attribute__((target("avx2"))) void clear(PackedCell* cells, int from, int to,
                                               int count) const {
        ascii_avx2::clearCellsUpTo(cells, size_t(from), size_t(to), size_t(count), vectors.blank);
    }
};
#endif

} // namespace

template <class Rows>
[[gnu::always_inline]] inline size_t
Buffer::insertAsciiLinesWith(Rows& rows, std::span<const uint8_t> bytes, PackedCell eraseCell,
                             uint8_t packedBidi) {
    const auto printable = [](uint8_t b) { return b >= 0x20 && b <= 0x7E; };
    const uint8_t* const begin = bytes.data();
    const uint8_t* const end = begin + bytes.size();
    const uint8_t* p = begin;
    // What separates the text from the row before: the CR LF, or nothing after a wrap. Taken
    // only once the next line is recycled, so that a stop in between leaves it to the caller.
    size_t separator = 2;
    const size_t room = size_t(_cols);
    size_t lastLength = 0;
    WrapCause wrap = WrapCause::none;
    uint8_t lineBidi = packedBidi;
    // The line feed or the wrap: the cursor goes to the start of the recycled line, which holds
    // nothing but the erase cell once its old content beyond the text is cleared, so no wide
    // character can be cut at either end of the text. Clearing after the write spares the
    // cells the text covers.
    const int recycled = _lines.recycleOldestWhile(eraseCell, [&](BufferLine& line, int staleEnd) {
        p += separator;
        PackedCell* const cells = line._storage.cells().data();
        size_t blankEnd = 0;
        const size_t n = rows.write(cells, p, std::min(room, size_t(end - p)), blankEnd);
        // Up to the end of the old content; cells there before its span are blank already,
        // and clearing them again costs less than a test.
        if (int(blankEnd) < staleEnd) {
            rows.clear(cells, int(blankEnd), staleEnd, line.count());
        }
        line.resetForText(wrap, lineBidi, int(n));
        p += n;
        lastLength = n;
        if (p == end) {
            return false;
        }
        if (n == room && printable(*p)) {
            // Text that ran over the edge: its continuation keeps the paragraph's direction.
            separator = 0;
            wrap = WrapCause::screenEdge;
            lineBidi = line._bidi;
            return true;
        }
        if (end - p >= 3 && p[0] == 0x0D && p[1] == 0x0A && printable(p[2])) {
            separator = 2;
            wrap = WrapCause::none;
            lineBidi = packedBidi;
            return true;
        }
        return false;
    });
    if (recycled == 0) {
        return 0;
    }
    _linesTop += recycled;
    if (lastLength == room) {
        _x = _cols - 1;
        _pendingWrap = true;
    } else {
        _x = int(lastLength);
        _pendingWrap = false;
    }
    _yDisp = _yBase;
    return size_t(p - begin);
}

size_t Buffer::insertAsciiLines(std::span<const uint8_t> bytes, uint16_t styleID,
                                uint16_t payloadCode, PackedCell eraseCell,
                                BidiPresentationState bidi) {
    // The loop leaves every cell after a row's text as the erase cell, so it must not be half
    // of a wide character.
    if (_y != _rows - 1 || bulkInsertBlocked() || !modes.wraparound ||
        !canRecycleOldestOnScroll() || CellShape::isWideRightHalf(eraseCell)) {
        return 0;
    }
    const uint64_t base =
        PackedCell::makeScalar(0, styleID, WidthState::narrow, payloadCode, semanticContentCode())
            .rawValue;
#if ORVIK_ASCII_AVX2
    if (ascii_avx2::available()) {
        return insertAsciiLinesAvx2(bytes, base, eraseCell, bidi.packed());
    }
#endif
    PortableRows rows{base, eraseCell};
    return insertAsciiLinesWith(rows, bytes, eraseCell, bidi.packed());
}

#if ORVIK_ASCII_AVX2
__attribute__((target("avx2"), flatten)) size_t
Buffer::insertAsciiLinesAvx2(std::span<const uint8_t> bytes, uint64_t base, PackedCell eraseCell,
                             uint8_t packedBidi) {
    Avx2Rows rows{{_mm256_set1_epi64x(int64_t(base)),
                   _mm256_set1_epi64x(int64_t(eraseCell.rawValue)), ascii_avx2::printableBounds()},
                  base};
    // Made opaque to the compiler, which otherwise builds the constants again for every row.
    asm("" : "+x"(rows.vectors.bounds.one), "+x"(rows.vectors.bounds.space));
    return insertAsciiLinesWith(rows, bytes, eraseCell, packedBidi);
}
#endif

} // namespace orvik
