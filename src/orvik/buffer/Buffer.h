#pragma once
// One screen of a terminal (the normal screen with its scrollback, or the alternate screen):
// the line ring, the cursor, margins, tab stops, the saved cursor, and the buffer's half of the
// print path. Resizing, with or without reflow, keeps the cursor on its text.
//
// Rows: `y`, scrollTop/scrollBottom and the saved cursor's row count screen rows (0 = the top
// of the screen); `yBase`, `yDisp` and the arguments of line() count absolute rows of the ring
// (0 = its oldest line). linesTop counts every line ever dropped from the top, so that
// linesTop + an absolute row names a line stably across trims.
//
// Touched only under the terminal lock.

#include "orvik/buffer/BidiPresentationState.h"
#include "orvik/buffer/BufferLine.h"
#include "orvik/buffer/CircularBufferLineList.h"
#include "orvik/buffer/Position.h"
#include "orvik/buffer/SemanticPrompt.h"
#include "orvik/cells/Attribute.h"
#include "orvik/cells/CellArena.h"
#include "orvik/cells/CharData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvik {

class Buffer;
// A designated character set (G0-G3 map); defined with the character sets.
struct CharacterSetMap;
// A mouse pointer shape a program asked for; defined with the pointer shapes.
enum class PointerShape : uint8_t;

// The terminal side of the print path: a wrap on the bottom margin scrolls through the
// terminal, which owns the notifications and selections that a scroll affects.
class BufferHost {
public:
    virtual void scrollUpForWrap(Buffer& buffer, WrapCause cause) = 0;

protected:
    ~BufferHost() = default;
};

// What one line of scrolling up did.
enum class ScrollOutcome : uint8_t {
    recycled,      // full ring, full screen: the oldest line became the new bottom line
    appended,      // a line was added after the region; the top line entered the scrollback
    droppedOldest, // as appended, on a full ring: the oldest line left
    rotated,       // the region rotated in place; nothing entered the scrollback
    columnsMoved,  // only the cells between the left and right margins moved
    skipped,       // the region lies outside the ring
};

struct ScrollUpRequest {
    WrapCause wrapCause = WrapCause::none;
    // The new line's cells.
    PackedCell eraseCell;
    // The new line's bidi state when it does not continue a wrap.
    BidiPresentationState bidi;
    // No selection or image placement forbids reusing the oldest line in place.
    bool mayRecycle = true;
    // The user has scrolled the view back: keep it on the same text.
    bool userScrolling = false;
};

// The DECSC state.
struct SavedCursor {
    int x = 0;
    // A screen row, as DECRC restores it.
    int y = 0;
    bool pendingWrap = false;
    bool originMode = false;
    bool marginMode = false;
    bool characterProtection = false;
    Attribute attribute;
    const CharacterSetMap* charset = nullptr;
};

// Modes that the terminal mirrors into its buffers.
struct BufferModes {
    bool insertMode = false;
    bool characterProtection = false;
    bool marginMode = false;
    bool wraparound = true;
};

class Buffer {
public:
    static constexpr int kMaxRingLength = CircularBufferLineList::kMaxLength;

    // No scrollback (absent) means an alternate screen: no history and no reflow. The ring
    // starts empty; screen lines appear when first used or through fillViewportRows.
    Buffer(int cols, int rows, int tabStopWidth, std::optional<int> scrollback,
           BidiPresentationState bidi, std::shared_ptr<CellArena> arena);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    int cols() const { return _cols; }
    int rows() const { return _rows; }
    std::optional<int> scrollback() const { return _scrollback; }
    bool hasScrollback() const { return _scrollback.has_value(); }
    bool isReflowEnabled() const { return hasScrollback(); }

    const std::shared_ptr<CellArena>& cellArena() const { return _arena; }
    void setHost(BufferHost* host) { _host = host; }
    BufferHost* host() const { return _host; }

