/*
 * Implements the out-of-line parts of one terminal buffer line: construction and moves, explicit
 * copies for snapshots, metadata setters, cell edits, resizing, rarely used extras, recycling and
 * moving cells to another arena. Each cell edit bumps the generation through touch() and widens
 * the used span through markUsed, so cells outside [usedStart, usedEnd) keep equal to the tail
 * blank cell. hasAnyContent, getTrimmedLength and recycle rely on that to skip the rest of the
 * line. Wide characters are stored as a left half followed by a right half. Range edits call
 * repairWideSeam at the ends they touch before writing, and empty any half left without its
 * partner afterwards. Render identities come from a process-wide atomic counter, and zero marks a
 * slot that was never written.
 */
#include "orvik/buffer/BufferLine.h"

#include "base/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace orvik {

namespace {

// Starts at 1, so that 0 stays free to mean "not materialized". Relaxed ordering still gives every
// caller a distinct value.
std::atomic<uint64_t> renderIdentityCounter{1};

// Returned by reference from semanticMarks() when the line has no extras, so a plain line needs no
// allocation to answer.
const std::vector<SemanticMark> kNoMarks;

// std::fill on a cell type reloads the value after every store (it may alias the target), which
// keeps the loop from being vectorised; the raw word in a local does not.
void fillCells(std::span<PackedCell> cells, PackedCell cell) {
    const uint64_t raw = cell.rawValue;
    if (raw == 0) {
        // The default blank: the C library's memset uses the widest stores the CPU has, which
        // matters on every line feed of a full scrollback (the recycled line is cleared).
        std::memset(static_cast<void*>(cells.data()), 0, cells.size_bytes());
        return;
    }
    PackedCell* out = cells.data();
    for (size_t i = 0; i < cells.size(); ++i) {
        out[i].rawValue = raw;
    }
}
// The image counterpart of kNoMarks, used by images().
const std::vector<std::shared_ptr<const TerminalImage>> kNoImages;

} // namespace

// fetch_add returns the value before the increment, so the first line ever made gets identity 1.
uint64_t BufferLine::nextRenderIdentity() {
    return renderIdentityCounter.fetch_add(1, std::memory_order_relaxed);
}

// Negative widths become 0. The used span starts empty, so every cell counts as tail blank, and
// the tail blank is the fill.
BufferLine::BufferLine(std::shared_ptr<CellArena> arena, int cols, PackedCell fill, WrapCause wrap,
                       BidiPresentationState bidi)
    : _storage(std::move(arena), size_t(std::max(cols, 0)), fill), _wrap(uint8_t(wrap)),
      _bidi(bidi.packed()), _tailBlankCell(fill), _renderIdentity(nextRenderIdentity()) {}

BufferLine::BufferLine(BufferLine&& other) noexcept
    : _storage(std::move(other._storage)), _usedStart(other._usedStart), _usedEnd(other._usedEnd),
      _wrap(other._wrap), _renderMode(other._renderMode), _bidi(other._bidi),
      _tailBlankCell(other._tailBlankCell), _extras(std::move(other._extras)),
      _renderIdentity(std::exchange(other._renderIdentity, 0)), _generation(other._generation),
      _recycleGeneration(other._recycleGeneration) {
    // Leaves the source with an empty, arena-less page and identity 0, so it reads as a
    // never-written slot of width 0.
    other._storage = CellStoragePage(nullptr);
}

BufferLine& BufferLine::operator=(BufferLine&& other) noexcept {
    if (this != &other) {
        _storage = std::move(other._storage);
        other._storage = CellStoragePage(nullptr);
        _tailBlankCell = other._tailBlankCell;
        _extras = std::move(other._extras);
        _renderIdentity = std::exchange(other._renderIdentity, 0);
        _generation = other._generation;
        _recycleGeneration = other._recycleGeneration;
        _usedStart = other._usedStart;
        _usedEnd = other._usedEnd;
        _wrap = other._wrap;
        _renderMode = other._renderMode;
        _bidi = other._bidi;
    }
    return *this;
}

BufferLine::~BufferLine() = default;

// Copies into the source's own arena, so no re-encoding happens. Cloning a never-written slot
// gives another one (identity 0), and both generations restart at 0.
BufferLine BufferLine::clone() const {
    BufferLine copy;
    copy.copyForSnapshot(*this, arena());
    copy._renderIdentity = isMaterialized() ? nextRenderIdentity() : 0;
    copy._generation = 0;
    copy._recycleGeneration = 0;
    return copy;
}

