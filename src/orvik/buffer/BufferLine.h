#pragma once
// One line of a buffer: a flat array of packed cells plus a few words of metadata. Lines live
// by value in the buffer's ring; a line with no identity is a slot that was never written and
// reads as blank. Rarely used data (semantic marks, images) sits behind one pointer so that
// the common line stays small: sizeof(BufferLine) is checked below.
//
// Touched only under the terminal lock, except copies made for render snapshots, which the
// render thread reads.

#include "orvik/buffer/BidiPresentationState.h"
#include "orvik/buffer/SemanticPrompt.h"
#include "orvik/cells/CellArena.h"
#include "orvik/cells/CellStoragePage.h"
#include "orvik/cells/CharData.h"
#include "orvik/cells/PackedCell.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik {

// Why a line continues the one above it. `screenEdge`: text ran over the right edge of the
// screen unchanged; `soft`: any other continuation (a margin, an edited tail, a reflow).
enum class WrapCause : uint8_t { none = 0, soft = 1, screenEdge = 2 };

// DECDWL / DECDHL.
enum class RenderLineMode : uint8_t { single, doubleWidth, doubledTop, doubledDown };

// An image strip anchored on a line. Sixel and inline images implement it.
class TerminalImage {
public:
    virtual ~TerminalImage() = default;
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
    virtual int col() const = 0;
};

// Cell predicates shared by lines, the buffer and the print path.
struct CellShape {
    static constexpr bool isWideLeftHalf(PackedCell cell) {
        return cell.widthStateCode() == uint8_t(WidthState::wide);
    }
    // The right half of a wide character: no character and zero width. A zero-width cell that
    // holds a character (a lone combining mark) is content of its own.
    static constexpr bool isWideRightHalf(PackedCell cell) {
        return cell.widthStateCode() == uint8_t(WidthState::zeroWidth) && !cell.hasCharacter();
    }
    // Columns a cell with content occupies for layout: wide characters two, everything else one.
    static constexpr int columns(PackedCell cell) { return isWideLeftHalf(cell) ? 2 : 1; }
    // The character removed, keeping attribute and flags: an empty narrow cell.
    static constexpr PackedCell emptied(PackedCell cell) {
        if (cell.isBlankWithColor()) {
            return cell.withWidthState(WidthState::narrow);
        }
        return PackedCell(cell.rawValue & ~(PackedCell::kKindMask | PackedCell::kContentMask |
                                            PackedCell::kWidthMask));
    }
    static constexpr PackedCell rightHalfOf(PackedCell left) {
        return emptied(left).withWidthState(WidthState::zeroWidth);
    }
    // A character, a colour-only blank, or any attribute other than the empty one.
    static constexpr bool hasContent(PackedCell cell) {
        return cell.hasCharacter() || cell.isBlankWithColor() || cell.attributeID() != 0;
    }
};

class BufferLine {
public:
    // A slot that was never written: no cells, no identity.
    BufferLine() = default;
    BufferLine(std::shared_ptr<CellArena> arena, int cols, PackedCell fill = PackedCell(),
               WrapCause wrap = WrapCause::none, BidiPresentationState bidi = {});
    BufferLine(BufferLine&& other) noexcept;
    BufferLine& operator=(BufferLine&& other) noexcept;
    // Copies are explicit (clone, copyForSnapshot): a copy is a new line instance.
    BufferLine(const BufferLine&) = delete;
    BufferLine& operator=(const BufferLine&) = delete;
    ~BufferLine();

    // A copy of content and metadata with a new identity.
    BufferLine clone() const;
    // Makes this line a copy of `from` for a render snapshot: same identity and generations,
    // cells re-encoded into `arena` when it is not the line's own. Reuses this line's storage.
    void copyForSnapshot(const BufferLine& from, const std::shared_ptr<CellArena>& arena);

    bool isMaterialized() const { return _renderIdentity != 0; }
    int count() const { return int(_storage.count()); }

    // A serial from a process-wide counter, never an address: a freed line's memory can come
    // back as another line.
    uint64_t renderIdentity() const { return _renderIdentity; }
    // Changes on every edit of cells or metadata.
    uint32_t generation() const { return _generation; }
    // Changes each time the line object is reused for new content.
    uint32_t recycleGeneration() const { return _recycleGeneration; }

    WrapCause wrapCause() const { return WrapCause(_wrap); }
    bool isWrapped() const { return _wrap != uint8_t(WrapCause::none); }
    void setWrapCause(WrapCause cause);
    // true stores `soft`, false `none`.
    void setWrapped(bool wrapped) { setWrapCause(wrapped ? WrapCause::soft : WrapCause::none); }
    BidiPresentationState bidiState() const { return BidiPresentationState::fromPacked(_bidi); }
    void setBidiState(BidiPresentationState state);
    RenderLineMode renderMode() const { return RenderLineMode(_renderMode); }
    void setRenderMode(RenderLineMode mode);

    // Cells outside [usedStart, usedEnd) equal tailBlankCell: the cell the line was last
    // cleared with.
    PackedCell tailBlankCell() const { return _tailBlankCell; }
    int usedStart() const { return std::min<int>(_usedStart, count()); }
    int usedEnd() const {
        return _usedEnd == kSpanToEnd ? count() : std::min<int>(_usedEnd, count());
    }

