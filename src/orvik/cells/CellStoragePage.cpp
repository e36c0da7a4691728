#include "orvik/cells/CellStoragePage.h"

#include <algorithm>

namespace orvik {

CellStoragePage::CellStoragePage(std::shared_ptr<CellArena> arena, size_t count, PackedCell fill)
    : _arena(std::move(arena)), _cells(count, fill) {}

void CellStoragePage::resize(size_t count, PackedCell fill) {
    _cells.resize(count, fill);
}

void CellStoragePage::fill(PackedCell cell, size_t start, size_t length) {
    if (start >= _cells.size()) {
        return;
    }
    length = std::min(length, _cells.size() - start);
    std::fill_n(_cells.begin() + std::ptrdiff_t(start), length, cell);
}

void CellStoragePage::copyFrom(const CellStoragePage& source, size_t sourceStart, size_t start,
                               size_t length) {
    if (sourceStart >= source.count() || start >= count()) {
        return;
    }
    length = std::min({length, source.count() - sourceStart, count() - start});
    auto from = source._cells.begin() + std::ptrdiff_t(sourceStart);
    auto to = _cells.begin() + std::ptrdiff_t(start);
    if (_arena == source._arena) {
        // std::copy and copy_backward pick the safe direction for an overlapping range.
        if (to <= from) {
            std::copy(from, from + std::ptrdiff_t(length), to);
        } else {
            std::copy_backward(from, from + std::ptrdiff_t(length), to + std::ptrdiff_t(length));
        }
        return;
    }
    CellArena::Transcoder transcode(*_arena, *source._arena);
    std::transform(from, from + std::ptrdiff_t(length), to, std::ref(transcode));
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
    for (PackedCell& cell : _cells) {
        cell = transcode(cell);
    }
    _arena = std::move(arena);
}

} // namespace orvik
