/*
 * Keeps a buffer's lines in a ring of slots and implements every operation that adds, removes,
 * moves or recycles them. Logical index i is mapped to a slot by slot(), which wraps start plus
 * index at most once. Every line that leaves the live range goes through drop(), and every line
 * that enters it goes through adopt(). That keeps the image-line count equal to the live lines
 * with images, and puts entering lines in the template arena on a live ring. ensureCapacity grows
 * the slots and lays the lines out again from slot 0, so code that runs after it may not rely on
 * earlier slot numbers or on _start.
 */
#include "orvik/buffer/CircularBufferLineList.h"

#include <algorithm>

namespace orvik {

// A negative maxLength clamps to 0, which makes a ring that discards every pushed line.
CircularBufferLineList::CircularBufferLineList(int maxLength, bool isLive)
    : _maxLength(std::clamp(maxLength, 0, kMaxLength)), _isLive(isLive) {}

void CircularBufferLineList::ensureCapacity(int needed) {
    // The slots never exceed maxLength. Example: with 16 slots and maxLength 20, needing 17 grows
    // to max(17, 32, 16) = 32, then the cap cuts it to 20.
    needed = std::min(needed, _maxLength);
    if (size_t(needed) <= _slots.size()) {
        return;
    }
    // Doubling keeps appends amortised O(1); the cap keeps a bounded ring from holding more
    // slots than it can use.
    size_t grown = std::max({size_t(needed), _slots.size() * 2, size_t(16)});
    std::vector<BufferLine> fresh(std::min(grown, size_t(_maxLength)));
    // The lines are copied in logical order while _slots is still the old vector, because slot()
    // wraps on the old size.
    for (int i = 0; i < _count; ++i) {
        fresh[size_t(i)] = std::move(_slots[slot(i)]);
    }
    _slots = std::move(fresh);
    _start = 0;
}

// Call this before a live line is overwritten or leaves the live range, or the image-line count
// drifts. Resetting the line frees its cells, which invariantsHold expects of slots past count.
void CircularBufferLineList::drop(BufferLine& line) {
    if (line.hasImages()) {
        --_linesWithImages;
    }
    line = BufferLine();
}

void CircularBufferLineList::adopt(BufferLine& line) {
    // Only lines that hold cells are re-homed. An unmaterialised line gets the template arena
    // later, when it is read.
    if (_isLive && _template.arena && line.isMaterialized() && line.arena() != _template.arena) {
        line.adoptArena(_template.arena);
    }
    // Images are counted after adoption, once per line entering the ring.
    if (line.hasImages()) {
        ++_linesWithImages;
    }
}

void CircularBufferLineList::materialize(BufferLine& line) {
    line = BufferLine(_template.arena, _template.cols, _template.fill, WrapCause::none,
                      _template.bidi);
}

bool CircularBufferLineList::push(BufferLine line) {
    // A zero-length ring reports the line as dropped, as if it entered and left at once.
    if (_maxLength == 0) {
        return true;
    }
    adopt(line);
    // A full ring has exactly maxLength slots. The new line overwrites the oldest slot and start
    // moves on one, so it becomes index count - 1 without moving any other line. Example: 3 slots,
    // start 2: the line goes in slot 2 and start becomes 0.
    if (isFull()) {
        BufferLine& oldest = _slots[_start];
        drop(oldest);
        oldest = std::move(line);
        _start = slot(1);
        return true;
    }
    // Not full: count + 1 fits within maxLength, so this call either finds room or grows the
    // slots.
    ensureCapacity(_count + 1);
    _slots[slot(_count)] = std::move(line);
    ++_count;
    return false;
}

bool CircularBufferLineList::pushBlank() {
    return push(BufferLine());
}

// Popping an empty ring does nothing. The freed slot stays allocated and reads as blank when
// written again.
void CircularBufferLineList::pop() {
    if (_count == 0) {
        return;
    }
    drop(_slots[slot(_count - 1)]);
    --_count;
}

BufferLine& CircularBufferLineList::recycleOldestSlowly(PackedCell clearCell, WrapCause wrap,
                                                        BidiPresentationState bidi) {
    // Taken when the ring is not full, is empty, or its oldest slot was never written.
    if (!isFull() || _count == 0) {
        push(BufferLine(_template.arena, _template.cols, clearCell, wrap, bidi));
        // The pushed line is the newest, at count - 1.
        return (*this)[_count - 1];
    }
    BufferLine& line = _slots[_start];
    _start = slot(1);
    // A never-written oldest slot has no cells to clear, so a line is built from the template with
    // the given content.
    if (!line.isMaterialized()) {
        line = BufferLine(_template.arena, _template.cols, clearCell, wrap, bidi);
    } else if (line.recycle(clearCell, wrap, bidi)) {
        --_linesWithImages;
    }
    return line;
}

void CircularBufferLineList::trimStart(int n) {
    // Example: count 5 and n 7 gives n 5, which empties the ring.
    n = std::clamp(n, 0, _count);
    for (int i = 0; i < n; ++i) {
        drop(_slots[slot(i)]);
    }
    _start = _count == n ? 0 : slot(n);
    _count -= n;
}

// Works in three phases: deleting closes the gap, any overflow over maxLength is trimmed, then a
// gap is opened and the items inserted. Returns only the lines lost to overflow, not deleteCount.
int CircularBufferLineList::splice(int start, int deleteCount, std::vector<BufferLine> items) {
    start = std::clamp(start, 0, _count);
    deleteCount = std::clamp(deleteCount, 0, _count - start);
    if (deleteCount > 0) {
        for (int i = start; i < start + deleteCount; ++i) {
            drop(_slots[slot(i)]);
        }
        // Lines after the deleted span move down by deleteCount. The slots left past the new count
        // are moved-from.
        for (int i = start; i + deleteCount < _count; ++i) {
            _slots[slot(i)] = std::move(_slots[slot(i + deleteCount)]);
        }
        _count -= deleteCount;
    }
    int trimmed = 0;
    // Overflow is taken first from the lines before start, which are the oldest, and then from the
    // front of items. Example: maxLength 10, count 8, start 1, 4 items: overflow 2. One line is
    // trimmed and start becomes 0, then one item is erased, and trimmed is 2.
    int overflow = _count + int(items.size()) - _maxLength;
    if (overflow > 0) {
        int before = std::min(overflow, start);
        trimStart(before);
        start -= before;
        trimmed += before;
        overflow -= before;
        if (overflow > 0) {
            // These would enter and leave at once.
            items.erase(items.begin(), items.begin() + overflow);
            trimmed += overflow;
        }
    }
    int k = int(items.size());
    if (k == 0) {
        return trimmed;
    }
    // Capacity must be ensured before shifting, since growth lays slots out again and resets
    // start.
    ensureCapacity(_count + k);
    // Walking from the end moves each line before its target slot is overwritten.
    for (int i = _count - 1; i >= start; --i) {
        _slots[slot(i + k)] = std::move(_slots[slot(i)]);
    }
    // Items are adopted here, so only the items that survive the overflow trim are counted.
    for (int j = 0; j < k; ++j) {
        adopt(items[size_t(j)]);
        _slots[slot(start + j)] = std::move(items[size_t(j)]);
    }
    _count += k;
    return trimmed;
}

// Out-of-range arguments are ignored, and so is a move that would end below index 0.
void CircularBufferLineList::shiftElements(int start, int count, int offset) {
    if (count <= 0 || offset == 0 || start < 0 || start >= _count || start + offset < 0) {
        return;
    }
    // count is clipped to the lines present from start.
    count = std::min(count, _count - start);
    int newEnd = start + offset + count;
    // A destination that would pass maxLength makes the whole call do nothing.
    if (newEnd > _maxLength) {
        return;
    }
    // The source lines are moved into a temporary first, so source and destination may overlap in
    // either direction.
    std::vector<BufferLine> moving;
    moving.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        moving.push_back(std::move(_slots[slot(start + i)]));
    }
    // The lines gained between the old count and the destination are whatever the slots held,
    // which is blank for never-written slots.
    if (newEnd > _count) {
        ensureCapacity(newEnd);
        _count = newEnd;
    }
    // Each target is dropped before it is overwritten, so its images leave the count. Source slots
    // outside the destination are left moved-from.
    for (int i = 0; i < count; ++i) {
        BufferLine& target = _slots[slot(start + offset + i)];
        drop(target);
        target = std::move(moving[size_t(i)]);
    }
}

