// Printing: runs of printable bytes become cells. Three routes: plain ASCII is written 16 bytes
// at a time straight into the line; well-formed multi-byte text is decoded in one loop that
// decides each join once and writes the cells between joins as a batch; everything else
// (character sets, malformed or split UTF-8, controls) is decoded scalar by scalar through
// printScalar. The fast routes only run where the general one would give the same cells.
#include "orvik/terminal/Terminal.h"

#include "base/Utf8.h"
#include "orvik/cells/UnicodeUtil.h"
#include "orvik/parser/EscapeSequenceParser.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

namespace orvik {

namespace {

// Hangul syllable sequences (L, V, T, LV, LVT) that stay one cluster.
bool hangulJoins(GraphemeProperty previous, GraphemeProperty next) {
    using H = GraphemeProperty::Hangul;
    H p = previous.hangul();
    H n = next.hangul();
    if (p == H::l) {
        return n == H::l || n == H::v || n == H::lv || n == H::lvt;
    }
    if (p == H::v || p == H::lv) {
        return n == H::v || n == H::t;
    }
    if (p == H::t || p == H::lvt) {
        return n == H::t;
    }
    return false;
}

// An Indic consonant joins a cluster that ends in consonant (extend | linker)* with a linker
// among them.
bool endsInConjunctLinker(std::u32string_view cluster) {
    bool linker = false;
    for (size_t i = cluster.size(); i-- > 0;) {
        GraphemeProperty::Conjunct c = UnicodeUtil::graphemeProperty(cluster[i]).conjunct();
        if (c == GraphemeProperty::Conjunct::linker) {
            linker = true;
        } else if (c != GraphemeProperty::Conjunct::extend) {
            return linker && c == GraphemeProperty::Conjunct::consonant;
        }
    }
    return false;
}

// Scalars below U+0400 never invite a join: the quick test of printCellQuickly.
constexpr bool invitesNoJoinBelow(char32_t bound) {
    for (char32_t c = 0; c < bound; ++c) {
        if (c == UnicodeUtil::kZeroWidthJoiner || UnicodeUtil::graphemeProperty(c).isPrepend()) {
            return false;
        }
    }
    return true;
}
static_assert(invitesNoJoinBelow(0x400));

// Decodes one well-formed multi-byte scalar at the start of `bytes`; 0 when the bytes are not
// one (malformed, or cut short), which the general decoder then sorts out.
inline size_t decodeWellFormed(const uint8_t* bytes, size_t length, char32_t& scalar) {
    auto continuation = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    const uint8_t b0 = bytes[0];
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (length >= 2 && continuation(bytes[1])) {
            scalar = char32_t(b0 & 0x1F) << 6 | char32_t(bytes[1] & 0x3F);
            return 2;
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (length >= 3) {
            const uint8_t b1 = bytes[1];
            const uint8_t low = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            const uint8_t high = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
            if (b1 >= low && b1 <= high && continuation(bytes[2])) {
                scalar = char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 |
                         char32_t(bytes[2] & 0x3F);
                return 3;
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (length >= 4) {
            const uint8_t b1 = bytes[1];
            const uint8_t low = b0 == 0xF0 ? 0x90 : 0x80;
            const uint8_t high = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
            if (b1 >= low && b1 <= high && continuation(bytes[2]) && continuation(bytes[3])) {
                scalar = char32_t(b0 & 0x07) << 18 | char32_t(b1 & 0x3F) << 12 |
                         char32_t(bytes[2] & 0x3F) << 6 | char32_t(bytes[3] & 0x3F);
                return 4;
            }
        }
    }
    return 0;
}

// The cursor as the painting loops keep it in registers, with the lowest and highest row they
// touched: CUP marks the row it leaves and the row it goes to dirty, printing the row it prints
// on, so only those two bounds count.
struct PaintingCursor {
    int x;
    int y;
    bool pendingWrap;
    bool startsNewGrapheme;
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();

    void markRow() {
        low = std::min(low, y);
        high = std::max(high, y);
    }
    // CUP, as setCursor, with its parameters as read (0 when absent); the row it leaves is
    // the caller's to mark, when not marked yet.
    void moveTo(const Terminal::CursorAddressing& addressing, int32_t row, int32_t col) {
        x = addressing.col(std::max(col, 1) - 1);
        y = addressing.row(std::max(row, 1) - 1);
        markRow();
        pendingWrap = false;
        startsNewGrapheme = true;
    }
    // Past a narrow cell just written at the cursor, as insertNarrowCellQuickly moves it.
    void advance(const Buffer& buffer) {
        startsNewGrapheme = false;
        if (x == buffer.rightLimitAt(x)) {
            pendingWrap = true;
        } else {
            ++x;
        }
    }
};

} // namespace

const uint8_t* Terminal::paintAtCursorPositions(int32_t row, int32_t col, const uint8_t* bytes,
                                                const uint8_t* end) noexcept {
    Buffer& buffer = *_buffer;
    if (!cellPaintingOpen()) {
        return nullptr;
    }
    const CursorAddressing addressing = cursorAddressing();
    const uint64_t style = PackedCell::makeScalar(0, _curStyleID).rawValue;
    PaintingCursor cursor{buffer.x(), buffer.y(), false, true};
    cursor.markRow();
    bool printed = false;
    const uint8_t* p = bytes;
    // Cursor addressing alone: no calls, everything in registers. Another sequence (a colour
    // change, say) ends the run; paintCellsFrom goes on from the character after it.
    for (;;) {
        cursor.moveTo(addressing, row, col);
        // The character, as the parser hands it to handlePrintCharacter and printCellQuickly
        // writes it. Nothing joins a cell that the cursor was just moved to, and no wrap is
        // pending.
        if (p == end || *p < 0x20 || *p > 0x7E || (p + 1 != end && p[1] >= 0x20) ||
            !buffer.writeNarrowCellQuickly(
                cursor.x, cursor.y, PackedCell(style | (uint64_t(*p) << PackedCell::kContentShift)),
                [](PackedCell) { return true; })) {
            break;
        }
        ++p;
        printed = true;
        cursor.advance(buffer);
        // The next CUP in the form the parser's short parse reads.
        if (end - p < 10 || p[0] != 0x1B || p[1] != '[') {
            break;
        }
        const int at = csifast::cursorPositionParameters(ByteRunScanner::load64(p + 2), row, col);
        if (at < 0) {
            break;
        }
        p += 2 + at + 1;
    }
    buffer.setX(cursor.x);
    buffer.setY(cursor.y);
    buffer.setPendingWrap(cursor.pendingWrap);
    updateRows(cursor.low, cursor.high);
    _cursorStartsNewGrapheme = cursor.startsNewGrapheme;
    if (printed) {
        _printPayloadCode = 0;
    }
    return p;
}

const uint8_t* Terminal::paintCellsFrom(const uint8_t* bytes, const uint8_t* end) noexcept {
    if (!cellPaintingOpen()) {
        handlePrintCharacter(*bytes);
        return bytes + 1;
    }
    Buffer& buffer = *_buffer;
    const CursorAddressing addressing = cursorAddressing();
    // Neither CUP nor SGR changes the cell flags, and SGR moves no line: the line is looked up
    // once per row, when the first character is printed there.
    const uint64_t flags = buffer.narrowCellFlags();
    uint64_t style = PackedCell::makeScalar(0, _curStyleID).rawValue | flags;
    BufferLine* line = nullptr;
    PaintingCursor cursor{buffer.x(), buffer.y(), buffer.pendingWrap(), _cursorStartsNewGrapheme};
    bool printed = false;
    const uint8_t* p = bytes;
    for (;;) {
        // The character after a sequence, as the parser hands it to handlePrintCharacter and
        // printCellQuickly writes it.
        if (p != end && *p >= 0x20 && *p <= 0x7E && (p + 1 == end || p[1] < 0x20)) {
            if (cursor.pendingWrap) {
                break;
            }
            if (line == nullptr) {
                line = &buffer.screenLine(cursor.y);
            }
            const bool acceptsAny = cursor.startsNewGrapheme;
            if (!Buffer::writeNarrowCellQuickly(
                    *line, cursor.x,
                    PackedCell(style | (uint64_t(*p) << PackedCell::kContentShift)),
                    [acceptsAny](PackedCell previous) {
                        return acceptsAny || joinsNothingQuickly(previous);
                    })) {
                break;
            }
            ++p;
            printed = true;
            cursor.markRow();
            cursor.advance(buffer);
        }
        // The next sequence: a CUP in the form the parser's short parse reads, or an SGR the
        // direct read takes. A private marker or a colon first is the parser's.
        if (end - p < 3 || p[0] != 0x1B || p[1] != '[' || (p[2] >= ':' && p[2] <= '?')) {
            break;
        }
        int32_t row;
        int32_t col;
        // The CUP read needs its 'H' among these eight bytes: a longer SGR, which has no byte
        // of 0x40 or more there, goes straight to the SGR read.
        if (const uint64_t word = end - p >= 10 ? ByteRunScanner::load64(p + 2) : 0;
            (word & 0x4040404040404040) != 0) {
            if (const int at = csifast::cursorPositionParameters(word, row, col); at >= 0) {
                p += 2 + at + 1;
                cursor.markRow();
                cursor.moveTo(addressing, row, col);
                line = nullptr;
                continue;
            }
        }
        const uint8_t* const after = applySgrBytes(p + 2, end);
        if (!after) {
            break;
        }
        p = after;
        style = PackedCell::makeScalar(0, _curStyleID).rawValue | flags;
    }
    buffer.setX(cursor.x);
    buffer.setY(cursor.y);
    buffer.setPendingWrap(cursor.pendingWrap);
    if (cursor.low <= cursor.high) {
        updateRows(cursor.low, cursor.high);
    }
    _cursorStartsNewGrapheme = cursor.startsNewGrapheme;
    if (printed) {
        _printPayloadCode = 0;
    }
    if (p == bytes) {
        // The quick route does not take the character: the general one does.
        handlePrintCharacter(*bytes);
        return bytes + 1;
    }
    return p;
}

void Terminal::handlePrintBorrowed(std::string_view text) noexcept {
    _printPayloadCode = _reports.activeHyperlink ? resolveActiveHyperlink().value_or(0) : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    // One character between two sequences, as full-screen programs paint: the cell goes in
    // directly, as printScalar would put it.
    if (length == 1 && bytes[0] >= 0x20 && bytes[0] <= 0x7E && printFastPathsOpen()) {
        if (printCellQuickly(bytes[0])) {
            return;
        }
        const PackedCell cell =
            PackedCell::makeScalar(bytes[0], _curStyleID, WidthState::narrow, printPayloadCode());
        if (_cursorStartsNewGrapheme || !previousCellInvitesJoin()) {
            insertCell(cell);
            _cursorStartsNewGrapheme = false;
            return;
        }
    }
    size_t i = 0;
    while (i < length) {
        if (printFastPathsOpen()) {
            // The buffer finds where the printable ASCII ends.
            const uint8_t first = bytes[i];
            if (first >= 0x20 && first <= 0x7E &&
                (_cursorStartsNewGrapheme || !previousCellInvitesJoin())) {
                if (const size_t used = printAsciiRun(bytes + i, length - i)) {
                    i += used;
                    continue;
                }
            }
            if (first >= 0xC2) {
                if (const size_t used = printScalarRun(bytes + i, length - i)) {
                    i += used;
                    continue;
                }
            }
        }
        i += printGeneral(bytes + i, length - i);
    }
}

// Runs of multi-byte scalars, and the short stretches of ASCII between them (the space between
// two words), as printScalar would put them one by one, with one join decision per scalar against
// the cell it would join: the cell before the cursor is found once, and after that it is the
// cell just made or joined. Cells that join nothing are collected and written as one batch.
// Malformed UTF-8, controls, more than a few ASCII bytes in a row (the ASCII route's) and a
// join that widens a cell end the run; the general route takes over from there.
size_t Terminal::printScalarRun(const uint8_t* bytes, size_t length) {
    constexpr size_t kBatch = 64;
    // Raw storage: an array of cells would be zeroed first on every call.
    alignas(PackedCell) std::byte storage[kBatch * sizeof(PackedCell)];
    std::array<size_t, kBatch> ends; // bytes consumed up to and including each cell
    size_t count = 0;
    size_t committed = 0; // bytes written or joined so far
    auto cellBase = [this] {
        return PackedCell::makeScalar(0, _curStyleID, WidthState::narrow, printPayloadCode())
            .rawValue;
    };
    uint64_t base = cellBase();
    const uint64_t wideBits = PackedCell::makeScalar(0, 0, WidthState::wide).rawValue;
    const uint64_t zeroWidthBits = PackedCell::makeScalar(0, 0, WidthState::zeroWidth).rawValue;
    // Writes the batch; false when the buffer took only part of it.
    auto flush = [&] {
        if (count == 0) {
            return true;
        }
        const PackedCell* const cells = std::launder(reinterpret_cast<PackedCell*>(storage));
        size_t written = 0;
        if (_userScrolling || _buffer->yBase() != _buffer->yDisp()) [[unlikely]] {
            // The view does not follow the output, so a wrap that scrolls moves the rows
            // printed so far within it: each cell is marked as the general route marks it.
            while (written < count) {
                const int startRow = _buffer->y();
                if (_buffer->insertCellRun({cells + written, 1}) == 0) {
                    break;
                }
                updateRows(startRow, _buffer->y());
                ++written;
            }
        } else {
            const int startRow = _buffer->y();
            written = _buffer->insertCellRun({cells, count});
            if (written > 0) {
                updateRows(startRow, _buffer->y());
            }
        }
        if (written > 0) {
            _cursorStartsNewGrapheme = false;
            committed = ends[written - 1];
        }
        const bool all = written == count;
        count = 0;
        return all;
    };

    // The cell a scalar would join: its scalars (empty: none), where they are kept, and its
    // column when it is not the last cell of the batch.
    std::array<char32_t, CellArena::kMaxGraphemeScalars> held;
    std::u32string_view previous;
    int previousCol = -1;
    bool previousWide = false;         // of the last cell of the batch
    GraphemeProperty previousProperty; // of its last scalar
    // Sought only once the run has a scalar to print: reading the line makes a never-written
    // line real, which the general route does not do for bytes it only holds or skips.
    bool targetSought = false;
    auto seekTarget = [&] {
        targetSought = true;
        if (_cursorStartsNewGrapheme) {
            return;
        }
        if (const std::optional<int> col = joinTargetColumn()) {
            const PackedCell cell = _buffer->cursorLine().cell(*col);
            if (cell.kind() == CellKind::grapheme) {
                previous = _cellArena->graphemeScalars(cell.graphemeID());
            } else {
                held[0] = cell.scalar();
                previous = std::u32string_view(held.data(), 1);
            }
            previousCol = *col;
            if (!previous.empty()) {
                previousProperty = UnicodeUtil::graphemeProperty(previous.back());
            }
        }
    };

    constexpr size_t kShortAscii = 8;
    size_t asciiEnd = 0; // the end of the printable ASCII the run has looked at
    size_t at = 0;
    while (at < length) {
        const uint8_t first = bytes[at];
        char32_t c;
        size_t used = 1;
        if (first < 0x80) {
            if (at >= asciiEnd) {
                // A word or two of ASCII between multi-byte text stays in the run; a longer
                // stretch is the ASCII route's.
                asciiEnd = at;
                while (asciiEnd < length && asciiEnd - at <= kShortAscii &&
                       bytes[asciiEnd] >= 0x20 && bytes[asciiEnd] <= 0x7E) {
                    ++asciiEnd;
                }
                if (asciiEnd == at || asciiEnd - at > kShortAscii) {
                    break;
                }
            }
            c = first;
        } else {
            used = decodeWellFormed(bytes + at, length - at, c);
            if (used == 0) {
                break;
            }
        }
        const int width = UnicodeUtil::scalarWidth(c, _options.regionalIndicatorWidth);
        if (width < 0) {
            break;
        }
        if (!targetSought) [[unlikely]] {
            seekTarget();
        }
        const GraphemeProperty property = UnicodeUtil::graphemeProperty(c);
        // Most scalars join only a cell that ends in a joiner or a prepended mark.
        const bool joinsOnlyAfterJoiners = width > 0 && property.isEmpty() &&
                                           !UnicodeUtil::isRegionalIndicator(c) &&
                                           !UnicodeUtil::isEmojiModifier(c);
        bool joins = false;
        if (!previous.empty()) {
            if (joinsOnlyAfterJoiners) {
                joins = (previous.back() == UnicodeUtil::kZeroWidthJoiner ||
                         previousProperty.isPrepend()) &&
                        shouldJoin(previous, c);
            } else if (property.isExtend() && !property.isControl() &&
                       !previousProperty.isControl() && !UnicodeUtil::isEmojiModifier(c)) {
                joins = true; // a mark, joiner or variation selector, as shouldJoin decides
            } else {
                joins = shouldJoin(previous, c);
            }
        }
        if (!joins) {
            if (count == kBatch && !flush()) {
                return committed;
            }
            new (storage + count * sizeof(PackedCell))
                PackedCell(base | uint64_t(c) << PackedCell::kContentShift |
                           (width == 2   ? wideBits
                            : width == 0 ? zeroWidthBits
                                         : 0));
            at += used;
            ends[count++] = at;
            held[0] = c;
            previous = std::u32string_view(held.data(), 1);
            previousCol = -1;
            previousWide = width == 2;
            previousProperty = property;
            continue;
        }
        if (previousCol < 0 && count > 0) {
            // The cell to join is still in the batch: it takes the scalar there, as joinInto
            // would in the line, unless the join widens it or the cluster table is full.
            PackedCell& last = std::launder(reinterpret_cast<PackedCell*>(storage))[count - 1];
            const size_t n = previous.size();
            bool done = n >= CellArena::kMaxGraphemeScalars; // a full cluster drops the scalar
            if (!done) {
                held[n] = c;
                const std::u32string_view cluster(held.data(), n + 1);
                if (const std::optional<uint32_t> id = _cellArena->internJoined(last, cluster)) {
                    WidthState state = WidthState(last.widthStateCode());
                    const bool wasWide = state == WidthState::wide;
                    // A cell made in the batch has the width columnWidth gives its cluster
                    // (zero-width or narrow here), so only the step for this scalar is needed.
                    const int newWidth =
                        wasWide ? 2
                                : UnicodeUtil::joinedWidth(state == WidthState::zeroWidth ? 0 : 1,
                                                           held[n - 1], c);
                    if (wasWide || newWidth != 2) {
                        if (newWidth == 1 && state == WidthState::zeroWidth) {
                            state = WidthState::narrow; // a lone mark that now has a base
                        }
                        last = _cellArena->replacingContent(last, *id, state);
                        previous = cluster;
                        previousProperty = property;
                        done = true;
                    }
                }
            }
            if (done) {
                at += used;
                ends[count - 1] = at;
                continue;
            }
        }
        if (!flush()) {
            return committed;
        }
        if (previousCol < 0) {
            // The cell just written: before the cursor, or under it with a wrap pending.
            previousCol =
                (_buffer->pendingWrap() ? _buffer->x() : _buffer->x() - 1) - (previousWide ? 1 : 0);
        }
        // Held here first: a reclamation while interning replaces the arena `previous` may
        // point into.
        const size_t n = previous.size();
        if (previous.data() != held.data()) {
            std::copy(previous.begin(), previous.end(), held.begin());
        }
        const JoinOutcome outcome = joinInto(previousCol, {held.data(), n}, c);
        at += used;
        committed = at;
        _cursorStartsNewGrapheme = false;
        if (outcome == JoinOutcome::widened) {
            return committed;
        }
        base = cellBase(); // a reclamation renumbers the styles
        if (outcome == JoinOutcome::joined) {
            held[n] = c;
            previousProperty = property;
        }
        previous = std::u32string_view(held.data(), outcome == JoinOutcome::joined ? n + 1 : n);
    }
    flush();
    return committed;
}

size_t Terminal::printAsciiRun(const uint8_t* bytes, size_t length) {
    Buffer& buffer = *_buffer;
    if (_userScrolling || buffer.yBase() != buffer.yDisp()) [[unlikely]] {
        // The view does not follow the output, so a wrap that scrolls moves the rows printed
        // so far within it: one row at a time, each marked with the view as it stood when the
        // general route marked that row's characters.
        size_t done = 0;
        while (done < length) {
            int x = buffer.x();
            int limit = buffer.rightLimit();
            if (buffer.pendingWrap()) {
                x = buffer.modes.marginMode ? buffer.marginLeft() : 0;
                limit = buffer.modes.marginMode ? buffer.marginRight() : buffer.cols() - 1;
            }
            const int startRow = buffer.y();
            const size_t used = buffer.insertAsciiRun(
                {bytes + done, std::min(length - done, size_t(limit - x + 1))}, _curStyleID,
                _printPayloadCode);
            if (used == 0) {
                break;
            }
            updateRows(startRow, buffer.y());
            _cursorStartsNewGrapheme = false;
            done += used;
        }
        return done;
    }
    const int startRow = buffer.y();
    const size_t used = buffer.insertAsciiRun({bytes, length}, _curStyleID, _printPayloadCode);
    if (used > 0) {
        updateRows(startRow, buffer.y());
        _cursorStartsNewGrapheme = false;
    }
    return used;
}

size_t Terminal::printAsciiFromGround(const uint8_t* bytes, const uint8_t* end) noexcept {
    // The preconditions of the ASCII route in handlePrintBorrowed.
    if (!printFastPathsOpen() || (!_cursorStartsNewGrapheme && previousCellInvitesJoin())) {
        return 0;
    }
    Buffer& buffer = *_buffer;
    const uint8_t* p = bytes;
    for (;;) {
        _printPayloadCode = _reports.activeHyperlink ? resolveActiveHyperlink().value_or(0) : 0;
        const size_t used = printAsciiRun(p, size_t(end - p));
        if (used == 0) {
            break;
        }
        p += used;
        // Log output is lines of text ending in CR LF: the next line goes on here as long as
        // it starts with printable ASCII. After the line feed the cursor starts a new
        // grapheme, and nothing else the preconditions read has changed.
        if (end - p < 3 || p[0] != 0x0D || p[1] != 0x0A || p[2] < 0x20 || p[2] > 0x7E) {
            break;
        }
        // On the bottom row of a full scrollback, the buffer takes the lines and their scrolls
        // in one loop; the dirty rows and the scroll notice are what each scroll and print
        // would have marked: every row from the top (they moved), the bottom row changed.
        if (_activeSelectionCount == 0 && !_userScrolling && !_reports.activeHyperlink) {
            const size_t lines =
                buffer.insertAsciiLines({p, size_t(end - p)}, _curStyleID, _printPayloadCode,
                                        _currentEraseBlankCell, _bidiState);
            if (lines > 0) {
                const int bottom = buffer.y();
                _refreshStart = std::min(_refreshStart, 0);
                updateRange(bottom);
                notifyScrolled();
                _cursorStartsNewGrapheme = false;
                p += lines;
                break;
            }
        }
        carriageReturnLineFeed();
        p += 2;
    }
    return size_t(p - bytes);
}

size_t Terminal::printGeneral(const uint8_t* bytes, size_t length) {
    if (_putbackLength == 0 && bytes[0] < 0x80) {
        const uint8_t byte = bytes[0];
        if (byte < 0x7F) {
            printScalar(_charset ? _charset->translate(byte) : char32_t(byte));
        }
        // DEL prints nothing.
        return 1;
    }
    if (_putbackLength == 0) {
        char32_t scalar;
        if (size_t used = decodeWellFormed(bytes, length, scalar)) {
            printScalar(scalar);
            return used;
        }
    }
    // Complete the sequence left over from the previous run first, or sort out a malformed or
    // cut-short one.
    std::array<uint8_t, 4> sequence{};
    const size_t held = _putbackLength;
    std::copy_n(_putback.begin(), held, sequence.begin());
    const size_t taken = std::min(sequence.size() - held, length);
    std::copy_n(bytes, taken, sequence.begin() + held);
    base::Utf8Decoded decoded = base::decodeUtf8(
        std::string_view(reinterpret_cast<const char*>(sequence.data()), held + taken));
    if (decoded.status == base::Utf8Status::incomplete) {
        // The run ends inside a sequence: wait for the next run.
        std::copy_n(sequence.begin(), held + taken, _putback.begin());
        _putbackLength = uint8_t(held + taken);
        return taken;
    }
    _putbackLength = 0;
    // Only the maximal ill-formed subpart is consumed (it becomes one U+FFFD); the byte that
    // ended it is read again.
    printScalar(decoded.status == base::Utf8Status::ok ? decoded.scalar
                                                       : base::kReplacementCharacter);
    return decoded.length > held ? decoded.length - held : 0;
}

void Terminal::flushPendingUtf8Bytes() {
    _putbackLength = 0;
    printScalar(base::kReplacementCharacter);
}

void Terminal::insertCell(PackedCell cell) {
    const int startRow = _buffer->y();
    _buffer->insertCharacter(cell);
    updateRows(startRow, _buffer->y());
}

std::optional<int> Terminal::joinTargetColumn() {
    Buffer& buffer = *_buffer;
    int col = buffer.pendingWrap() ? buffer.x() : buffer.x() - 1;
    const BufferLine& line = buffer.cursorLine();
    while (col >= 0 && col < line.count() && CellShape::isWideRightHalf(line.cell(col))) {
        --col;
    }
    if (col < 0 || col >= line.count() || !line.cell(col).hasCharacter()) {
        return std::nullopt;
    }
    return col;
}

bool Terminal::previousCellInvitesJoin() {
    // Asked before nearly every print run: the cell before the cursor (the left half when it
    // is the right half of a wide character) is read directly, without joinTargetColumn.
    Buffer& buffer = *_buffer;
    const int col = buffer.pendingWrap() ? buffer.x() : buffer.x() - 1;
    const BufferLine& line = buffer.cursorLine();
    if (col < 0 || col >= line.count()) {
        return false;
    }
    PackedCell cell = line.cell(col);
    if (CellShape::isWideRightHalf(cell)) {
        if (col == 0) {
            return false;
        }
        cell = line.cell(col - 1);
        if (CellShape::isWideRightHalf(cell)) {
            // Right halves in a row: the general search settles it.
            const std::optional<int> target = joinTargetColumn();
            return target && cellInvitesJoin(line.cell(*target));
        }
    }
    switch (cell.kind()) {
    case CellKind::scalar:
        return cell.scalar() != 0 && cellInvitesJoin(cell);
    case CellKind::grapheme:
        return cellInvitesJoin(cell);
    default:
        return false; // a colour-only blank holds no character
    }
}

bool Terminal::cellInvitesJoin(PackedCell cell) const {
    char32_t last;
    if (cell.kind() == CellKind::grapheme) {
        std::u32string_view scalars = _cellArena->graphemeScalars(cell.graphemeID());
        if (scalars.empty()) {
            return false;
        }
        last = scalars.back();
    } else {
        last = cell.scalar();
    }
    return last == UnicodeUtil::kZeroWidthJoiner || UnicodeUtil::graphemeProperty(last).isPrepend();
}

bool Terminal::shouldJoin(std::u32string_view cluster, char32_t scalar) const {
    const char32_t last = cluster.back();
    const GraphemeProperty next = UnicodeUtil::graphemeProperty(scalar);
    const GraphemeProperty previous = UnicodeUtil::graphemeProperty(last);
    if (UnicodeUtil::isEmojiModifier(scalar)) {
        return UnicodeUtil::isEmojiModifierBase(last);
    }
    if (next.isControl() || previous.isControl()) {
        return false;
    }
    if (next.isExtend() || next.isSpacingMark() || previous.isPrepend()) {
        return true;
    }
    if (hangulJoins(previous, next)) {
        return true;
    }
    if (last == UnicodeUtil::kZeroWidthJoiner) {
        return true;
    }
    if (UnicodeUtil::isRegionalIndicator(scalar) && UnicodeUtil::isRegionalIndicator(last)) {
        // Flags pair up: a third indicator starts the next flag.
        return std::count_if(cluster.begin(), cluster.end(), UnicodeUtil::isRegionalIndicator) %
                   2 ==
               1;
    }
    if (next.conjunct() == GraphemeProperty::Conjunct::consonant && endsInConjunctLinker(cluster)) {
        return true;
    }
    return UnicodeUtil::scalarWidth(scalar, _options.regionalIndicatorWidth) == 0;
}

void Terminal::printScalar(char32_t scalar) {
    const int width = UnicodeUtil::scalarWidth(scalar, _options.regionalIndicatorWidth);
    if (width < 0) {
        return; // controls never print
    }
    // Most scalars can only join a cell that ends in a joiner or a prepended mark: check that
    // first, without reading the cell's cluster.
    const bool joinsOnlyAfterJoiners =
        width > 0 && UnicodeUtil::graphemeProperty(scalar).isEmpty() &&
        !UnicodeUtil::isRegionalIndicator(scalar) && !UnicodeUtil::isEmojiModifier(scalar);
    if (!_cursorStartsNewGrapheme && (!joinsOnlyAfterJoiners || previousCellInvitesJoin())) {
        if (std::optional<int> col = joinTargetColumn()) {
            // The cell's scalars where the arena keeps them: copied only when they join.
            const PackedCell cell = _buffer->cursorLine().cell(*col);
            const char32_t single = cell.kind() == CellKind::scalar ? cell.scalar() : 0;
            const std::u32string_view cluster = cell.kind() == CellKind::grapheme
                                                    ? _cellArena->graphemeScalars(cell.graphemeID())
                                                : single != 0 ? std::u32string_view(&single, 1)
                                                              : std::u32string_view();
            if (!cluster.empty() && shouldJoin(cluster, scalar)) {
                joinInto(*col, cluster, scalar);
                _cursorStartsNewGrapheme = false;
                return;
            }
        }
    }
    const WidthState state = width == 2   ? WidthState::wide
                             : width == 0 ? WidthState::zeroWidth
                                          : WidthState::narrow;
    insertCell(PackedCell::makeScalar(scalar, _curStyleID, state, printPayloadCode()));
    _cursorStartsNewGrapheme = false;
}

Terminal::JoinOutcome Terminal::joinInto(int col, std::u32string_view existing, char32_t scalar) {
    Buffer& buffer = *_buffer;
    if (existing.size() >= CellArena::kMaxGraphemeScalars) {
        // A cluster has room for this many; further joiners are dropped.
        return JoinOutcome::unchanged;
    }
    // Copied first: a reclamation while interning replaces the arena `existing` points into.
    std::array<char32_t, CellArena::kMaxGraphemeScalars> scalars;
    std::copy(existing.begin(), existing.end(), scalars.begin());
    scalars[existing.size()] = scalar;
    const std::u32string_view cluster(scalars.data(), existing.size() + 1);
    BufferLine* linePointer = &buffer.cursorLine();
    const CellArena* const arena = _cellArena.get();
    const std::optional<uint32_t> clusterID = internCluster(linePointer->cell(col), cluster);
    if (!clusterID) {
        return JoinOutcome::unchanged; // the cluster table is full: the cell keeps what it had
    }
    if (_cellArena.get() != arena) {
        linePointer = &buffer.cursorLine(); // a reclamation re-encoded the lines
    }
    BufferLine& line = *linePointer;
    PackedCell cell = line.cell(col);
    const bool wasWide = CellShape::isWideLeftHalf(cell);
    // A wide cell stays wide whatever joins it: only a narrower cell needs the new width.
    const int newWidth =
        wasWide ? 2 : UnicodeUtil::columnWidth(cluster, _options.regionalIndicatorWidth);
    WidthState state = WidthState(cell.widthStateCode());
    if (!wasWide && newWidth == 1 && state == WidthState::zeroWidth) {
        state = WidthState::narrow; // a lone mark that now has a base
    }
    PackedCell joined = _cellArena->replacingContent(cell, *clusterID, state);
    const int row = buffer.y();
    updateRange(row);
    if (wasWide || newWidth != 2) {
        line.setCell(col, joined);
        return JoinOutcome::joined;
    }
    // The cluster became two columns wide.
    const int right = col + 1;
    const int limit = buffer.rightLimit();
    if (right <= limit && right < buffer.cols()) {
        if (_modes.insertMode) {
            line.insertCells(right, 1, limit, _currentEraseBlankCell);
        }
        line.repairWideSeam(right + 1);
        joined = joined.withWidthState(WidthState::wide);
        line.setCell(col, joined);
        line.setCell(right, CellShape::rightHalfOf(joined));
        if (right == limit || right == buffer.cols() - 1) {
            buffer.setX(right);
            buffer.setPendingWrap(true);
        } else {
            buffer.setX(right + 1);
        }
        return JoinOutcome::widened;
    }
    if (!_modes.wraparound) {
        line.setCell(col, joined); // no room and no wrap: it stays narrow
        return JoinOutcome::joined;
    }
    // At the right edge: print it again at the cursor, which wraps it to the next line.
    line.setCell(col, CellShape::emptied(cell));
    insertCell(
        joined.withWidthState(WidthState::wide).withSemanticContentCode(0).withProtected(false));
    return JoinOutcome::widened;
}

} // namespace orvik
