#pragma once
// The checksum DECRQCRA reports for a rectangle of the screen: the sum of the Unicode scalar
// values of its text, attributes ignored. Test suites use it to compare screens without
// reading them back. The sum wraps around at 32 bits rather than failing on a large screen.

#include "orvik/cells/CellArena.h"
#include "orvik/cells/PackedCell.h"

#include <cstdint>
#include <string>

namespace orvik {

class RectangleChecksum {
public:
    // Adds every scalar of the cell's cluster; a cell without text (empty, a coloured blank, or
    // a cluster the arena no longer knows) counts as a space.
    void add(PackedCell cell, const CellArena& arena) noexcept {
        if (cell.kind() == CellKind::scalar && cell.scalar() != 0) {
            _sum += uint32_t(cell.scalar());
            return;
        }
        if (cell.kind() == CellKind::grapheme) {
            const std::u32string_view scalars = arena.graphemeScalars(cell.graphemeID());
            if (!scalars.empty()) {
                for (char32_t scalar : scalars) {
                    _sum += uint32_t(scalar);
                }
                return;
            }
        }
        _sum += 0x20;
    }

    uint32_t value() const noexcept { return _sum; }
    // Uppercase hexadecimal, zero-padded to at least 4 digits.
    std::string text() const { return format(_sum); }
    static std::string format(uint32_t sum);

private:
    uint32_t _sum = 0;
};

} // namespace orvik