void CircularBufferLineList::moveLine(int from, int to) {
    if (from < 0 || to < 0 || from >= _count || to >= _count || from == to) {
        return;
    }
    // Held aside so the shift can overwrite its slot.
    BufferLine moving = std::move(_slots[slot(from)]);
    if (from < to) {
        for (int i = from; i < to; ++i) {
            _slots[slot(i)] = std::move(_slots[slot(i + 1)]);
        }
    } else {
        for (int i = from; i > to; --i) {
            _slots[slot(i)] = std::move(_slots[slot(i - 1)]);
        }
    }
    _slots[slot(to)] = std::move(moving);
}

CircularBufferLineList::RecycleResult
CircularBufferLineList::shiftUpAndRecycleLines(int top, int bottom, PackedCell clearCell,
                                               WrapCause wrap, BidiPresentationState bidi) {
    if (top < 0) {
        return {false, "top < 0"};
    }
    if (bottom < top) {
        return {false, "bottom < top"};
    }
    if (bottom >= _count) {
        return {false, "bottom >= count"};
    }
    // Line top is taken out and lines top+1..bottom move up one. The line count never changes, so
    // only the image count needs adjusting.
    BufferLine recycled = std::move(_slots[slot(top)]);
    for (int i = top; i < bottom; ++i) {
        _slots[slot(i)] = std::move(_slots[slot(i + 1)]);
    }
    // Reported so that the caller can react to images leaving the screen.
    bool hadImages = false;
    if (!recycled.isMaterialized()) {
        recycled = BufferLine(_template.arena, _template.cols, clearCell, wrap, bidi);
    } else if (recycled.recycle(clearCell, wrap, bidi)) {
        hadImages = true;
        --_linesWithImages;
    }
    _slots[slot(bottom)] = std::move(recycled);
    return {hadImages, nullptr};
}