    const CellStoragePage& storage() const { return _storage; }
    const std::shared_ptr<CellArena>& arena() const { return _storage.arena(); }

    PackedCell cell(int index) const { return _storage[size_t(index)]; }
    std::span<const PackedCell> cells() const { return _storage.cells(); }
    void setCell(int index, PackedCell cell) {
        _storage[size_t(index)] = cell;
        markUsed(index, index + 1);
        touch();
    }
    // Cells [start, start + length) for writing: the caller may store anything there. Marks the
    // span used and bumps the generation. The range must lie inside the line.
    std::span<PackedCell> writableCells(int start, int length) {
        markUsed(start, start + length);
        touch();
        return _storage.cells().subspan(size_t(start), size_t(length));
    }

    CharData charData(int index) const;
    // Packs `data` into the line's arena; data that cannot be packed stores an empty cell.
    void setCharData(int index, const CharData& data);

    int getWidth(int index) const { return cell(index).width(); }
    bool hasContent(int index) const { return CellShape::hasContent(cell(index)); }
    bool hasAnyContent() const;
    // End column of the last cell holding a character, counting its width; colour-only cells
    // do not count.
    int getTrimmedLength() const;
    // The characters of [startCol, endCol) as UTF-8; empty cells read as spaces. endCol -1 is
    // the end of the line; trimRight stops at the trimmed length.
    std::string translateToString(bool trimRight = false, int startCol = 0, int endCol = -1,
                                  bool skipNullCellsFollowingWide = true) const;

    // Every cell becomes `cell`, which becomes the tail blank; the used span empties.
    void fill(PackedCell cell);
    // Cells [atCol, atCol + length), clipped; wide characters cut at either end are cleared.
    void fill(PackedCell cell, int atCol, int length);
    void replaceCells(int start, int end, PackedCell fill) { this->fill(fill, start, end - start); }
    // Shifts [pos, rightMargin] right by n (cells pushed past the margin are lost) and fills
    // the gap.
    void insertCells(int pos, int n, int rightMargin, PackedCell fill);
    // Shifts [pos + n, rightMargin] left to pos and fills n cells at the margin.
    void deleteCells(int pos, int n, int rightMargin, PackedCell fill);
    // Cuts or extends the line; new cells are `fill`. Semantic marks are clamped to the width.
    void resize(int cols, PackedCell fill);
    // Copies cells of `source` (re-encoding them when its arena differs); wide characters cut
    // at either end of the destination range are cleared.
    void copyFrom(const BufferLine& source, int srcCol, int dstCol, int length);
    // Takes over the cells and metadata of `source`, keeping this line's identity.
    void copyFrom(const BufferLine& source);
    // When columns col - 1 and col hold the two halves of one wide character, both become
    // empty narrow cells with its attribute: a write is about to cover one half. Inline: every
    // print checks both ends of what it writes.
    void repairWideSeam(int col) {
        if (col <= 0 || col >= count()) {
            return;
        }
        const PackedCell left = cell(col - 1);
        const PackedCell right = cell(col);
        if (CellShape::isWideLeftHalf(left) && CellShape::isWideRightHalf(right)) {
            _storage[size_t(col - 1)] = CellShape::emptied(left);
            _storage[size_t(col)] = CellShape::emptied(right);
            markUsed(col - 1, col + 1);
            touch();
        }
    }

    const std::vector<SemanticMark>& semanticMarks() const;
    // Replaces the mark of the same kind; marks stay sorted by column (stable).
    void setSemanticMark(SemanticPromptKind kind, int column, uint64_t group);
    void setSemanticMarks(std::vector<SemanticMark> marks);
    std::optional<uint64_t> semanticHardContinuationGroup() const;
    void setSemanticHardContinuationGroup(std::optional<uint64_t> group);

    bool hasImages() const { return _extras && !_extras->images.empty(); }
    const std::vector<std::shared_ptr<const TerminalImage>>& images() const;
    void addImage(std::shared_ptr<const TerminalImage> image);
    // Removes the images; true when there were any.
    bool clearImages();

    // Reuses the line for new content: every cell becomes `clearCell`, images, marks and the
    // continuation group go, the wrap cause and bidi state are set, the render mode becomes
    // single. Returns whether the line held images. Inline for the line of every scroll of bulk
    // output: no extras and the same blank, so only the used span is cleared.
    bool recycle(PackedCell clearCell, WrapCause wrap, BidiPresentationState bidi) {
        if (_extras || clearCell != _tailBlankCell) [[unlikely]] {
            return recycleSlowly(clearCell, wrap, bidi);
        }
        const int start = usedStart();
        const int end = usedEnd();
        if (start < end) {
            fillSpan(start, end - start, clearCell);
        }
        resetForReuse(wrap, bidi);
        return false;
    }

    // Re-encodes the cells into `arena`; `transcode` must map from the current arena to it.
    void adoptArena(std::shared_ptr<CellArena> arena, CellArena::Transcoder& transcode);
    void adoptArena(std::shared_ptr<CellArena> arena);
    // Notes every attribute and cluster id the line refers to.
    void noteUsage(CellArena::Usage& usage) const;