void BufferLine::copyForSnapshot(const BufferLine& from, const std::shared_ptr<CellArena>& arena) {
    if (&from == this) {
        return;
    }
    // The existing page is kept only when both arena and width match. Otherwise a fresh page of
    // the source's width is made.
    if (_storage.arena() != arena || _storage.count() != from._storage.count()) {
        _storage = CellStoragePage(arena, from._storage.count());
    }
    _storage.copyFrom(from._storage, 0, 0, from._storage.count());
    _tailBlankCell = from._tailBlankCell;
    // The tail blank is re-encoded only when both arenas exist and differ. If either is null, its
    // raw value is kept.
    if (from.arena() && arena && from.arena() != arena) {
        _tailBlankCell = arena->transcode(_tailBlankCell, *from.arena());
    }
    // Extras are deep-copied only when they hold something, so an empty Extras never reaches the
    // copy.
    _extras =
        from._extras && !from._extras->empty() ? std::make_unique<Extras>(*from._extras) : nullptr;
    _renderIdentity = from._renderIdentity;
    _generation = from._generation;
    _recycleGeneration = from._recycleGeneration;
    _usedStart = from._usedStart;
    _usedEnd = from._usedEnd;
    _wrap = from._wrap;
    _renderMode = from._renderMode;
    _bidi = from._bidi;
}

void BufferLine::setWrapCause(WrapCause cause) {
    // Setters touch only on a real change, so setting the same value again leaves the generation
    // as it is.
    if (_wrap != uint8_t(cause)) {
        _wrap = uint8_t(cause);
        touch();
    }
}

void BufferLine::setBidiState(BidiPresentationState state) {
    if (_bidi != state.packed()) {
        _bidi = state.packed();
        touch();
    }
}

void BufferLine::setRenderMode(RenderLineMode mode) {
    if (_renderMode != uint8_t(mode)) {
        _renderMode = uint8_t(mode);
        touch();
    }
}

CharData BufferLine::charData(int index) const {
    // Out-of-range indices read as CharData::Null instead of touching storage.
    if (index < 0 || index >= count()) {
        return CharData::Null;
    }
    return arena()->unpack(cell(index));
}

void BufferLine::setCharData(int index, const CharData& data) {
    if (index < 0 || index >= count()) {
        return;
    }
    // If pack fails, the default PackedCell is stored.
    setCell(index, arena()->pack(data).value_or(PackedCell()));
}

size_t BufferLine::allocatedBytes() const {
    size_t bytes = _storage.allocatedBytes();
    if (_extras) {
        // Counts vector capacities, not sizes. Images count as shared_ptr slots, not the image
        // data they point to.
        bytes += sizeof(Extras) + _extras->marks.capacity() * sizeof(SemanticMark) +
                 _extras->images.capacity() * sizeof(_extras->images[0]);
    }
    return bytes;
}

bool BufferLine::invariantsHold() const {
    if (!isMaterialized()) {
        return true;
    }
    const CellArena* cellArena = arena().get();
    if (!cellArena || !cellArena->isValidCell(_tailBlankCell)) {
        return false;
    }
    const std::span<const PackedCell> all = cells();
    const size_t start = size_t(usedStart());
    const size_t end = size_t(usedEnd());
    for (size_t i = 0; i < all.size(); ++i) {
        const PackedCell cell = all[i];
        if (!cellArena->isValidCell(cell) || ((i < start || i >= end) && cell != _tailBlankCell)) {
            return false;
        }
        const bool leftHalf = CellShape::isWideLeftHalf(cell);
        const bool nextIsRightHalf = i + 1 < all.size() && CellShape::isWideRightHalf(all[i + 1]);
        const bool rightHalf = CellShape::isWideRightHalf(cell);
        const bool previousIsLeftHalf = i > 0 && CellShape::isWideLeftHalf(all[i - 1]);
        // For example, a left half in the last column fails, because no right half can follow it.
        if ((leftHalf && !nextIsRightHalf) || (rightHalf && !previousIsLeftHalf)) {
            return false;
        }
    }
    return true;
}

bool BufferLine::hasAnyContent() const {
    int start = usedStart();
    int end = usedEnd();
    // The tail is visible when the used span does not cover the whole line. For example, with 80
    // columns a span of [0, 80) hides it. After clearUsed the span is empty (start clipped to
    // count, end 0), so the whole line is tail.
    bool tailVisible = start > 0 || end < count() || start >= end;
    if (tailVisible && count() > 0 && CellShape::hasContent(_tailBlankCell)) {
        return true;
    }
    for (int i = start; i < end; ++i) {
        if (CellShape::hasContent(cell(i))) {
            return true;
        }
    }
    return false;
}

