#pragma once
// The cells of one line: a contiguous array of packed cells and the arena their ids refer to.
// Copies between pages of different arenas re-encode the ids; within one arena they are
// plain word copies. The array comes from the CellBlockPool, exactly sized, so a page is three
// words and a line of scrollback costs its cells and little more.

#include "orvik/cells/CellArena.h"
#include "orvik/cells/PackedCell.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orvik {

class CellStoragePage {
public:
    // A page holds at most this many cells (a larger count is cut to it); the terminal never
    // makes a screen that wide.
    static constexpr size_t kMaximumCount = 0xFFFF;

    explicit CellStoragePage(std::shared_ptr<CellArena> arena, size_t count = 0,
                             PackedCell fill = PackedCell());
    CellStoragePage(CellStoragePage&& other) noexcept;
    CellStoragePage& operator=(CellStoragePage&& other) noexcept;
    CellStoragePage(const CellStoragePage&) = delete;
    CellStoragePage& operator=(const CellStoragePage&) = delete;
    ~CellStoragePage();

    size_t count() const { return _count; }
    PackedCell operator[](size_t index) const { return _cells[index]; }
    PackedCell& operator[](size_t index) { return _cells[index]; }
    std::span<PackedCell> cells() { return {_cells, _count}; }
    std::span<const PackedCell> cells() const { return {_cells, _count}; }

    const std::shared_ptr<CellArena>& arena() const { return _arena; }
    CellArena& arenaRef() const { return *_arena; }
    // Memory held by the cells.
    size_t allocatedBytes() const { return size_t(_count) * sizeof(PackedCell); }

    // Cuts or extends the page; new cells are `fill`.
    void resize(size_t count, PackedCell fill);
    // Sets `length` cells from `start` to `cell`; the range is clipped to the page.
    void fill(PackedCell cell, size_t start, size_t length);
    // Copies `length` cells of `source` from `sourceStart` to `start` of this page, re-encoding
    // them when the pages use different arenas. The range is clipped to both pages; the pages
    // may be the same (overlapping copies behave like memmove).
    void copyFrom(const CellStoragePage& source, size_t sourceStart, size_t start, size_t length);
    // Switches to `arena`, re-encoding every cell that referred to the old one.
    void adoptArena(std::shared_ptr<CellArena> arena);
    // The same with a transcoder from the current arena to `arena` that the caller shares
    // across pages, so that re-encoding whole buffers interns each id once.
    void adoptArena(std::shared_ptr<CellArena> arena, CellArena::Transcoder& transcode);

private:
    static PackedCell* allocateCells(size_t count);
    static void releaseCells(PackedCell* cells, size_t count) noexcept;

    std::shared_ptr<CellArena> _arena;
    PackedCell* _cells = nullptr;
    // 16 bits: a line's storage is three words, with room in the last for the line's own
    // small fields (BufferLine lays them into this page's tail padding).
    uint16_t _count = 0;
};

} // namespace orvik