    // Cursor. Negative values are ignored, larger ones clamped; an accepted value clears the
    // pending wrap.
    int x() const { return _x; }
    int y() const { return _y; }
    // Inline: cursor addressing moves the cursor for every cell a program paints.
    void setX(int x) {
        if (x >= 0) {
            _x = std::min(x, _cols - 1);
            _pendingWrap = false;
        }
    }
    void setY(int y) {
        if (y >= 0) {
            _y = std::min(y, _rows - 1);
            _pendingWrap = false;
        }
    }
    bool pendingWrap() const { return _pendingWrap; }
    void setPendingWrap(bool pending) { _pendingWrap = pending; }

    int yBase() const { return _yBase; }
    int yDisp() const { return _yDisp; }
    // Moves the view; clamped to 0...yBase.
    void setYDisp(int row);
    int64_t linesTop() const { return _linesTop; }

    int scrollTop() const { return _scrollTop; }
    int scrollBottom() const { return _scrollBottom; }
    // Negative values are ignored; values below the screen are clamped to it.
    void setScrollTop(int row);
    void setScrollBottom(int row);
    int marginLeft() const { return _marginLeft; }
    int marginRight() const { return _marginRight; }
    // Ignored unless 0 <= left <= right < cols.
    void setMargins(int left, int right);
    // The column a character must end at or before: the right margin in margin mode (the last
    // column when the cursor is right of it), else the last column.
    int rightLimit() const { return rightLimitAt(_x); }
    int rightLimitAt(int col) const {
        if (modes.marginMode && col <= _marginRight) {
            return _marginRight;
        }
        return _cols - 1;
    }

    BufferModes modes;
    SavedCursor saved;
    BufferSemanticState semantic;
    // Per-buffer pointer-shape stack, top last; an entry may be absent.
    std::vector<std::optional<PointerShape>> mousePointerShapes;
    bool bulkInsertBlocked() const { return modes.insertMode || modes.characterProtection; }
    uint8_t semanticContentCode() const { return uint8_t(semantic.content); }
    // The bidi state new and recycled lines get.
    BidiPresentationState defaultBidiState() const { return _defaultBidiState; }
    void setDefaultBidiState(BidiPresentationState state);

    // Lines.
    CircularBufferLineList& lines() { return _lines; }
    const CircularBufferLineList& lines() const { return _lines; }
    int lineCount() const { return _lines.count(); }
    // The line at an absolute row (0 <= row < lineCount), made when never written.
    BufferLine& line(int absoluteRow) { return _lines[absoluteRow]; }
    // The line of a screen row (0 <= row < rows); fills the screen with blank lines first if
    // the ring does not reach it yet.
    BufferLine& screenLine(int row) {
        if (_lines.count() < _yBase + _rows) [[unlikely]] {
            ensureScreenFilled();
        }
        return _lines[std::min(_yBase + row, _lines.count() - 1)];
    }
    BufferLine& cursorLine() { return screenLine(_y); }
    int linesWithImagesCount() const { return _lines.linesWithImagesCount(); }

    // Cells.
    // A space, width 1, with the attribute (absent: Attribute::empty).
    CharData getNullCell(const std::optional<Attribute>& attribute = std::nullopt) const;
    // An erased cell with the attribute's background, packed in this buffer's arena.
    PackedCell getPackedBlankCell(const Attribute& attribute) const;
    BufferLine getBlankLine(const Attribute& attribute, bool isWrapped = false) const;
    // The cell at an absolute position; Null outside the buffer.
    CharData getChar(Position absolute) const;
    // The cell at a position relative to the top of the view (yDisp).
    CharData getCharInViewport(Position viewport) const;