int BufferLine::getTrimmedLength() const {
    // A tail blank holding a character makes cells past usedEnd significant, so the scan then
    // starts from the full width.
    int end = _tailBlankCell.hasCharacter() ? count() : usedEnd();
    for (int i = end - 1; i >= 0; --i) {
        PackedCell c = cell(i);
        if (c.hasCharacter()) {
            // A wide left half at column 78 of 80 gives 78 + 2 = 80. A left half at column 79
            // would give 81, which is clipped to 80.
            return std::min(i + CellShape::columns(c), count());
        }
    }
    return 0;
}

std::string BufferLine::translateToString(bool trimRight, int startCol, int endCol,
                                          bool skipNullCellsFollowingWide) const {
    int end = endCol < 0 ? count() : std::min(endCol, count());
    if (trimRight) {
        end = std::min(end, getTrimmedLength());
    }
    std::string out;
    const CellArena* cellArena = arena().get();
    for (int i = std::max(startCol, 0); i < end; ++i) {
        PackedCell c = cell(i);
        // Right halves are skipped by default, so a wide character yields its scalar once and no
        // trailing space.
        if (CellShape::isWideRightHalf(c) && skipNullCellsFollowingWide) {
            continue;
        }
        if (c.kind() == CellKind::scalar && c.scalar() != 0) {
            base::appendUtf8(out, c.scalar());
        } else if (c.kind() == CellKind::grapheme && cellArena) {
            for (char32_t s : cellArena->graphemeScalars(c.graphemeID())) {
                base::appendUtf8(out, s);
            }
        } else {
            // Scalar 0 and every other cell kind read as a space.
            out.push_back(' ');
        }
    }
    return out;
}

void BufferLine::fill(PackedCell cell) {
    fillCells(_storage.cells(), cell);
    _tailBlankCell = cell;
    // Every cell now equals the new tail blank, so the span can be emptied instead of widened.
    clearUsed();
    touch();
}

void BufferLine::fill(PackedCell cell, int atCol, int length) {
    int start = std::max(atCol, 0);
    // The sum is taken in 64 bits so that atCol + length cannot overflow int, and a negative
    // length counts as 0. For example, atCol -3, length 5, width 80 gives the range [0, 2).
    int end = std::min<int64_t>(int64_t(atCol) + std::max(length, 0), count());
    if (start >= end) {
        return;
    }
    if (start == 0 && end == count()) {
        // Filling the whole line this way replaces the tail blank and empties the span.
        fill(cell);
        return;
    }
    repairWideSeam(start);
    repairWideSeam(end);
    fillCells(_storage.cells().subspan(size_t(start), size_t(end - start)), cell);
    markUsed(start, end);
    touch();
}

void BufferLine::insertCells(int pos, int n, int rightMargin, PackedCell fill) {
    // The margin is clipped to the last column. Cells right of it never move.
    int limit = std::min(rightMargin, count() - 1);
    if (pos < 0 || pos > limit || n <= 0) {
        return;
    }
    // For example, pos 5, limit 9, n 10 gives n 5: nothing is shifted and cells 5..9 are filled.
    n = std::min(n, limit - pos + 1);
    repairWideSeam(pos);
    // Repairs a wide character that straddles the margin, because the shift would otherwise move
    // one half away from the other. At the line's end, limit + 1 equals count and the call does
    // nothing.
    repairWideSeam(limit + 1);
    auto all = _storage.cells();
    // The ranges overlap and the destination lies to the right, so the copy must run backward.
    std::copy_backward(all.begin() + pos, all.begin() + (limit + 1 - n), all.begin() + limit + 1);
    std::fill_n(all.begin() + pos, n, fill);
    // A wide character whose right half was pushed past the margin loses its left half too.
    if (CellShape::isWideLeftHalf(all[size_t(limit)])) {
        all[size_t(limit)] = CellShape::emptied(all[size_t(limit)]);
    }
    markUsed(pos, limit + 1);
    touch();
}

