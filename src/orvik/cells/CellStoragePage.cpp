/*
 * Owns one line's cell array and the arena its packed ids belong to. The constructor and resize
 * give the page a fresh allocation of exactly its size. fill and copyFrom write into the array,
 * clipped to the page, and adoptArena re-encodes it in place. The memory comes from the shared
 * CellBlockPool, or straight from operator new under AddressSanitizer. Every release passes the
 * current count back, which the pool uses to tell its own blocks from operator new ones.
 */
#include "orvik/cells/CellStoragePage.h"

#include "orvik/cells/CellBlockPool.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace orvik {

// With AddressSanitizer every page gets an allocation of its own, so that a write past a
// line's cells is caught rather than landing in the neighbouring line's block.
#if defined(__SANITIZE_ADDRESS__)
#define ORVIK_POOLED_CELLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVIK_POOLED_CELLS 0
#endif
#endif
#ifndef ORVIK_POOLED_CELLS
#define ORVIK_POOLED_CELLS 1
#endif

PackedCell* CellStoragePage::allocateCells(size_t count) {
    // An empty page holds no memory, and releaseCells skips the null pointer this gives.
    if (count == 0) {
        return nullptr;
    }
#if ORVIK_POOLED_CELLS
    return CellBlockPool::shared().allocate(count);
#else
    return static_cast<PackedCell*>(::operator new(count * sizeof(PackedCell)));
#endif
}

void CellStoragePage::releaseCells(PackedCell* cells, size_t count) noexcept {
    if (!cells) {
        return;
    }
#if ORVIK_POOLED_CELLS
    CellBlockPool::shared().release(cells, count);
#else
    (void)count;
    ::operator delete(cells);
#endif
}

CellStoragePage::CellStoragePage(std::shared_ptr<CellArena> arena, size_t count, PackedCell fill)
    : _arena(std::move(arena)), _count(uint16_t(std::min(count, kMaximumCount))) {
    _cells = allocateCells(_count);
    std::fill_n(_cells, _count, fill);
}

CellStoragePage::CellStoragePage(CellStoragePage&& other) noexcept
    : _arena(std::move(other._arena)), _cells(std::exchange(other._cells, nullptr)),
      _count(std::exchange(other._count, 0)) {}

CellStoragePage& CellStoragePage::operator=(CellStoragePage&& other) noexcept {
    if (this != &other) {
        // The old cells go back under the old count before _count is overwritten, since release
        // must get the size they were allocated with.
        releaseCells(_cells, _count);
        _arena = std::move(other._arena);
        _cells = std::exchange(other._cells, nullptr);
        _count = std::exchange(other._count, 0);
    }
    return *this;
}

CellStoragePage::~CellStoragePage() {
    releaseCells(_cells, _count);
}

void CellStoragePage::resize(size_t count, PackedCell fill) {
    count = std::min(count, kMaximumCount);
    if (count == _count) {
        return;
    }
    // The new array is made before the old one is released, so a failing allocation leaves the
    // page unchanged. Growing from 80 cells to 120 keeps 80 and fills 40; shrinking to 50 keeps
    // 50.
    PackedCell* fresh = allocateCells(count);
    const size_t kept = std::min<size_t>(count, _count);
    std::copy_n(_cells, kept, fresh);
    std::fill_n(fresh + kept, count - kept, fill);
    releaseCells(_cells, _count);
    _cells = fresh;
    _count = uint16_t(count);
}

void CellStoragePage::fill(PackedCell cell, size_t start, size_t length) {
    if (start >= _count) {
        return;
    }
    // The range is clipped to the end of the page: on an 80-cell page, start 70 with length 20
    // sets 10 cells.
    length = std::min(length, _count - start);
    std::fill_n(_cells + start, length, cell);
}

void CellStoragePage::copyFrom(const CellStoragePage& source, size_t sourceStart, size_t start,
                               size_t length) {
    if (sourceStart >= source.count() || start >= count()) {
        return;
    }
    length = std::min({length, source.count() - sourceStart, count() - start});
    const PackedCell* from = source._cells + sourceStart;
    PackedCell* to = _cells + start;
    if (_arena == source._arena) {
        // std::copy and copy_backward pick the safe direction for an overlapping range.
        if (std::less_equal<const PackedCell*>()(to, from)) {
            std::copy(from, from + length, to);
        } else {
            std::copy_backward(from, from + length, to + length);
        }
        return;
    }
    // The transcoder takes the target arena first and the source second, as in adoptArena.
    // std::ref makes transform call this one object rather than a copy, so any state it keeps
    // carries across all the cells.
    CellArena::Transcoder transcode(*_arena, *source._arena);
    std::transform(from, from + length, to, std::ref(transcode));
}

void CellStoragePage::adoptArena(std::shared_ptr<CellArena> arena) {
    if (arena == _arena) {
        return;
    }
    CellArena::Transcoder transcode(*arena, *_arena);
    adoptArena(std::move(arena), transcode);
}

void CellStoragePage::adoptArena(std::shared_ptr<CellArena> arena,
                                 CellArena::Transcoder& transcode) {
    if (arena == _arena) {
        return;
    }
    // Cells are re-encoded while _arena still keeps the old arena alive, and only after that is it
    // replaced.
    for (PackedCell& cell : cells()) {
        cell = transcode(cell);
    }
    _arena = std::move(arena);
}

} // namespace orvik