    // Print path. The cell gets the buffer's semantic code and, with characterProtection,
    // the protection bit; wide cells take two columns.
    void insertCharacter(PackedCell cell);
    // insertCharacter for one narrow scalar cell (no semantic code, not protected) in the case
    // full-screen programs paint cell by cell: no wrap pending, no insert mode, a line without
    // images or marks, a narrow cell under the cursor (so no wide character is cut), and a cell
    // before the cursor, if any, that `acceptPrevious` accepts (the caller's join check, made on
    // the line at hand). False, having done nothing, in any other case. Inline: it runs for
    // every cell such a program paints.
    template <class AcceptPrevious>
    bool insertNarrowCellQuickly(PackedCell cell, AcceptPrevious&& acceptPrevious) {
        if (_pendingWrap || modes.insertMode) {
            return false;
        }
        if (!writeNarrowCellQuickly(_x, _y, cell, acceptPrevious)) {
            return false;
        }
        if (_x == rightLimit()) {
            _pendingWrap = true;
        } else {
            ++_x;
        }
        return true;
    }
    // The cell write of insertNarrowCellQuickly at (col, row), the cursor left alone: for a
    // caller that keeps the cursor itself while it paints a run of cells.
    template <class AcceptPrevious>
    bool writeNarrowCellQuickly(int col, int row, PackedCell cell,
                                AcceptPrevious&& acceptPrevious) {
        return writeNarrowCellQuickly(
            screenLine(row), col, PackedCell(cell.rawValue | narrowCellFlags()), acceptPrevious);
    }
    // The same on a screen line the caller holds, with `cell` carrying narrowCellFlags().
    template <class AcceptPrevious>
    static bool writeNarrowCellQuickly(BufferLine& line, int col, PackedCell cell,
                                       AcceptPrevious&& acceptPrevious) {
        PackedCell* const cells = line._storage.cells().data();
        if (line._extras || cells[col].widthStateCode() != uint8_t(WidthState::narrow) ||
            (col > 0 && !acceptPrevious(cells[col - 1]))) {
            return false;
        }
        cells[col] = cell;
        line.markUsedCell(col);
        line.touch();
        return true;
    }
    // The flags printing gives a narrow scalar cell: the semantic code and the protection.
    uint64_t narrowCellFlags() const {
        return PackedCell::flagBits(WidthState::narrow, 0, semanticContentCode(),
                                    modes.characterProtection);
    }
    // Writes the leading run of printable ASCII (0x20-0x7E) of `bytes` as narrow cells with the
    // style and payload; returns how many bytes it consumed. Consumes nothing when insert mode
    // or protection is on, or a wrap is pending with wraparound off: the general path then
    // handles the bytes.
    size_t insertAsciiRun(std::span<const uint8_t> bytes, uint16_t styleID, uint16_t payloadCode);
    // Writes narrow and wide cells (scalar cells without semantic code or protection) one
    // after another as insertCharacter would, wrapping between rows; returns how many it
    // wrote. Writes nothing with insert mode, protection or margins on, on a screen narrower
    // than a wide character, or where a wrap is due and wraparound is off: the caller then
    // inserts the cell itself.
    size_t insertCellRun(std::span<const PackedCell> cells);
    // Bulk log output on the bottom row of a full screen whose scrollback is full. `bytes`
    // starts with CR LF and printable ASCII; from there, each CR LF followed by printable ASCII
    // and each row the text runs over scroll the screen, recycling the oldest line, and the
    // text is written, exactly as the line feeds, wraps and insertAsciiRun calls they stand
    // for. Stops before anything else (another control, other bytes, a CR LF that the text
    // after it does not follow) and returns the bytes taken. Takes nothing when any of its
    // conditions fails: the cursor not on the bottom row, a scroll region, margins, insert
    // mode, protection, wraparound off.
    size_t insertAsciiLines(std::span<const uint8_t> bytes, uint16_t styleID, uint16_t payloadCode,
                            PackedCell eraseCell, BidiPresentationState bidi);
    // Wraps the cursor to the start of the next line as printing does, scrolling on the
    // bottom margin (through the host when there is one).
    void wrapToNextLine();

    // Scrolls the scroll region up one line (the terminal adds notifications and selection
    // updates around it).
    ScrollOutcome scrollUp(const ScrollUpRequest& request);
    // The scroll of nearly every line of bulk output, inline: a line feed on the last row of
    // a full screen whose scrollback is full recycles the oldest line as the new bottom line.
    // The caller has checked that the request may recycle and that the user is not scrolling.
    // False, having done nothing, in any other case.
    bool scrollUpRecyclingOldest(WrapCause wrap, PackedCell eraseCell, BidiPresentationState bidi) {
        if (!canRecycleOldestOnScroll()) [[unlikely]] {
            return false;
        }
        if (wrap != WrapCause::none) {
            // A wrapped continuation keeps the direction of the paragraph it continues.
            bidi = _lines.peek(_yBase + _rows - 1).bidiState();
        }
        _lines.recycleOldestAsNewest(eraseCell, wrap, bidi);
        ++_linesTop;
        _yDisp = _yBase;
        return true;
    }
    // The region is the whole screen, without margins, and the screen ends a full ring with
    // scrollback: a scroll up recycles the oldest line as the new bottom line.
    bool canRecycleOldestOnScroll() const {
        return _scrollTop == 0 && _scrollBottom == _rows - 1 && !modes.marginMode &&
               _lines.isFull() && _yBase + _rows == _lines.count() && hasScrollback();
    }
    // Scrolls the region down one line: the bottom line is discarded and a line of
    // `eraseCell` appears at the top. False when the region lies outside the ring.
    bool scrollDown(PackedCell eraseCell, BidiPresentationState bidi);