void BufferLine::deleteCells(int pos, int n, int rightMargin, PackedCell fill) {
    int limit = std::min(rightMargin, count() - 1);
    if (pos < 0 || pos > limit || n <= 0) {
        return;
    }
    n = std::min(n, limit - pos + 1);
    repairWideSeam(pos);
    // The cell at pos + n becomes the first one moved. A wide character split between it and the
    // deleted cells is emptied first. For example, pos 2, n 3, limit 9 moves cells 5..9 to 2..6
    // and fills 7..9.
    repairWideSeam(pos + n);
    repairWideSeam(limit + 1);
    auto all = _storage.cells();
    std::copy(all.begin() + pos + n, all.begin() + limit + 1, all.begin() + pos);
    std::fill(all.begin() + (limit + 1 - n), all.begin() + limit + 1, fill);
    markUsed(pos, limit + 1);
    touch();
}

void BufferLine::reallocate(int cols, PackedCell fill) {
    // The new page starts as all fill, and the old cells are copied over its prefix. Shrinking 80
    // to 40 copies 40 cells. Growing 40 to 80 copies 40 and leaves 40 fill cells.
    CellStoragePage fresh(_storage.arena(), size_t(cols), fill);
    fresh.copyFrom(_storage, 0, 0, std::min<size_t>(size_t(cols), _storage.count()));
    _storage = std::move(fresh);
}

void BufferLine::resize(int cols, PackedCell fill) {
    cols = std::max(cols, 0);
    int old = count();
    if (cols == old) {
        return;
    }
    reallocate(cols, fill);
    if (cols < old) {
        // A left half now in the last column has lost its right half, so it is emptied.
        if (cols > 0 && CellShape::isWideLeftHalf(cell(cols - 1))) {
            _storage[size_t(cols - 1)] = CellShape::emptied(cell(cols - 1));
            markUsed(cols - 1, cols);
        }
        if (_usedEnd != kSpanToEnd && _usedEnd > cols) {
            _usedEnd = uint16_t(std::min(cols, kSpanToEnd - 1));
        }
        if (_extras) {
            for (SemanticMark& mark : _extras->marks) {
                // Marks move onto the last remaining column, or column 0 when the width is 0.
                mark.column = std::min(mark.column, std::max(cols - 1, 0));
            }
        }
    } else if (fill != _tailBlankCell) {
        markUsed(old, cols);
    }
    touch();
}

void BufferLine::copyFrom(const BufferLine& source, int srcCol, int dstCol, int length) {
    if (srcCol < 0 || dstCol < 0 || length <= 0 || srcCol >= source.count() || dstCol >= count()) {
        return;
    }
    // For example, source width 80 with srcCol 70, destination width 40 with dstCol 35, and length
    // 20 give min(20, 10, 5) = 5.
    length = std::min({length, source.count() - srcCol, count() - dstCol});
    repairWideSeam(dstCol);
    repairWideSeam(dstCol + length);
    _storage.copyFrom(source._storage, size_t(srcCol), size_t(dstCol), size_t(length));
    // The copied range may itself start with a right half or end with a left half.
    if (CellShape::isWideRightHalf(cell(dstCol)) &&
        (dstCol == 0 || !CellShape::isWideLeftHalf(cell(dstCol - 1)))) {
        _storage[size_t(dstCol)] = CellShape::emptied(cell(dstCol));
    }
    int last = dstCol + length - 1;
    if (CellShape::isWideLeftHalf(cell(last)) &&
        (last + 1 >= count() || !CellShape::isWideRightHalf(cell(last + 1)))) {
        _storage[size_t(last)] = CellShape::emptied(cell(last));
    }
    markUsed(dstCol, dstCol + length);
    touch();
}

void BufferLine::copyFrom(const BufferLine& source) {
    if (&source == this) {
        return;
    }
    // copyForSnapshot overwrites identity and generations with the source's, so this line's own
    // values are saved first.
    uint64_t identity = _renderIdentity;
    uint32_t generation = _generation;
    uint32_t recycled = _recycleGeneration;
    // Keeps this line's arena. A never-written slot has none, so it takes the source's arena.
    std::shared_ptr<CellArena> own = arena() ? arena() : source.arena();
    copyForSnapshot(source, own);
    // A never-written slot gets a fresh identity, so the copy becomes materialized. Raising the
    // generation makes it differ from the value held before the copy.
    _renderIdentity = identity ? identity : nextRenderIdentity();
    _generation = generation + 1;
    _recycleGeneration = recycled;
}

BufferLine::Extras& BufferLine::extras() {
    if (!_extras) {
        _extras = std::make_unique<Extras>();
    }
    return *_extras;
}

