/*
 * Turns the CSI parameters of the rectangle commands into 0-based screen rectangles, then fills,
 * selectively erases or copies those rectangles on a buffer's screen lines. The request readers
 * clamp 1-based numbers to a RectangleFrame and, in origin mode, shift them by the scroll top and
 * left margin. The editing functions work row by row through screenLine and repair wide-character
 * seams at the edges before writing. copyRectangle takes a snapshot of the whole clipped source
 * before it writes, so overlapping areas read only original cells.
 */
#include "orvik/terminal/RectangleOperations.h"

#include <algorithm>
#include <vector>

namespace orvik {

namespace {

// A parameter past the end reads as 0, which every caller treats as its default.
int parameterAt(CsiParameters parameters, size_t index) {
    return index < parameters.size() ? parameters[index] : 0;
}

// The cell with its character replaced by a space: attribute, payload, protection and
// semantic code kept, width narrow.
PackedCell spaced(PackedCell cell) {
    // Starts from a fresh narrow space with the old attribute, then ORs the old cell's protection,
    // payload and semantic bits back in.
    PackedCell space = PackedCell::makeScalar(U' ', cell.attributeID());
    uint64_t kept = cell.rawValue & (PackedCell::kProtectedMask | PackedCell::kPayloadMask |
                                     PackedCell::kSemanticMask);
    return PackedCell(space.rawValue | kept);
}

} // namespace

std::optional<ScreenRectangle> getRectangleFromRequest(CsiParameters parameters, size_t first,
                                                       const RectangleFrame& frame) {
    // Example on a 24x80 frame without origin mode: parameters 0;5;0;0 give top 1, left 5, bottom
    // 24 and right 80, which come back as rows 0-23 and columns 4-79.
    int top = std::max(parameterAt(parameters, first), 1);
    int left = std::max(parameterAt(parameters, first + 1), 1);
    int bottom = parameterAt(parameters, first + 2);
    int right = parameterAt(parameters, first + 3);
    if (bottom <= 0) {
        bottom = frame.rows;
    }
    if (right <= 0) {
        right = frame.cols;
    }
    top = std::min(top, frame.rows);
    bottom = std::min(bottom, frame.rows);
    left = std::min(left, frame.cols);
    right = std::min(right, frame.cols);
    // The origin offsets are added after clamping, so an edge can pass the screen here; the row
    // and col lambdas below pull it back to the last row or column.
    if (frame.originMode) {
        top += frame.scrollTop;
        bottom += frame.scrollTop;
        left += frame.marginLeft;
        right += frame.marginLeft;
    }
    // This is checked before the final clamp, so a reversed request such as top 10, bottom 5
    // yields nothing rather than a one-row rectangle.
    if (bottom < top || right < left) {
        return std::nullopt;
    }
    auto row = [&](int value) { return std::clamp(value - 1, 0, frame.rows - 1); };
    auto col = [&](int value) { return std::clamp(value - 1, 0, frame.cols - 1); };
    return ScreenRectangle{row(top), col(left), row(bottom), col(right)};
}

std::optional<RectangleCopyRequest> getCopyRequest(CsiParameters parameters,
                                                   const RectangleFrame& frame) {
    // Parameters 4 and 7 are the source and destination pages; 0 or absent counts as page 1.
    auto page = [&](size_t index) { return std::max(parameterAt(parameters, index), 1); };
    if (page(4) != 1 || page(7) != 1) {
        return std::nullopt;
    }
    std::optional<ScreenRectangle> source = getRectangleFromRequest(parameters, 0, frame);
    if (!source) {
        return std::nullopt;
    }
    // The destination row is not clamped, and copyRectangle returns nothing when it lies below the
    // screen; the column is held to the last column.
    int top = std::max(parameterAt(parameters, 5), 1) - 1;
    int left = std::max(parameterAt(parameters, 6), 1) - 1;
    if (frame.originMode) {
        top += frame.scrollTop;
        left += frame.marginLeft;
    }
    return RectangleCopyRequest{*source, top, std::min(left, frame.cols - 1)};
}

char32_t rectangleFillCharacter(int32_t parameter) {
    // Surrogates and values past 0x10FFFF are not scalars. C0, DEL and C1 count as controls.
    // Either case becomes a space.
    bool isScalar =
        parameter >= 0 && parameter <= 0x10FFFF && !(parameter >= 0xD800 && parameter <= 0xDFFF);
    bool isControl = parameter < 0x20 || (parameter >= 0x7F && parameter <= 0x9F);
    return isScalar && !isControl ? char32_t(parameter) : U' ';
}

void fillRectangle(Buffer& buffer, const ScreenRectangle& area, PackedCell cell) {
    for (int row = area.top; row <= area.bottom; ++row) {
        // Clears the other half of a wide character cut at either edge.
        buffer.screenLine(row).fill(cell, area.left, area.width());
    }
}

void selectiveEraseRectangle(Buffer& buffer, const ScreenRectangle& area, bool eraseProtected) {
    auto erasable = [&](PackedCell cell) { return eraseProtected || !cell.isProtected(); };
    for (int row = area.top; row <= area.bottom; ++row) {
        BufferLine& line = buffer.screenLine(row);
        // A line may hold fewer cells than the screen is wide, so the span stops at its last cell,
        // and a row with no cell inside the area is skipped.
        int right = std::min(area.right, line.count() - 1);
        if (area.left > right) {
            continue;
        }
        // A wide character cut by an edge loses both halves when its inside half is erased.
        if (CellShape::isWideRightHalf(line.cell(area.left)) && erasable(line.cell(area.left))) {
            line.repairWideSeam(area.left);
        }
        // At the right edge the seam lies between right and right + 1, so the repair is asked for
        // at the next column.
        if (CellShape::isWideLeftHalf(line.cell(right)) && erasable(line.cell(right))) {
            line.repairWideSeam(right + 1);
        }
        std::span<PackedCell> cells = line.writableCells(area.left, right - area.left + 1);
        for (size_t i = 0; i < cells.size(); ++i) {
            PackedCell cell = cells[i];
            if (!erasable(cell)) {
                continue;
            }
            // A cell with no character, such as one already blank, is left alone, except for the
            // orphaned right half handled below.
            if (cell.hasCharacter()) {
                cells[i] = spaced(cell);
            } else if (CellShape::isWideRightHalf(cell) && i > 0 &&
                       !CellShape::isWideLeftHalf(cells[i - 1])) {
                // Its left half was just erased to a narrow space.
                cells[i] = CellShape::emptied(cell);
            }
        }
    }
}

std::optional<ScreenRectangle> copyRectangle(Buffer& buffer, const RectangleCopyRequest& request) {
    const ScreenRectangle& source = request.source;
    int top = request.destinationTop;
    int left = request.destinationLeft;
    // Only a destination corner that is off screen yields nothing; any part of the copy that fits
    // is written.
    if (top < 0 || top >= buffer.rows() || left < 0 || left >= buffer.cols()) {
        return std::nullopt;
    }
    // Width and height shrink only to fit the destination: a 10-column source copied to column 75
    // of an 80-column screen keeps width 5, columns 75-79.
    int width = std::min(source.width(), buffer.cols() - left);
    int height = std::min(source.height(), buffer.rows() - top);
    std::vector<PackedCell> copied;
    copied.reserve(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) {
        const BufferLine& line = buffer.screenLine(source.top + row);
        for (int col = 0; col < width; ++col) {
            copied.push_back(line.cell(source.left + col));
        }
    }
    for (int row = 0; row < height; ++row) {
        BufferLine& line = buffer.screenLine(top + row);
        // Both destination edges are repaired before the cells are overwritten, so a wide
        // character that straddles either edge does not keep a half outside the area.
        line.repairWideSeam(left);
        line.repairWideSeam(left + width);
        std::span<PackedCell> cells = line.writableCells(left, width);
        std::copy_n(copied.begin() + ptrdiff_t(row) * width, width, cells.begin());
        // The source edges may have cut a wide character: its half that came along is no
        // character on its own.
        if (CellShape::isWideRightHalf(cells.front())) {
            cells.front() = CellShape::emptied(cells.front());
        }
        if (CellShape::isWideLeftHalf(cells.back())) {
            cells.back() = CellShape::emptied(cells.back());
        }
    }
    return ScreenRectangle{top, left, top + height - 1, left + width - 1};
}

// An absent parameter reads 0; a value below 0 or above 2 gives nothing.
std::optional<uint8_t> attributeChangeExtentFromRequest(CsiParameters parameters) {
    int value = parameterAt(parameters, 0);
    if (value < 0 || value > 2) {
        return std::nullopt;
    }
    return uint8_t(value);
}

} // namespace orvik
