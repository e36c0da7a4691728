#pragma once
// A naive screen of characters for differential tests: every edit is computed cell by cell
// from a copy of the old grid, the simplest way to be right. '.' is a blank cell.

#include <string>
#include <vector>

namespace orvik::testing {

struct ReferenceScreen {
    int rows = 0;
    int cols = 0;
    std::vector<std::string> grid;

    ReferenceScreen(int rowCount, int colCount)
        : rows(rowCount), cols(colCount),
          grid(size_t(rowCount), std::string(size_t(colCount), '.')) {}

    char& at(int row, int col) { return grid[size_t(row)][size_t(col)]; }

    // Rows [top, bottom], columns [left, right]: each cell takes the cell `count` rows below
    // (up) or above (down) inside the area, or a blank.
    void shiftRows(int top, int bottom, int left, int right, int count, bool up) {
        std::vector<std::string> old = grid;
        for (int row = top; row <= bottom; ++row) {
            int from = up ? row + count : row - count;
            for (int col = left; col <= right; ++col) {
                at(row, col) = from >= top && from <= bottom ? old[size_t(from)][size_t(col)] : '.';
            }
        }
    }

    // Columns [left, right] of one row: each cell takes the cell `count` columns to its right
    // (left) or left (right) inside the span, or a blank.
    void shiftColumns(int row, int left, int right, int count, bool toLeft) {
        std::string old = grid[size_t(row)];
        for (int col = left; col <= right; ++col) {
            int from = toLeft ? col + count : col - count;
            at(row, col) = from >= left && from <= right ? old[size_t(from)] : '.';
        }
    }

    void erase(int row, int start, int end) {
        for (int col = start; col < end && col < cols; ++col) {
            at(row, col) = '.';
        }
    }
};

} // namespace orvik::testing
