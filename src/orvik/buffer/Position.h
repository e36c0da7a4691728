#pragma once
// A cell position: a column and a row. Which rows it counts (screen rows or absolute buffer
// rows) is up to the API that takes it; each one says so.

#include <compare>

namespace orvik {

enum class PositionOrder : signed char { before = -1, equal = 0, after = 1 };

struct Position {
    int col = 0;
    int row = 0;

    // Reading order: row first, then column.
    constexpr std::strong_ordering operator<=>(const Position& other) const {
        if (auto byRow = row <=> other.row; byRow != 0) {
            return byRow;
        }
        return col <=> other.col;
    }
    constexpr bool operator==(const Position&) const = default;

    constexpr PositionOrder compare(const Position& other) const {
        auto order = *this <=> other;
        return order < 0   ? PositionOrder::before
               : order > 0 ? PositionOrder::after
                           : PositionOrder::equal;
    }
};

} // namespace orvik