void BufferLine::dropEmptyExtras() {
    if (_extras && _extras->empty()) {
        _extras.reset();
    }
}

const std::vector<SemanticMark>& BufferLine::semanticMarks() const {
    return _extras ? _extras->marks : kNoMarks;
}

void BufferLine::setSemanticMark(SemanticPromptKind kind, int column, uint64_t group) {
    auto& marks = extras().marks;
    // At most one mark per kind: the old one is removed before the new one is added.
    std::erase_if(marks, [kind](const SemanticMark& mark) { return mark.kind == kind; });
    marks.push_back({kind, column, group});
    // The sort is stable, so a new mark lands after existing marks in the same column.
    std::stable_sort(marks.begin(), marks.end(), [](const SemanticMark& a, const SemanticMark& b) {
        return a.column < b.column;
    });
    touch();
}

void BufferLine::setSemanticMarks(std::vector<SemanticMark> marks) {
    // Skips creating extras and bumping the generation when nothing changes.
    if (marks.empty() && semanticMarks().empty()) {
        return;
    }
    extras().marks = std::move(marks);
    // extras() may have just allocated. If every field is empty again, the allocation is freed.
    dropEmptyExtras();
    touch();
}

std::optional<uint64_t> BufferLine::semanticHardContinuationGroup() const {
    return _extras ? _extras->hardContinuationGroup : std::nullopt;
}

void BufferLine::setSemanticHardContinuationGroup(std::optional<uint64_t> group) {
    // Compares first, so clearing an unset group neither allocates nor bumps the generation.
    if (group == semanticHardContinuationGroup()) {
        return;
    }
    extras().hardContinuationGroup = group;
    dropEmptyExtras();
    touch();
}

const std::vector<std::shared_ptr<const TerminalImage>>& BufferLine::images() const {
    return _extras ? _extras->images : kNoImages;
}

void BufferLine::addImage(std::shared_ptr<const TerminalImage> image) {
    extras().images.push_back(std::move(image));
    touch();
}

bool BufferLine::clearImages() {
    if (!hasImages()) {
        return false;
    }
    _extras->images.clear();
    dropEmptyExtras();
    touch();
    return true;
}

void BufferLine::fillSpanSlowly(int start, int length, PackedCell cell) {
    // The range is not checked here. Callers pass spans inside the line.
    fillCells(_storage.cells().subspan(size_t(start), size_t(length)), cell);
}

bool BufferLine::recycleSlowly(PackedCell clearCell, WrapCause wrap, BidiPresentationState bidi) {
    bool hadImages = false;
    if (_extras) {
        hadImages = !_extras->images.empty();
        // Marks and the continuation group go along with the images.
        _extras.reset();
    }
    // With the same blank, cells outside the used span already match, so only the span is cleared.
    // A different blank requires rewriting every cell and recording it as the new tail blank.
    if (clearCell == _tailBlankCell) {
        const int start = usedStart();
        const int end = usedEnd();
        if (start < end) {
            fillSpan(start, end - start, clearCell);
        }
    } else {
        fillCells(_storage.cells(), clearCell);
        _tailBlankCell = clearCell;
    }
    // Empties the used span, sets wrap, bidi and render mode, and advances both generations.
    resetForReuse(wrap, bidi);
    return hadImages;
}

void BufferLine::adoptArena(std::shared_ptr<CellArena> arena, CellArena::Transcoder& transcode) {
    // Never-written slots and lines already in the target arena are left unchanged.
    if (!isMaterialized() || arena == _storage.arena()) {
        return;
    }
    // The tail blank goes through the same transcoder as the cells, so it keeps matching the cells
    // outside the used span.
    _tailBlankCell = transcode(_tailBlankCell);
    _storage.adoptArena(std::move(arena), transcode);
    touch();
}

void BufferLine::adoptArena(std::shared_ptr<CellArena> arena) {
    if (!isMaterialized() || arena == _storage.arena()) {
        return;
    }
    // The transcoder maps from the current arena (second argument) to the target (first argument).
    CellArena::Transcoder transcode(*arena, _storage.arenaRef());
    adoptArena(std::move(arena), transcode);
}

void BufferLine::noteUsage(CellArena::Usage& usage) const {
    if (!isMaterialized()) {
        return;
    }
    // The tail blank is noted on its own, so it is counted even on a zero-width line, and later
    // fills are compared against it.
    usage.note(_tailBlankCell);
    usage.note(_storage.cells());
}

} // namespace orvik
