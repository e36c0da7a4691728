#pragma once
// The ring of a buffer's lines: scrollback followed by the screen. Logical line i lives in slot
// (start + i) mod capacity, so dropping the oldest line or recycling it as the newest moves no
// line and no cell. Slots are allocated as lines arrive, up to maxLength (which may be as
// large as 2^31 - 1): memory follows what is used. A slot that was never written reads as a
// blank line, made when it is first read.
//
// Lines are stored by value: a reference to a line stays valid until the next operation that
// adds, removes or moves lines.

#include "orvik/buffer/BufferLine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvik {

// How a never-written slot is made into a line when it is read.
struct BlankLineTemplate {
    std::shared_ptr<CellArena> arena;
    int cols = 0;
    PackedCell fill;
    BidiPresentationState bidi;
};

class CircularBufferLineList {
public:
    static constexpr int kMaxLength = 0x7FFFFFFF;

    // Result of the ring operations that refuse bad arguments.
    struct RecycleResult {
        bool hadImages = false;
        // "top < 0", "bottom < top" or "bottom >= count"; null when the lines were recycled.
        const char* error = nullptr;
    };

    explicit CircularBufferLineList(int maxLength, bool isLive = true);

    int count() const { return _count; }
    int maxLength() const { return _maxLength; }
    // Slots allocated so far.
    int capacity() const { return int(_slots.size()); }
    bool isFull() const { return _count == _maxLength; }
    bool isLive() const { return _isLive; }
    int linesWithImagesCount() const { return _linesWithImages; }

    // What never-written slots become, and the arena pushed lines adopt on a live ring.
    const BlankLineTemplate& blankTemplate() const { return _template; }
    void setBlankTemplate(BlankLineTemplate blank) { _template = std::move(blank); }

    // The line at `index` (0 <= index < count), materialised when it was never written.
    BufferLine& operator[](int index) {
        BufferLine& line = _slots[slot(index)];
        if (!line.isMaterialized()) [[unlikely]] {
            materialize(line);
        }
        return line;
    }
    // The slot as stored; a never-written slot is an unmaterialised line.
    const BufferLine& peek(int index) const { return _slots[slot(index)]; }

    // Appends a line; on a full ring the oldest line is dropped. Returns whether one was.
    bool push(BufferLine line);
    // Appends a never-written slot.
    bool pushBlank();
    // Removes the newest line.
    void pop();
    // On a full ring, the oldest line becomes the newest, recycled with the given content:
    // no allocation and no line moves. Returns the recycled line.
    BufferLine& recycleOldestAsNewest(PackedCell clearCell, WrapCause wrap,
                                      BidiPresentationState bidi) {
        if (isFull() && _count > 0 && _slots[_start].isMaterialized()) [[likely]] {
            BufferLine& line = _slots[_start];
            _start = slot(1);
            if (line.recycle(clearCell, wrap, bidi)) {
                --_linesWithImages;
            }
            return line;
        }
        return recycleOldestSlowly(clearCell, wrap, bidi);
    }
    // The same over and over, for bulk output that fills each recycled line from its first
    // cell: while the oldest line is materialised, has no extras and was last cleared with
    // `clearCell`, it becomes the newest without being cleared and `fill(line, staleEnd)` is
    // called, where the cells from staleEnd on hold `clearCell` already; `fill` resets the line,
    // writes it, clears what is left of the old content and returns whether to go on; it must not
    // use the ring, whose order is settled when the loop ends. Stops at a line in any other state,
    // leaving it the oldest. Returns how many lines were recycled.
    template <class Fill>
    int recycleOldestWhile(PackedCell clearCell, Fill&& fill) {
        if (!isFull() || _count == 0) {
            return 0;
        }
        // Kept in registers across the calls: `fill` stores cells, which could alias them.
        BufferLine* const slots = _slots.data();
        const size_t size = _slots.size();
        size_t oldest = _start;
        int recycled = 0;
        for (bool more = true; more;) {
            BufferLine& line = slots[oldest];
            if (!line.isMaterialized() || line._extras || clearCell != line._tailBlankCell)
                [[unlikely]] {
                break;
            }
            oldest = oldest + 1 == size ? 0 : oldest + 1;
            ++recycled;
            more = fill(line, line.usedEnd());
        }
        _start = oldest;
        return recycled;
    }
    // Drops the first n lines.
    void trimStart(int n);
    // Removes deleteCount lines at start and inserts `items` there. When the result exceeds
    // maxLength, the oldest lines are dropped; returns how many were.
    int splice(int start, int deleteCount, std::vector<BufferLine> items);
    // Moves lines [start, start + count) by `offset`; lines moved past the end extend the ring
    // (dropping the oldest when it is full), vacated slots read as blank.
    void shiftElements(int start, int count, int offset);
    // Moves one line from index `from` to index `to`, shifting the lines between by one.
    void moveLine(int from, int to);
    // Rotates lines top...bottom up by one: the line at top becomes line bottom, recycled.
    RecycleResult shiftUpAndRecycleLines(int top, int bottom, PackedCell clearCell, WrapCause wrap,
                                         BidiPresentationState bidi);
    // Empties the ring and sets a new maximum.
    void reset(int maxLength);
    // Sets a new maximum keeping the lines; the oldest lines beyond it are dropped. Returns
    // how many were.
    int setMaxLength(int maxLength);
    // Replaces the content by `lines` (oldest first), dropping the oldest beyond maxLength.
    // Returns how many were dropped.
    int assign(std::vector<BufferLine> lines);
    // Moves every line out, oldest first, leaving the ring empty.
    std::vector<BufferLine> takeAll();
    // Pointers to the stored lines in order (never-written slots included, unmaterialised).
    std::vector<const BufferLine*> getArray() const;

    // A line of the ring gained (+1) or lost (-1) its images outside the ring's operations.
    void adjustLinesWithImages(int delta) { _linesWithImages += delta; }
    void recountLinesWithImages();

    // Count and start inside the slots, no more slots than maxLength, no line kept outside the
    // live range, and the image-line count right. O(slots): for tests and fuzzing.
    bool invariantsHold() const;
    // Heap held by the slots and their lines. O(slots).
    size_t allocatedBytes() const;

private:
    size_t slot(int index) const {
        size_t s = _start + size_t(index);
        return s >= _slots.size() ? s - _slots.size() : s;
    }
    void ensureCapacity(int needed);
    void materialize(BufferLine& line);
    BufferLine& recycleOldestSlowly(PackedCell clearCell, WrapCause wrap,
                                    BidiPresentationState bidi);
    void drop(BufferLine& line);
    void adopt(BufferLine& line);

    std::vector<BufferLine> _slots;
    size_t _start = 0;
    int _count = 0;
    int _maxLength;
    bool _isLive;
    int _linesWithImages = 0;
    BlankLineTemplate _template;
};

} // namespace orvik
