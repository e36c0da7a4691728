/*
 * Implements the buffer's construction, clamping setters, trimming and clearing, cell lookup,
 * arena migration and tab-stop layout. The constructor clamps the sizes, sizes the empty ring
 * through maxLengthFor and installs the blank template that pushBlank and unwritten lines are
 * built from, so that template must be renewed whenever the arena, the width or the default bidi
 * state changes. Every removal from the top of the ring adds to _linesTop, and trimTop shifts
 * yBase and yDisp by the same amount so both stay on their text.
 */
#include "orvik/buffer/Buffer.h"

#include <algorithm>

namespace orvik {

// Members initialise in declaration order, so _scrollBottom and _marginRight can read the already
// clamped _rows and _cols. A negative scrollback becomes 0, which still counts as having
// scrollback and so keeps reflow on.
Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
               BidiPresentationState bidi, std::shared_ptr<CellArena> arena)
    : _defaultBidiState(bidi), _arena(std::move(arena)), _lines(0),
      _scrollback(scrollback ? std::optional<int>(std::max(*scrollback, 0)) : std::nullopt),
      _cols(std::max(cols, 1)), _rows(std::max(rows, 1)), _scrollBottom(_rows - 1),
      _marginRight(_cols - 1), _tabStopWidth(std::max(tabStopWidth, 1)) {
    // The ring holds no lines yet; only its capacity, rows plus scrollback, is set here.
    _lines.reset(maxLengthFor(_rows));
    updateBlankTemplate();
    setupTabStops();
}

int Buffer::maxLengthFor(int rows) const {
    // The sum is taken in 64 bits so a huge scrollback cannot overflow: 24 rows with 1000 lines of
    // scrollback give 1024, unless kMaxRingLength is smaller.
    return int(std::min<int64_t>(int64_t(rows) + _scrollback.value_or(0), kMaxRingLength));
}

void Buffer::updateBlankTemplate() {
    _lines.setBlankTemplate({_arena, _cols, PackedCell(), _defaultBidiState});
}

void Buffer::setDefaultBidiState(BidiPresentationState state) {
    _defaultBidiState = state;
    updateBlankTemplate();
}

void Buffer::setYDisp(int row) {
    // Bounding by yBase keeps the view from going below the screen.
    _yDisp = std::clamp(row, 0, _yBase);
}

void Buffer::setScrollTop(int row) {
    if (row >= 0) {
        _scrollTop = std::min(row, _rows - 1);
    }
}

void Buffer::setScrollBottom(int row) {
    if (row >= 0) {
        _scrollBottom = std::min(row, _rows - 1);
    }
}

void Buffer::setMargins(int left, int right) {
    // A bad pair is rejected whole, so the old margins stay in force.
    if (left < 0 || left > right || right >= _cols) {
        return;
    }
    _marginLeft = left;
    _marginRight = right;
}

void Buffer::ensureScreenFilled() {
    while (_lines.count() < _yBase + _rows && !_lines.isFull()) {
        _lines.pushBlank();
    }
}

void Buffer::trimTop(int count) {
    // With yBase 10, yDisp 4 and 6 lines trimmed, yBase becomes 4 and yDisp 0; a count of zero or
    // less changes nothing.
    count = std::min(count, _lines.count());
    if (count <= 0) {
        return;
    }
    _lines.trimStart(count);
    _linesTop += count;
    _yBase = std::max(_yBase - count, 0);
    _yDisp = std::max(_yDisp - count, 0);
}

CharData Buffer::getNullCell(const std::optional<Attribute>& attribute) const {
    return CharData(attribute.value_or(Attribute::empty), U' ', 1);
}

PackedCell Buffer::getPackedBlankCell(const Attribute& attribute) const {
    // When the arena cannot pack the attribute, the default cell is used instead.
    return _arena->pack(attribute, U'\0', WidthState::narrow).value_or(PackedCell());
}

BufferLine Buffer::getBlankLine(const Attribute& attribute, bool isWrapped) const {
    return BufferLine(_arena, _cols, getPackedBlankCell(attribute),
                      isWrapped ? WrapCause::soft : WrapCause::none, _defaultBidiState);
}

CharData Buffer::getChar(Position absolute) const {
    if (absolute.row < 0 || absolute.row >= _lines.count() || absolute.col < 0) {
        return CharData::Null;
    }
    const BufferLine& line = _lines.peek(absolute.row);
    // Columns past the line's own cell count read as Null.
    if (absolute.col >= line.count()) {
        return CharData::Null;
    }
    return line.charData(absolute.col);
}

CharData Buffer::getCharInViewport(Position viewport) const {
    return getChar({viewport.col, _yDisp + viewport.row});
}

void Buffer::clear() {
    // Every dropped line is added to linesTop, so an absolute name that was given out is never
    // reused. Tab stops, modes and the saved cursor are left as they are.
    _linesTop += _lines.count();
    _x = 0;
    _y = 0;
    _yBase = 0;
    _yDisp = 0;
    _pendingWrap = false;
    _lines.reset(maxLengthFor(_rows));
    _scrollTop = 0;
    _scrollBottom = _rows - 1;
    _marginLeft = 0;
    _marginRight = _cols - 1;
    semantic = BufferSemanticState();
}

void Buffer::softReset() {
    saved = SavedCursor();
    _marginLeft = 0;
    _marginRight = _cols - 1;
}

void Buffer::clearScrollback() {
    // The screen does not move, so the saved cursor (a screen row) stays.
    trimTop(_yBase);
    _yBase = 0;
    _yDisp = 0;
}

