/*
 * Checks the row and span editing functions of RegionEditing against a deliberately simple model
 * and against a few fixed cases. The random test fills a Buffer and a ReferenceScreen with the
 * same distinct letters, applies one random rotateRows or shiftRowSpans to both, and compares
 * every row through cellsOf. Rotation also checks that whole lines move, by comparing their render
 * identities. The fixed cases cover what the model cannot express: recycled lines, wide characters
 * split at a margin, and protected cells surviving a selective erase.
 */
#include "orvik/terminal/RegionEditing.h"

#include "../buffer/BufferTestSupport.h"
#include "ReferenceScreen.h"

#include <gtest/gtest.h>

#include <random>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::makeBuffer;
using testing::ReferenceScreen;

// Default cell used as the fill for vacated cells; the random test needs cellsOf to show it as
// '.', the model's blank.
const PackedCell kBlank;

// Gives every cell its own character, so a cell moved to the wrong place always shows in the
// comparison. 'A' through 'z' in ASCII is 58 characters, more than the 42 cells of the 6 x 7
// screen, so no character repeats within one fill.
void fillDistinct(Buffer& buffer, ReferenceScreen& reference) {
    char next = 'A';
    for (int row = 0; row < buffer.rows(); ++row) {
        for (int col = 0; col < buffer.cols(); ++col) {
            buffer.screenLine(row).setCell(col, PackedCell::makeScalar(char32_t(next), 0));
            reference.at(row, col) = next;
            // After 'z' the sequence starts again at 'A'; this only matters on screens with more
            // than 58 cells.
            next = next == 'z' ? 'A' : char(next + 1);
        }
    }
}

TEST(RegionEditing, RandomEditsMatchACellByCellModel) {
    // A fixed seed makes a failing step reproduce on every run.
    std::mt19937 random(20240611);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int rows = 6;
    const int cols = 7;
    for (int round = 0; round < 40; ++round) {
        auto buffer = makeBuffer(cols, rows, std::nullopt);
        ReferenceScreen reference(rows, cols);
        fillDistinct(*buffer, reference);
        for (int step = 0; step < 25; ++step) {
            int top = pick(0, rows - 1);
            int bottom = pick(top, rows - 1);
            // Counts run up to rows + 1, so some shifts are at least as tall as the region itself
            // and leave every row of the range blank.
            int count = pick(1, rows + 1);
            bool up = pick(0, 1) == 0;
            VerticalDirection direction = up ? VerticalDirection::up : VerticalDirection::down;
            std::string what;
            if (pick(0, 1) == 0) {
                // Each row's render identity before the rotation, indexed by row, so a row can be
                // traced to the line it came from.
                std::vector<uint64_t> outside;
                for (int row = 0; row < rows; ++row) {
                    outside.push_back(buffer->screenLine(row).renderIdentity());
                }
                // The second member of the fill is the bidi state given to recycled lines; here it
                // is the default state.
                rotateRows(*buffer, top, bottom, count, direction, {kBlank, {}});
                // A rotation always moves full lines, so the model shifts the whole width, columns
                // 0 to cols - 1.
                reference.shiftRows(top, bottom, 0, cols - 1, count, up);
                what = "rotate";
                // Whole lines move: a row that kept its place or came from elsewhere keeps
                // that line's identity; rows outside the range never change.
                for (int row = 0; row < rows; ++row) {
                    // The row whose line should now be here; for example, moving up by 2, row 3
                    // takes row 5's line.
                    int from = up ? row + count : row - count;
                    if (row < top || row > bottom) {
                        EXPECT_EQ(buffer->screenLine(row).renderIdentity(), outside[size_t(row)]);
                    } else if (from >= top && from <= bottom) {
                        // Rows filled from outside the range are recycled lines, with no earlier
                        // identity to match, so they are checked only by content below.
                        EXPECT_EQ(buffer->screenLine(row).renderIdentity(), outside[size_t(from)]);
                    }
                }
            } else {
                int left = pick(0, cols - 1);
                int right = pick(left, cols - 1);
                // Only columns left to right move, so the model is given the same span.
                shiftRowSpans(*buffer, top, bottom, left, right, count, direction, kBlank);
                reference.shiftRows(top, bottom, left, right, count, up);
                what = "shift columns " + std::to_string(left) + "-" + std::to_string(right);
            }
            // ASSERT ends the test at the first wrong row, so later steps do not pile further
            // differences onto the report.
            for (int row = 0; row < rows; ++row) {
                ASSERT_EQ(cellsOf(buffer->screenLine(row)), reference.grid[size_t(row)])
                    << what << " rows " << top << "-" << bottom << " by " << count
                    << (up ? " up" : " down") << ", row " << row;
            }
        }
    }
}

