// The buffer's half of the print path: writing cells at the cursor and wrapping.
#include "orvik/buffer/Buffer.h"

#include "orvik/buffer/AsciiScan.h"

#include <algorithm>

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

size_t Buffer::insertAsciiLines(std::span<const uint8_t> bytes, uint16_t styleID,
                                uint16_t payloadCode, PackedCell eraseCell,
                                BidiPresentationState bidi) {
    if (_y != _rows - 1 || bulkInsertBlocked() || !modes.wraparound ||
        !canRecycleOldestOnScroll()) {
        return 0;
    }
    const uint64_t base =
        PackedCell::makeScalar(0, styleID, WidthState::narrow, payloadCode, semanticContentCode())
            .rawValue;
    const auto printable = [](uint8_t b) { return b >= 0x20 && b <= 0x7E; };
    const uint8_t* const begin = bytes.data();
    const uint8_t* const end = begin + bytes.size();
    const uint8_t* p = begin + 2; // after the CR LF
    const size_t room = size_t(_cols);
#if ORVIK_ASCII_AVX2
    const bool avx2 = ascii_avx2::available();
#endif
    WrapCause wrap = WrapCause::none;
    const uint8_t packedBidi = bidi.packed();
    uint8_t lineBidi = packedBidi;
    for (;;) {
        // The line feed or the wrap: the cursor goes to the start of the recycled line, which
        // holds nothing but the erase cell once its old cells beyond the text are cleared, so
        // no wide seam can be cut at the start. Clearing after the write spares the cells the
        // text covers.
        int staleStart = 0;
        int staleEnd = 0;
        BufferLine& line =
            _lines.recycleOldestForOverwrite(eraseCell, wrap, lineBidi, staleStart, staleEnd);
        ++_linesTop;
        const size_t segment = std::min(room, size_t(end - p));
        PackedCell* const cells = line._storage.cells().data();
#if ORVIK_ASCII_AVX2
        const size_t n = avx2 && segment >= 32
                             ? ascii_avx2::storePrintablePrefix(cells, p, segment, base)
                             : storePrintableAsciiPrefix(cells, p, segment, base);
#else
        const size_t n = storePrintableAsciiPrefix(cells, p, segment, base);
#endif
        staleStart = std::max(staleStart, int(n));
        if (staleStart < staleEnd) {
            line.fillSpan(staleStart, staleEnd - staleStart, eraseCell);
        }
        line.markUsed(0, int(n));
        line.touch();
        line.repairSeamAfterWrite(int(n));
        p += n;
        if (n == room) {
            _x = _cols - 1;
            _pendingWrap = true;
        } else {
            _x = int(n);
            _pendingWrap = false;
        }
        if (p == end) {
            break;
        }
        if (n == room && printable(*p)) {
            // Text that ran over the edge: its continuation keeps the paragraph's direction.
            wrap = WrapCause::screenEdge;
            lineBidi = line._bidi;
            continue;
        }
        if (end - p >= 3 && p[0] == 0x0D && p[1] == 0x0A && printable(p[2])) {
            wrap = WrapCause::none;
            lineBidi = packedBidi;
            p += 2;
            continue;
        }
        break;
    }
    _yDisp = _yBase;
    return size_t(p - begin);
}

} // namespace orvik