    // Whole-buffer operations.
    void clear();
    void softReset();
    void resize(int newCols, int newRows);
    void clearScrollback();
    void changeHistorySize(std::optional<int> scrollback);
    // Appends blank lines until the screen is filled; the attribute colours them.
    void fillViewportRows(const std::optional<Attribute>& attribute = std::nullopt);
    // Re-encodes every line into `arena` (after a reclamation); `transcode` maps from the
    // current arena, shared so that both buffers intern each id once.
    void adoptArena(std::shared_ptr<CellArena> arena, CellArena::Transcoder& transcode);
    void adoptArena(std::shared_ptr<CellArena> arena);
    // Notes every id the buffer's lines refer to.
    void noteUsage(CellArena::Usage& usage) const;

    // Tab stops. index -1 lays stops every tabStopWidth columns afresh; index >= 0 (the old
    // width after a resize) keeps the stops below it and continues the pattern after it.
    void setupTabStops(int index = -1, int tabStopWidth = -1);
    // The first stop after `from` (-1: the cursor column), limited to the right margin in
    // margin mode, else to the last column.
    int nextTabStop(bool marginMode, int from = -1) const;
    // The last stop before `from` (-1: the cursor column), or 0.
    int previousTabStop(int from = -1) const;
    bool isTabStop(int col) const {
        return col >= 0 && col < int(_tabStops.size()) && _tabStops[size_t(col)];
    }
    void setTabStop(int col, bool on);
    void clearAllTabStops();
    int tabStopWidth() const { return _tabStopWidth; }

    // Cursor inside the screen, view not below the screen, region and margins inside it, a tab
    // stop entry per column, the ring consistent, every line at least as wide as the screen.
    // Debug builds assert it after each resize.
    bool invariantsHold() const;

private:
    struct TrackedPoint;

    int maxLengthFor(int rows) const;
    void updateBlankTemplate();
    void ensureScreenFilled();
    void trimTop(int count);
    WrapCause wrapCauseAtCursor();
    void reflow(int oldCols, int newCols, int newRows, int& savedColumn);
    void resizeLinesWithoutReflow(int newCols);
    void scrollColumnsUp(int top, int bottom, PackedCell eraseCell);
    // The line loop of insertAsciiLines, its conditions checked. `rows` writes the text of a row
    // and clears what is left of the old content, with the widest vectors the CPU has.
    template <class Rows>
    size_t insertAsciiLinesWith(Rows& rows, std::span<const uint8_t> bytes, PackedCell eraseCell,
                                uint8_t packedBidi);
#if defined(__x86_64__) && defined(__GNUC__)
    __attribute__((target("avx2"))) size_t insertAsciiLinesAvx2(std::span<const uint8_t> bytes,
                                                                uint64_t base, PackedCell eraseCell,
                                                                uint8_t packedBidi);
#endif

    BidiPresentationState _defaultBidiState;
    std::shared_ptr<CellArena> _arena;
    CircularBufferLineList _lines;
    BufferHost* _host = nullptr;
    std::optional<int> _scrollback;
    int _cols;
    int _rows;
    int _x = 0;
    int _y = 0;
    bool _pendingWrap = false;
    int _yBase = 0;
    int _yDisp = 0;
    int64_t _linesTop = 0;
    int _scrollTop = 0;
    int _scrollBottom;
    int _marginLeft = 0;
    int _marginRight;
    int _tabStopWidth;
    std::vector<bool> _tabStops;
};

} // namespace orvik
