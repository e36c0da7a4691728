// Resizing a buffer: rows come from or go to the scrollback around the cursor, and on the normal
// screen wrapped lines are laid out again for the new width (reflow).
#include "orvik/buffer/Buffer.h"

#include <algorithm>
#include <cassert>

namespace orvik {

namespace {

bool isEmptyNarrow(PackedCell cell) {
    return !cell.hasCharacter() && cell.widthStateCode() == uint8_t(WidthState::narrow);
}

PackedCell cellOf(const BufferLine& line, int col) {
    return col < line.count() ? line.cell(col) : PackedCell();
}

int trimmedLength(const BufferLine& line) {
    return line.isMaterialized() ? line.getTrimmedLength() : 0;
}

// Lines below the cursor that the layout may drop or add freely: blank and not continuing
// anything.
bool isFiller(const BufferLine& line) {
    return !line.isMaterialized() || (!line.isWrapped() && !line.hasImages() &&
                                      line.semanticMarks().empty() && !line.hasAnyContent());
}

} // namespace

// A position the reflow carries to its new place: an absolute row and a column.
struct Buffer::TrackedPoint {
    int row = 0;
    int col = 0;
    // The column is one past the last: a pending wrap.
    bool pending = false;
    int newRow = 0;
    int newCol = 0;
};

void Buffer::resize(int newCols, int newRows) {
    newCols = std::max(newCols, 1);
    newRows = std::max(newRows, 1);
    const int oldCols = _cols;
    const int oldRows = _rows;
    int cursorColumn = _x + (_pendingWrap ? 1 : 0);
    int savedColumn = saved.x + (saved.pendingWrap ? 1 : 0);

    _marginLeft = 0;
    _marginRight = newCols - 1;
    const int newMax = maxLengthFor(newRows);
    if (_lines.maxLength() < newMax) {
        _lines.setMaxLength(newMax);
    }

    if (_lines.count() > 0) {
        ensureScreenFilled();
        int fromScrollback = 0;
        for (int row = oldRows; row < newRows; ++row) {
            if (_lines.count() < newRows + _yBase) {
                if (_yBase > 0 && _lines.count() <= _yBase + _y + fromScrollback + 1) {
                    // The cursor is at the bottom: show a scrollback line above instead of
                    // leaving a blank row under the cursor.
                    --_yBase;
                    ++fromScrollback;
                    if (_yDisp > 0) {
                        --_yDisp;
                    }
                } else {
                    _lines.pushBlank();
                }
            }
        }
        for (int row = newRows; row < oldRows; ++row) {
            if (_lines.count() > newRows + _yBase) {
                if (_yBase + _y + 1 < _lines.count()) {
                    _lines.pop();
                } else {
                    ++_yBase;
                    ++_yDisp;
                }
            }
        }
        if (newMax < _lines.maxLength()) {
            // Only scrollback goes: the saved cursor is a screen row and stays.
            trimTop(_lines.count() - newMax);
            _lines.setMaxLength(newMax);
        }
        _yDisp = std::min(_yDisp, _yBase);
        _y = std::min(_y, newRows - 1) + fromScrollback;
    } else if (newMax < _lines.maxLength()) {
        _lines.setMaxLength(newMax);
    }
    _scrollTop = 0;
    _scrollBottom = newRows - 1;
    _tabStops.resize(size_t(newCols), false);

    _rows = newRows;
    if (newCols != oldCols && _lines.count() > 0) {
        if (isReflowEnabled()) {
            reflow(oldCols, newCols, newRows, savedColumn);
        } else {
            resizeLinesWithoutReflow(newCols);
        }
    }
    _cols = newCols;
    updateBlankTemplate();

    _x = std::min(newCols - 1, cursorColumn);
    _pendingWrap = cursorColumn >= newCols;
    _y = std::clamp(_y, 0, newRows - 1);
    saved.x = std::min(newCols - 1, savedColumn);
    saved.pendingWrap = savedColumn >= newCols;
    saved.y = std::clamp(saved.y, 0, newRows - 1);
    assert(invariantsHold());
}

void Buffer::resizeLinesWithoutReflow(int newCols) {
    for (int i = 0; i < _lines.count(); ++i) {
        if (_lines.peek(i).isMaterialized()) {
            _lines[i].resize(newCols, PackedCell());
        }
    }
}

void Buffer::reflow(int oldCols, int newCols, int newRows, int& savedColumn) {
    const bool narrowing = newCols < oldCols;
    const int count = _lines.count();
    const int cursorRow = std::min(_yBase + _y, count - 1);
    const bool viewAtBottom = _yDisp >= _yBase;
    TrackedPoint savedPoint{std::min(_yBase + saved.y, count - 1), savedColumn,
                            saved.pendingWrap && savedColumn > 0};
    TrackedPoint viewTop{std::min(_yDisp, count - 1), 0, false};
    TrackedPoint* tracked[] = {&savedPoint, &viewTop};
    int newCursorRow = cursorRow;

    std::vector<BufferLine> old = _lines.takeAll();
    std::vector<BufferLine> out;
    out.reserve(old.size() + (narrowing ? old.size() / 4 : 0));
    std::vector<PackedCell> logical;
    std::vector<int> starts;
    std::vector<int> lengths;
    std::vector<int> newStarts;
    std::vector<int> newLengths;
    std::vector<int> seams;

    for (int first = 0; first < count;) {
        int end = first + 1;
        while (end < count && old[size_t(end)].isWrapped()) {
            ++end;
        }
        const bool holdsCursor = cursorRow >= first && cursorRow < end;
        const bool single = end - first == 1;
        if (holdsCursor ||
            (single && (!narrowing || trimmedLength(old[size_t(first)]) <= newCols))) {
            // Kept as it is: the group the cursor is in (a shell redraws it on its own), and
            // lines that fit.
            const int base = int(out.size());
            if (holdsCursor) {
                newCursorRow = base + (cursorRow - first);
            }
            for (TrackedPoint* point : tracked) {
                if (point->row >= first && point->row < end) {
                    point->newRow = base + (point->row - first);
                    point->newCol = point->col;
                }
            }
            if (narrowing) {
                // Text the narrower line cuts off no longer flows over the edge as it was.
                for (int row = end - 1; row > first; --row) {
                    BufferLine& line = old[size_t(row)];
                    if (line.wrapCause() == WrapCause::screenEdge &&
                        trimmedLength(old[size_t(row - 1)]) > newCols) {
                        line.setWrapCause(WrapCause::soft);
                    }
                }
            }
            for (int row = first; row < end; ++row) {
                BufferLine& line = old[size_t(row)];
                if (line.isMaterialized()) {
                    line.resize(newCols, PackedCell());
                }
                out.push_back(std::move(line));
            }
            first = end;
            continue;
        }

        // Join the group into one logical line. A line that ends one column short because the
        // next began with a wide character contributes one cell less.
        logical.clear();
        starts.clear();
        lengths.clear();
        seams.clear();
        for (int row = first; row < end; ++row) {
            const BufferLine& line = old[size_t(row)];
            int length;
            if (row + 1 < end) {
                length = oldCols;
                if (isEmptyNarrow(cellOf(line, oldCols - 1)) &&
                    CellShape::isWideLeftHalf(cellOf(old[size_t(row + 1)], 0))) {
                    length = oldCols - 1;
                }
            } else {
                length = trimmedLength(line);
            }
            starts.push_back(int(logical.size()));
            lengths.push_back(length);
            if (row > first && line.wrapCause() == WrapCause::soft) {
                seams.push_back(int(logical.size()));
            }
            for (int col = 0; col < length; ++col) {
                logical.push_back(cellOf(line, col));
            }
        }
        const int total = int(logical.size());

        // Cut it at the new width, one cell early where a wide character would be split.
        newStarts.clear();
        newLengths.clear();
        int pos = 0;
        while (total - pos > newCols) {
            int length = newCols;
            if (CellShape::isWideLeftHalf(logical[size_t(pos + newCols - 1)])) {
                length = std::max(newCols - 1, 1);
            }
            newStarts.push_back(pos);
            newLengths.push_back(length);
            pos += length;
        }
        newStarts.push_back(pos);
        newLengths.push_back(total - pos);
        const int newCount = int(newStarts.size());

        // Map tracked positions by their logical offset.
        const int base = int(out.size());
        for (TrackedPoint* point : tracked) {
            if (point->row < first || point->row >= end) {
                continue;
            }
            int offset = starts[size_t(point->row - first)] + point->col;
            int q = 0;
            while (q + 1 < newCount && (point->pending ? newStarts[size_t(q + 1)] < offset
                                                       : newStarts[size_t(q + 1)] <= offset)) {
                ++q;
            }
            point->newRow = base + q;
            point->newCol = offset - newStarts[size_t(q)];
            if (!point->pending) {
                point->newCol = std::min(point->newCol, newCols - 1);
            }
        }

        // Build the new lines, reusing the group's line objects (and so their identities).
        const BufferLine& head = old[size_t(first)];
        const BidiPresentationState bidi = head.bidiState();
        const RenderLineMode renderMode = head.renderMode();
        const uint8_t headWrap = head._wrap;
        const std::optional<uint64_t> headGroup = head.semanticHardContinuationGroup();
        const PackedCell lastTail = old[size_t(end - 1)].tailBlankCell();
        std::vector<std::pair<int, SemanticMark>> movedMarks;
        std::vector<std::pair<int, std::shared_ptr<const TerminalImage>>> movedImages;
        for (int row = first; row < end; ++row) {
            const BufferLine& line = old[size_t(row)];
            for (const SemanticMark& mark : line.semanticMarks()) {
                movedMarks.emplace_back(starts[size_t(row - first)] + mark.column, mark);
            }
            for (const auto& image : line.images()) {
                movedImages.emplace_back(starts[size_t(row - first)], image);
            }
        }
        const int groupLines = end - first;
        const size_t groupOut = out.size();
        for (int q = 0; q < newCount; ++q) {
            BufferLine line;
            const bool last = q == newCount - 1;
            const PackedCell tail = last ? lastTail : PackedCell();
            if (q < groupLines && old[size_t(first + q)].isMaterialized()) {
                line = std::move(old[size_t(first + q)]);
                line._storage = CellStoragePage(_arena, size_t(newCols), tail);
                line._extras.reset();
                line.touch();
            } else {
                line = BufferLine(_arena, newCols, tail, WrapCause::none, bidi);
            }
            line._tailBlankCell = tail;
            line.clearUsed();
            const int length = newLengths[size_t(q)];
            if (length > 0) {
                std::span<PackedCell> cells = line.writableCells(0, length);
                std::copy_n(logical.begin() + newStarts[size_t(q)], length, cells.begin());
            }
            // Cells past the length already hold the tail: the remainder of the logical line,
            // or the cell a wide character left empty at the end of a continued line.
            line._bidi = bidi.packed();
            line._renderMode = uint8_t(renderMode);
            line._wrap = q == 0 ? headWrap : uint8_t(WrapCause::screenEdge);
            out.push_back(std::move(line));
        }
        // Marks and images follow their text; the continuation group stays with the head.
        for (const auto& [offset, mark] : movedMarks) {
            int q = 0;
            while (q + 1 < newCount && newStarts[size_t(q + 1)] <= offset) {
                ++q;
            }
            out[groupOut + size_t(q)].setSemanticMark(
                mark.kind, std::min(offset - newStarts[size_t(q)], newCols - 1), mark.group);
        }
        for (auto& [offset, image] : movedImages) {
            int q = 0;
            while (q + 1 < newCount && newStarts[size_t(q + 1)] <= offset) {
                ++q;
            }
            out[groupOut + size_t(q)].extras().images.push_back(std::move(image));
        }
        if (headGroup) {
            out[groupOut].setSemanticHardContinuationGroup(headGroup);
        }

        // Wrap causes: a continuation that holds a former soft seam stays soft; a line that
        // follows a gap at the edge is soft unless a wide character explains the gap.
        for (int q = 1; q < newCount; ++q) {
            BufferLine& line = out[groupOut + size_t(q)];
            const int from = newStarts[size_t(q)];
            const int to = from + newLengths[size_t(q)];
            bool soft = std::any_of(seams.begin(), seams.end(),
                                    [&](int seam) { return seam >= from && seam < to; });
            if (!soft) {
                const int previousEnd = out[groupOut + size_t(q - 1)].getTrimmedLength();
                if (previousEnd < newCols &&
                    !(previousEnd == newCols - 1 && CellShape::isWideLeftHalf(line.cell(0)))) {
                    soft = true;
                }
            }
            line._wrap = uint8_t(soft ? WrapCause::soft : WrapCause::screenEdge);
        }
        first = end;
    }

    // Place the screen. With no scrollback yet the screen keeps its top and the cursor moves
    // with its text; otherwise the cursor keeps its screen row. Either way the text below the
    // cursor must fit: blank lines at the bottom give way first, then the screen scrolls up.
    const int lineCountAfter = int(out.size());
    int lastContent = newCursorRow;
    for (int row = lineCountAfter - 1; row > newCursorRow; --row) {
        if (!isFiller(out[size_t(row)])) {
            lastContent = row;
            break;
        }
    }
    int yBase = _yBase == 0 ? 0 : newCursorRow - _y;
    yBase = std::clamp(yBase, 0, newCursorRow);
    yBase = std::max(yBase, std::min(lastContent - newRows + 1, newCursorRow));
    const size_t needed = size_t(yBase) + size_t(newRows);
    while (out.size() > needed) {
        out.pop_back();
    }
    out.resize(std::max(out.size(), needed));

    _yBase = yBase;
    _y = newCursorRow - yBase;
    _yDisp = viewAtBottom ? yBase : std::min(viewTop.newRow, yBase);
    saved.y = savedPoint.newRow - yBase;
    savedColumn = savedPoint.newCol;

    const int dropped = _lines.assign(std::move(out));
    if (dropped > 0) {
        _linesTop += dropped;
        _yBase -= dropped;
        _yDisp = std::max(_yDisp - dropped, 0);
    }
}

} // namespace orvik