// Rotating rows 0 to 2 down by one leaves row 0 to be refilled: it must lose its screenEdge wrap
// cause, take the given bidi state and be filled with the red palette blank. Row 1 now holds the
// old row 0 and keeps its wrap cause.
TEST(RegionEditing, RecycledRowsAreFreshBlankLines) {
    auto buffer = makeBuffer(4, 3, std::nullopt);
    for (int row = 0; row < 3; ++row) {
        buffer->screenLine(row).setCell(0, PackedCell::makeScalar(U'x', 0));
        buffer->screenLine(row).setWrapCause(WrapCause::screenEdge);
    }
    const PackedCell red = PackedCell::makePaletteBlank(1);
    BidiPresentationState bidi;
    bidi.fallbackDirection = BidiDirection::rightToLeft;
    rotateRows(*buffer, 0, 2, 1, VerticalDirection::down, {red, bidi});
    const BufferLine& fresh = buffer->screenLine(0);
    EXPECT_EQ(fresh.wrapCause(), WrapCause::none);
    EXPECT_EQ(fresh.bidiState(), bidi);
    // Column 3 is the last one, so this checks that the fill reaches the end of the line.
    EXPECT_EQ(fresh.cell(3), red);
    EXPECT_EQ(buffer->screenLine(1).wrapCause(), WrapCause::screenEdge);
}

TEST(RegionEditing, SpansCutWideCharactersAtTheMargins) {
    // "a中b" in every row, the wide character in columns 1-2; margins 2-3 cut it.
    auto buffer = makeBuffer(4, 3, std::nullopt);
    for (int row = 0; row < 3; ++row) {
        buffer->setY(row);
        buffer->setX(0);
        // Printing through the buffer, rather than setting cells, lays the wide character over two
        // cells as the terminal would.
        testing::print(*buffer, U"a中b");
    }
    // Columns 2 and 3 hold the right half of 中 and the 'b'. Rows 0 and 1 take the row below's
    // pair, whose right half is dropped and whose 'b' stays. The left half in column 1 is cleared
    // as well, so the rows read "a..b". Row 2 has no row below, so it ends as "a...".
    shiftRowSpans(*buffer, 0, 2, 2, 3, 1, VerticalDirection::up, kBlank);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cellsOf(buffer->screenLine(row)), row < 2 ? "a..b" : "a...") << row;
    }
}

// Columns 1 and 4 are protected, since col % 3 == 1. Erasing columns 1 to 5 clears c, d and f but
// keeps b and e; column 0 lies before the range.
TEST(RegionEditing, SelectiveEraseKeepsProtectedCells) {
    auto buffer = makeBuffer(6, 1, std::nullopt);
    BufferLine& line = buffer->screenLine(0);
    const char* text = "abcdef";
    for (int col = 0; col < 6; ++col) {
        line.setCell(col,
                     PackedCell::makeScalar(char32_t(text[col]), 0).withProtected(col % 3 == 1));
    }
    eraseUnprotectedCells(line, 1, 6, kBlank);
    EXPECT_EQ(cellsOf(line), "ab..e.");
}

} // namespace
} // namespace orvik