    // Every cell valid in the line's arena, the two halves of each wide character together,
    // and the cells outside the used span equal to the tail blank. True for a never-written
    // slot. O(cells): for tests and fuzzing.
    bool invariantsHold() const;
    // Heap held by the line beyond its own object: cells, marks and image references.
    size_t allocatedBytes() const;

private:
    friend class Buffer;
    friend class CircularBufferLineList;

    struct Extras {
        std::vector<SemanticMark> marks;
        std::optional<uint64_t> hardContinuationGroup;
        std::vector<std::shared_ptr<const TerminalImage>> images;
        bool empty() const { return marks.empty() && !hardContinuationGroup && images.empty(); }
    };

    static constexpr uint16_t kSpanToEnd = 0xFFFF;

    static uint64_t nextRenderIdentity();
    // After a write that ended just before `col`: a right half left there without its left
    // half becomes an empty cell, as repairWideSeam(col) before the write would have made it.
    // A right half always follows its left half, so the write must have covered that.
    void repairSeamAfterWrite(int col) {
        if (col < count() && CellShape::isWideRightHalf(cell(col))) {
            _storage[size_t(col)] = CellShape::emptied(cell(col));
            markUsed(col - 1, col + 1);
            touch();
        }
    }
    bool recycleSlowly(PackedCell clearCell, WrapCause wrap, BidiPresentationState bidi);
    // Cells [start, start + length) become `cell`; the span and generation are left alone.
    void fillSpan(int start, int length, PackedCell cell) {
        if (cell.rawValue == 0) {
            // The default blank: the C library's memset uses the widest stores the CPU has.
            std::memset(static_cast<void*>(_storage.cells().data() + start), 0,
                        size_t(length) * sizeof(PackedCell));
            return;
        }
        fillSpanSlowly(start, length, cell);
    }
    void fillSpanSlowly(int start, int length, PackedCell cell);
    void resetForReuse(WrapCause wrap, BidiPresentationState bidi) {
        resetForReuse(wrap, bidi.packed());
    }
    void resetForReuse(WrapCause wrap, uint8_t packedBidi) {
        clearUsed();
        _wrap = uint8_t(wrap);
        _bidi = packedBidi;
        _renderMode = uint8_t(RenderLineMode::single);
        ++_recycleGeneration;
        touch();
    }
    // resetForReuse followed by a write of cells [0, length), length > 0, in one step: the
    // line loop of bulk output does this for every row.
    void resetForText(WrapCause wrap, uint8_t packedBidi, int length) {
        _usedStart = 0;
        _usedEnd = uint16_t(std::min(length, int(kSpanToEnd)));
        _wrap = uint8_t(wrap);
        _renderMode = uint8_t(RenderLineMode::single);
        _bidi = packedBidi;
        ++_recycleGeneration;
        _generation += 2; // the reset and the write
    }
    void touch() { ++_generation; }
    // markUsed(col, col + 1) for the one cell the print between sequences writes: a column is
    // below kSpanToEnd, and kSpanToEnd is the largest end, so plain min and max keep both rules.
    void markUsedCell(int col) {
        _usedStart = std::min<uint16_t>(_usedStart, uint16_t(col));
        _usedEnd = std::max<uint16_t>(_usedEnd, uint16_t(col + 1));
    }
    void markUsed(int start, int end) {
        if (start >= end) {
            return;
        }
        _usedStart = std::min<uint16_t>(_usedStart, uint16_t(std::min(start, kSpanToEnd - 1)));
        _usedEnd = end >= kSpanToEnd ? kSpanToEnd : std::max<uint16_t>(_usedEnd, uint16_t(end));
    }
    void clearUsed() {
        _usedStart = kSpanToEnd;
        _usedEnd = 0;
    }
    Extras& extras();
    void dropEmptyExtras();
    // Replaces the storage by an exactly sized page: vector growth would keep up to twice the
    // cells a line needs.
    void reallocate(int cols, PackedCell fill);

    // Ordered to fill 64 bytes: the small fields after the page go into its tail padding.
    [[no_unique_address]] CellStoragePage _storage{nullptr};
    // The used span; kSpanToEnd as the end stands for the end of the longest line.
    uint16_t _usedStart = kSpanToEnd;
    uint16_t _usedEnd = 0;
    uint8_t _wrap : 2 = uint8_t(WrapCause::none);
    uint8_t _renderMode : 2 = uint8_t(RenderLineMode::single);
    uint8_t _bidi = BidiPresentationState().packed();
    PackedCell _tailBlankCell;
    std::unique_ptr<Extras> _extras;
    uint64_t _renderIdentity = 0;
    uint32_t _generation = 0;
    uint32_t _recycleGeneration = 0;
};

// One line of 80 cells costs 640 bytes of cells; with its 64 bytes the scrollback takes 8.8
// bytes per cell. A line must not grow by accident.
static_assert(sizeof(BufferLine) <= 64, "a line's metadata grew: check the scrollback cost");

} // namespace orvik