void Buffer::changeHistorySize(std::optional<int> scrollback) {
    _scrollback = scrollback ? std::optional<int>(std::max(*scrollback, 0)) : std::nullopt;
    int newMax = maxLengthFor(_rows);
    // Only scrollback lines can be in excess: the screen stays, and so does the saved cursor.
    trimTop(_lines.count() - newMax);
    _lines.setMaxLength(newMax);
}

void Buffer::fillViewportRows(const std::optional<Attribute>& attribute) {
    PackedCell fill = attribute ? getPackedBlankCell(*attribute) : PackedCell();
    while (_lines.count() < _yBase + _rows && !_lines.isFull()) {
        // An absent attribute and one the arena could not pack both end up here, building the line
        // from the template.
        if (fill == PackedCell()) {
            _lines.pushBlank();
        } else {
            _lines.push(BufferLine(_arena, _cols, fill, WrapCause::none, _defaultBidiState));
        }
    }
}

void Buffer::adoptArena(std::shared_ptr<CellArena> arena, CellArena::Transcoder& transcode) {
    for (int i = 0; i < _lines.count(); ++i) {
        // Unmaterialized lines hold no cells from the old arena; they follow the template, which
        // updateBlankTemplate renews after the swap.
        if (_lines.peek(i).isMaterialized()) {
            _lines[i].adoptArena(arena, transcode);
        }
    }
    _arena = std::move(arena);
    updateBlankTemplate();
}

void Buffer::adoptArena(std::shared_ptr<CellArena> arena) {
    if (arena == _arena) {
        return;
    }
    // The transcoder reads the current arena, so it must be made before _arena is replaced.
    CellArena::Transcoder transcode(*arena, *_arena);
    adoptArena(std::move(arena), transcode);
}

void Buffer::noteUsage(CellArena::Usage& usage) const {
    for (int i = 0; i < _lines.count(); ++i) {
        _lines.peek(i).noteUsage(usage);
    }
}

void Buffer::setupTabStops(int index, int tabStopWidth) {
    // A non-positive width keeps the current one.
    if (tabStopWidth > 0) {
        _tabStopWidth = tabStopWidth;
    }
    int width = _tabStopWidth;
    if (index < 0) {
        // Stops at 0, w, 2w...: width 8 on 20 columns gives 0, 8 and 16.
        _tabStops.assign(size_t(_cols), false);
        for (int col = 0; col < _cols; col += width) {
            _tabStops[size_t(col)] = true;
        }
        return;
    }
    // Existing entries keep their values; new columns start without stops.
    _tabStops.resize(size_t(_cols), false);
    if (index >= _cols) {
        return;
    }
    // Continue the pattern of the last stop at or before the old width into the new columns,
    // leaving the stops a program set or cleared below it alone.
    int from = 0;
    // From an old width of 20 with width 8 and the last stop at 16, stops 24, 32 and so on are
    // set; only columns at or past index change, and with no stop found the pattern counts from 0.
    for (int col = std::min(index, _cols - 1); col >= 0; --col) {
        if (_tabStops[size_t(col)]) {
            from = col;
            break;
        }
    }
    for (int col = from + width; col < _cols; col += width) {
        if (col >= index) {
            _tabStops[size_t(col)] = true;
        }
    }
}

int Buffer::nextTabStop(bool marginMode, int from) const {
    int col = from < 0 ? _x : from;
    // The margin limits the search only while the start column is at or left of it.
    int limit = marginMode && col <= _marginRight ? _marginRight : _cols - 1;
    for (int c = col + 1; c < _cols; ++c) {
        if (c >= limit) {
            return limit;
        }
        if (_tabStops[size_t(c)]) {
            return c;
        }
    }
    // Reached only when col is the last column (or past it), so this returns the last column.
    return std::min(std::max(limit, col), _cols - 1);
}

int Buffer::previousTabStop(int from) const {
    // Clamping to cols makes the search start at the last column; column 0 is never tested, since
    // 0 is the answer anyway.
    int col = std::min(from < 0 ? _x : from, _cols);
    for (int c = col - 1; c > 0; --c) {
        if (_tabStops[size_t(c)]) {
            return std::min(c, _cols - 1);
        }
    }
    return 0;
}

void Buffer::setTabStop(int col, bool on) {
    if (col >= 0 && col < int(_tabStops.size())) {
        _tabStops[size_t(col)] = on;
    }
}

void Buffer::clearAllTabStops() {
    std::fill(_tabStops.begin(), _tabStops.end(), false);
}

bool Buffer::invariantsHold() const {
    // A screen may be only partly in the ring while yBase is 0, since lines appear when first
    // used.
    if (_x < 0 || _x >= _cols || _y < 0 || _y >= _rows || _yDisp < 0 || _yDisp > _yBase ||
        _scrollTop < 0 || _scrollTop > _scrollBottom || _scrollBottom >= _rows || _marginLeft < 0 ||
        _marginLeft > _marginRight || _marginRight >= _cols ||
        (_yBase > 0 && _yBase + _rows > _lines.count()) || _lines.count() > _lines.maxLength() ||
        _tabStops.size() != size_t(_cols) || !_lines.invariantsHold()) {
        return false;
    }
    for (int i = 0; i < _lines.count(); ++i) {
        const BufferLine& line = _lines.peek(i);
        // Unmaterialized lines are exempt because they are built at the current width when made.
        if (line.isMaterialized() && line.count() < _cols) {
            return false;
        }
    }
    return true;
}

} // namespace orvik