// Releases all slot storage and discards the lines without dropping them one by one. The image
// count is zeroed directly.
void CircularBufferLineList::reset(int maxLength) {
    _slots = std::vector<BufferLine>();
    _start = 0;
    _count = 0;
    _linesWithImages = 0;
    _maxLength = std::clamp(maxLength, 0, kMaxLength);
}

int CircularBufferLineList::setMaxLength(int maxLength) {
    maxLength = std::clamp(maxLength, 0, kMaxLength);
    // Example: 10 lines and a new maximum of 4: the 6 oldest lines are trimmed.
    int trimmed = std::max(_count - maxLength, 0);
    trimStart(trimmed);
    _maxLength = maxLength;
    // The slots are compacted when more are allocated than the new maximum allows, with the lines
    // laid out from slot 0.
    if (_slots.size() > size_t(maxLength)) {
        std::vector<BufferLine> fresh(size_t(std::max(_count, 1)));
        for (int i = 0; i < _count; ++i) {
            fresh[size_t(i)] = std::move(_slots[slot(i)]);
        }
        _slots = std::move(fresh);
        _start = 0;
    }
    return trimmed;
}

int CircularBufferLineList::assign(std::vector<BufferLine> lines) {
    // Only the newest maxLength lines are kept. Example: 12 lines and maxLength 10: the first 2
    // are erased.
    int dropped = std::max(int(lines.size()) - _maxLength, 0);
    if (dropped > 0) {
        lines.erase(lines.begin(), lines.begin() + dropped);
    }
    // The vector becomes the slot storage itself, so there are exactly as many slots as lines.
    _slots = std::move(lines);
    _start = 0;
    _count = int(_slots.size());
    _linesWithImages = 0;
    for (BufferLine& line : _slots) {
        adopt(line);
    }
    return dropped;
}

// Lines are moved out oldest first, and the slot storage is released with them.
std::vector<BufferLine> CircularBufferLineList::takeAll() {
    std::vector<BufferLine> out;
    out.reserve(size_t(_count));
    for (int i = 0; i < _count; ++i) {
        out.push_back(std::move(_slots[slot(i)]));
    }
    _slots = std::vector<BufferLine>();
    _start = 0;
    _count = 0;
    _linesWithImages = 0;
    return out;
}

// The pointers refer to slots, so they are valid only until the next operation that changes the
// ring or grows it.
std::vector<const BufferLine*> CircularBufferLineList::getArray() const {
    std::vector<const BufferLine*> out;
    out.reserve(size_t(_count));
    for (int i = 0; i < _count; ++i) {
        out.push_back(&_slots[slot(i)]);
    }
    return out;
}

// Counts every allocated slot, including those past count.
size_t CircularBufferLineList::allocatedBytes() const {
    size_t bytes = _slots.capacity() * sizeof(BufferLine);
    for (const BufferLine& line : _slots) {
        bytes += line.allocatedBytes();
    }
    return bytes;
}

// Also fails when start is outside the slots or when more slots are allocated than maxLength.
bool CircularBufferLineList::invariantsHold() const {
    const size_t slots = _slots.size();
    if (_count < 0 || _count > _maxLength || size_t(_count) > slots || slots > size_t(_maxLength) ||
        (slots > 0 && _start >= slots)) {
        return false;
    }
    // peek is used so that checking does not materialise never-written slots.
    int withImages = 0;
    for (int i = 0; i < _count; ++i) {
        withImages += peek(i).hasImages() ? 1 : 0;
    }
    // Slots past the newest line hold nothing: a dropped line's cells are freed.
    for (size_t i = size_t(_count); i < slots; ++i) {
        if (_slots[slot(int(i))].isMaterialized()) {
            return false;
        }
    }
    return withImages == _linesWithImages;
}

// Rebuilds the image count by scanning the live lines, in O(count).
void CircularBufferLineList::recountLinesWithImages() {
    _linesWithImages = 0;
    for (int i = 0; i < _count; ++i) {
        if (_slots[slot(i)].hasImages()) {
            ++_linesWithImages;
        }
    }
}

} // namespace orvik
