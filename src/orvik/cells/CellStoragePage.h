#pragma once
// The cells of one line: a contiguous array of packed cells and the arena their ids refer to.
// Copies between pages of different arenas re-encode the ids; within one arena they are
// plain word copies.

#include "orvik/cells/CellArena.h"
#include "orvik/cells/PackedCell.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace orvik {

class CellStoragePage {
public:
    explicit CellStoragePage(std::shared_ptr<CellArena> arena, size_t count = 0,
                             PackedCell fill = PackedCell());

    size_t count() const { return _cells.size(); }
    PackedCell operator[](size_t index) const { return _cells[index]; }
    PackedCell& operator[](size_t index) { return _cells[index]; }
    std::span<PackedCell> cells() { return _cells; }
    std::span<const PackedCell> cells() const { return _cells; }

    const std::shared_ptr<CellArena>& arena() const { return _arena; }
    CellArena& arenaRef() const { return *_arena; }
    // Heap held by the cells.
    size_t allocatedBytes() const { return _cells.capacity() * sizeof(PackedCell); }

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
    std::shared_ptr<CellArena> _arena;
    std::vector<PackedCell> _cells;
};

} // namespace orvik
