/*
 * Checks the rectangle operations on small buffers: reading rectangles and copy requests from CSI
 * parameters, choosing a fill character, and filling, selectively erasing and copying cells.
 * Helpers build parameters from plain integer lists, write rows straight into a buffer with wide
 * characters and protection, and read the screen back as one string per row. After each operation
 * that touches wide characters, every wide character must still be a whole pair. Rectangles are
 * top, left, bottom, right, zero-based, and in the expected row strings a wide character is one
 * glyph for its two columns.
 */
#include "orvik/terminal/RectangleOperations.h"

#include "../buffer/BufferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::makeBuffer;

CsiParameters view(const std::vector<int32_t>& values) {
    return CsiParameters(values.data(), values.size(), 0);
}

// Writes `text` from column 0 of a screen row; a 'p' in `protectedMask` protects the cell (and
// both halves of a wide character) in that column.
void setRow(Buffer& buffer, int row, std::u32string_view text, std::string_view protectedMask = {},
            uint16_t styleID = 0) {
    BufferLine& line = buffer.screenLine(row);
    int col = 0;
    for (char32_t c : text) {
        // The mask is indexed by column, not by character, so the letter under a wide character's
        // right half is never read, and a mask shorter than the row leaves the remaining cells
        // unprotected.
        bool isProtected = size_t(col) < protectedMask.size() && protectedMask[size_t(col)] == 'p';
        bool wide = UnicodeUtil::scalarWidth(c) == 2;
        PackedCell cell =
            PackedCell::makeScalar(c, styleID, wide ? WidthState::wide : WidthState::narrow)
                .withProtected(isProtected);
        line.setCell(col++, cell);
        if (wide) {
            // The right half is built from the already protected cell, so both halves share its
            // protection.
            line.setCell(col++, CellShape::rightHalfOf(cell));
        }
    }
}

std::vector<std::string> screen(Buffer& buffer) {
    std::vector<std::string> rows;
    for (int row = 0; row < buffer.rows(); ++row) {
        rows.push_back(cellsOf(buffer.screenLine(row)));
    }
    return rows;
}

// Every left half is followed by its right half and every right half follows a left half.
void expectWholeWideCharacters(Buffer& buffer, const std::string& context) {
    for (int row = 0; row < buffer.rows(); ++row) {
        const BufferLine& line = buffer.screenLine(row);
        for (int col = 0; col < line.count(); ++col) {
            bool left = CellShape::isWideLeftHalf(line.cell(col));
            bool rightNext =
                col + 1 < line.count() && CellShape::isWideRightHalf(line.cell(col + 1));
            // Checking both ways also catches a stray right half: the column before it has no left
            // half while a right half follows.
            EXPECT_EQ(left, rightNext) << context << ": row " << row << " column " << col;
        }
        // Column 0 has no column before it for the check above, so a right half there is tested on
        // its own.
        if (line.count() > 0) {
            EXPECT_FALSE(CellShape::isWideRightHalf(line.cell(0))) << context << ": row " << row;
        }
    }
}

TEST(RectangleOperations, ReadsRectanglesFromRequests) {
    const RectangleFrame plain{.rows = 24, .cols = 80};
    const RectangleFrame origin{
        .rows = 24, .cols = 80, .originMode = true, .scrollTop = 5, .marginLeft = 10};
    struct Case {
        const char* name;
        std::vector<int32_t> parameters;
        size_t first;
        RectangleFrame frame;
        std::optional<ScreenRectangle> expected;
    };
    // Parameters are top, left, bottom, right, 1-based, with 0 or absence meaning the default; in
    // origin mode they count from scrollTop 5 and marginLeft 10, so 1, 1, 2, 2 becomes rows 5 to 6
    // and columns 10 to 11.
    const Case cases[] = {
        {"no parameters: the whole screen", {0}, 0, plain, ScreenRectangle{0, 0, 23, 79}},
        {"bottom and right of 0 mean the last row and column",
         {1, 1, 0, 0},
         0,
         plain,
         ScreenRectangle{0, 0, 23, 79}},
        {"1-based to 0-based", {2, 3, 4, 5}, 0, plain, ScreenRectangle{1, 2, 3, 4}},
        {"one cell", {4, 5, 4, 5}, 0, plain, ScreenRectangle{3, 4, 3, 4}},
        {"bottom above top", {5, 5, 4, 10}, 0, plain, std::nullopt},
        {"right left of left", {5, 5, 10, 4}, 0, plain, std::nullopt},
        {"clamped to the screen", {0, 0, 100, 200}, 0, plain, ScreenRectangle{0, 0, 23, 79}},
        {"top below the screen is the last row",
         {30, 70},
         0,
         plain,
         ScreenRectangle{23, 69, 23, 79}},
        {"read from a later index", {88, 2, 2, 3, 3}, 1, plain, ScreenRectangle{1, 1, 2, 2}},
        {"origin mode counts from the region and margin",
         {1, 1, 2, 2},
         0,
         origin,
         ScreenRectangle{5, 10, 6, 11}},
        {"origin mode defaults reach past the screen and are clamped",
         {0},
         0,
         origin,
         ScreenRectangle{5, 10, 23, 79}},
    };
    // Traced for 30, 70: top 30 is clamped to row 23, left 70 becomes column 69, and the absent
    // bottom and right take the last row and column.
    for (const Case& test : cases) {
        EXPECT_EQ(getRectangleFromRequest(view(test.parameters), test.first, test.frame),
                  test.expected)
            << test.name;
    }
}

TEST(RectangleOperations, ReadsCopyRequests) {
    const RectangleFrame plain{.rows = 24, .cols = 80};
    const RectangleFrame origin{
        .rows = 24, .cols = 80, .originMode = true, .scrollTop = 5, .marginLeft = 10};
    struct Case {
        const char* name;
        std::vector<int32_t> parameters;
        RectangleFrame frame;
        std::optional<RectangleCopyRequest> expected;
    };
    // After the source rectangle come source page, destination top, destination left and
    // destination page, and a page other than 1 rejects the request. A destination left of 500 is
    // clamped to column 79, but a destination top of 40 stays 39. In origin mode a destination of
    // 2, 3 becomes 5 + 2 - 1 = 6 and 10 + 3 - 1 = 12.
    const Case cases[] = {
        {"destination defaults to the home cell",
         {2, 2, 3, 3},
         plain,
         RectangleCopyRequest{{1, 1, 2, 2}, 0, 0}},
        {"explicit pages of 1",
         {2, 2, 3, 3, 1, 10, 20, 1},
         plain,
         RectangleCopyRequest{{1, 1, 2, 2}, 9, 19}},
        {"source page 2", {2, 2, 3, 3, 2, 10, 20, 1}, plain, std::nullopt},
        {"destination page 2", {2, 2, 3, 3, 1, 10, 20, 2}, plain, std::nullopt},
        {"empty source", {3, 3, 2, 2, 1, 10, 20, 1}, plain, std::nullopt},
        {"destination left limited to the last column",
         {1, 1, 1, 1, 1, 1, 500},
         plain,
         RectangleCopyRequest{{0, 0, 0, 0}, 0, 79}},
        {"destination below the screen is kept for the copy to skip",
         {1, 1, 1, 1, 1, 40},
         plain,
         RectangleCopyRequest{{0, 0, 0, 0}, 39, 0}},
        {"origin mode offsets the destination",
         {1, 1, 1, 1, 1, 2, 3},
         origin,
         RectangleCopyRequest{{5, 10, 5, 10}, 6, 12}},
    };
    for (const Case& test : cases) {
        std::optional<RectangleCopyRequest> request =
            getCopyRequest(view(test.parameters), test.frame);
        // Presence is asserted first, since the field checks below dereference both optionals.
        ASSERT_EQ(request.has_value(), test.expected.has_value()) << test.name;
        if (request) {
            EXPECT_EQ(request->source, test.expected->source) << test.name;
            EXPECT_EQ(request->destinationTop, test.expected->destinationTop) << test.name;
            EXPECT_EQ(request->destinationLeft, test.expected->destinationLeft) << test.name;
        }
    }
}

TEST(RectangleOperations, FillCharacterIsAPrintableScalarOrASpace) {
    // Zero, 0x07, 0x1B, 0x7F, 0x9B, surrogates, values past 0x10FFFF and negatives become a space;
    // 0xA0, 0xFFFF, 'E', é and 中 are kept.
    const std::pair<int32_t, char32_t> cases[] = {
        {'E', U'E'},     {0, U' '},        {0x07, U' '},     {0x1B, U' '},   {0x7F, U' '},
        {0x9B, U' '},    {0xA0, 0xA0},     {0xE9, U'é'},     {0xD800, U' '}, {0xDFFF, U' '},
        {0x4E2D, U'中'}, {0xFFFF, 0xFFFF}, {0x110000, U' '}, {-1, U' '},
    };
    for (auto [parameter, expected] : cases) {
        EXPECT_EQ(rectangleFillCharacter(parameter), expected) << parameter;
    }
}

TEST(RectangleOperations, FillRepairsWideCharactersItCuts) {
    struct Case {
        const char* name;
        ScreenRectangle area;
        std::vector<std::string> expected;
    };
    // Row 1 is "a中b中cd" (wide characters in columns 1-2 and 4-5), row 2 "中b".
    const Case cases[] = {
        {"cuts a right half on the left and a left half on the right",
         {1, 2, 2, 4},
         {"........", "a.xxx.cd", "中xxx...", "........"}},
        {"covers a wide character whole",
         {1, 1, 1, 2},
         {"........", "axxb中cd", "中b.....", "........"}},
        {"one column on a left half",
         {1, 4, 1, 4},
         {"........", "a中bx.cd", "中b.....", "........"}},
        {"the whole screen", {0, 0, 3, 7}, {"xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx"}},
    };
    for (const Case& test : cases) {
        auto buffer = makeBuffer(8, 4);
        setRow(*buffer, 1, U"a中b中cd");
        setRow(*buffer, 2, U"中b");
        // Traced for the first case, columns 2 to 4 of rows 1 and 2: column 2 is the right half of
        // the first 中 and column 4 the left half of the second, so their outer halves at columns 1
        // and 5 are blanked, giving "a.xxx.cd".
        fillRectangle(*buffer, test.area, PackedCell::makeScalar(U'x', 0));
        EXPECT_EQ(screen(*buffer), test.expected) << test.name;
        expectWholeWideCharacters(*buffer, test.name);
    }
}

TEST(RectangleOperations, SelectiveEraseKeepsProtectedCellsAndAttributes) {
    struct Case {
        const char* name;
        bool eraseProtected;
        ScreenRectangle area;
        const char* expected;
    };
    // "ab中cd中e" with a, 中 (columns 2-3) and d protected; 中 (columns 6-7) and e are not.
    const Case cases[] = {
        {"protected cells stay", false, {0, 0, 0, 9}, "a 中 d . ."},
        {"iso protection erases everything", true, {0, 0, 0, 9}, "   .   . ."},
        {"a protected wide character cut by the edge stays whole",
         false,
         {0, 3, 0, 4},
         "ab中 d中e."},
        {"an unprotected wide character cut by the left edge goes whole",
         false,
         {0, 7, 0, 8},
         "ab中cd.. ."},
        {"an unprotected wide character cut by the right edge goes whole",
         false,
         {0, 5, 0, 6},
         "ab中cd..e."},
        {"empty cells stay empty", false, {0, 9, 0, 9}, "ab中cd中e."},
    };
    for (const Case& test : cases) {
        auto buffer = makeBuffer(10, 2);
        // In columns: a 0, b 1, 中 2 to 3, c 4, d 5, 中 6 to 7, e 8, column 9 empty, every written
        // cell with attribute 7.
        setRow(*buffer, 0, U"ab中cd中e", "p.pp.p....", 7);
        // Traced for columns 3 to 4 with protection honoured: column 3 is the right half of the
        // protected 中, so the whole character stays and only c at column 4 becomes a space, giving
        // "ab中 d中e.".
        selectiveEraseRectangle(*buffer, test.area, test.eraseProtected);
        const BufferLine& line = buffer->screenLine(0);
        EXPECT_EQ(cellsOf(line), test.expected) << test.name;
        expectWholeWideCharacters(*buffer, test.name);
        // The erase changes only characters: columns 0 to 8 keep attribute 7 and exactly their
        // original protection, whatever the case erased.
        for (int col = 0; col < 9; ++col) {
            PackedCell cell = line.cell(col);
            EXPECT_EQ(cell.attributeID(), 7) << test.name << " column " << col;
            bool wasProtected = col == 0 || col == 2 || col == 3 || col == 5;
            EXPECT_EQ(cell.isProtected(), wasProtected) << test.name << " column " << col;
        }
    }
}

TEST(RectangleOperations, CopyReadsTheSourceBeforeWriting) {
    struct Case {
        const char* name;
        ScreenRectangle source;
        int top;
        int left;
        std::vector<std::string> expected;
        std::optional<ScreenRectangle> written;
    };
    // Traced for the first case: row 0 columns 0 to 3, "abcd", go to columns 2 to 5, giving
    // "ababcd", whereas copying in place from left to right would reread the new a and b and give
    // "ababab". The returned rectangle is the destination after clipping, and nullopt when nothing
    // lands on the screen.
    const Case cases[] = {
        {"to the right, overlapping",
         {0, 0, 1, 3},
         0,
         2,
         {"ababcd", "ghghij", "mnopqr", "stuvwx"},
         ScreenRectangle{0, 2, 1, 5}},
        {"down, overlapping",
         {0, 1, 2, 2},
         1,
         1,
         {"abcdef", "gbcjkl", "mhipqr", "snovwx"},
         ScreenRectangle{1, 1, 3, 2}},
        {"clipped at the bottom and right edges",
         {0, 0, 2, 2},
         2,
         4,
         {"abcdef", "ghijkl", "mnopab", "stuvgh"},
         ScreenRectangle{2, 4, 3, 5}},
        {"destination below the screen",
         {0, 0, 0, 0},
         4,
         0,
         {"abcdef", "ghijkl", "mnopqr", "stuvwx"},
         std::nullopt},
    };
    for (const Case& test : cases) {
        auto buffer = makeBuffer(6, 4);
        setRow(*buffer, 0, U"abcdef");
        setRow(*buffer, 1, U"ghijkl");
        setRow(*buffer, 2, U"mnopqr");
        setRow(*buffer, 3, U"stuvwx");
        EXPECT_EQ(copyRectangle(*buffer, {test.source, test.top, test.left}), test.written)
            << test.name;
        EXPECT_EQ(screen(*buffer), test.expected) << test.name;
    }
}

TEST(RectangleOperations, CopyRepairsWideCharactersAtBothEnds) {
    struct Case {
        const char* name;
        ScreenRectangle source;
        int left;
        const char* expectedRow1;
    };
    // Row 0 is "中a中b", row 1 "c中def"; every copy goes to row 1.
    const Case cases[] = {
        {"the source cuts wide characters at both edges", {0, 1, 0, 3}, 0, ".a.def.."},
        {"the destination starts on a right half", {0, 2, 0, 2}, 2, "c.adef.."},
        {"the destination ends on a left half", {0, 2, 0, 2}, 1, "ca.def.."},
        {"a whole wide character", {0, 0, 0, 1}, 4, "c中d中.."},
    };
    for (const Case& test : cases) {
        auto buffer = makeBuffer(8, 2);
        setRow(*buffer, 0, U"中a中b");
        setRow(*buffer, 1, U"c中def");
        // In columns, row 0 is 中 0 to 1, a 2, 中 3 to 4, b 5, and row 1 is c 0, 中 1 to 2, d 3, e 4,
        // f 5. Copying columns 1 to 3 of row 0 to column 0 takes a right half, a and a left half;
        // the cut halves arrive blank, giving ".a.def..". Writing a at column 2 lands on a right
        // half, so its left half at column 1 is cleared, giving "c.adef..".
        copyRectangle(*buffer, {test.source, 1, test.left});
        EXPECT_EQ(cellsOf(buffer->screenLine(1)), test.expectedRow1) << test.name;
        expectWholeWideCharacters(*buffer, test.name);
    }
}

TEST(RectangleOperations, AttributeChangeExtent) {
    // An extent of 0 or 2 is returned unchanged and 3 is refused.
    EXPECT_EQ(attributeChangeExtentFromRequest(view({0})), 0);
    EXPECT_EQ(attributeChangeExtentFromRequest(view({2})), 2);
    EXPECT_EQ(attributeChangeExtentFromRequest(view({3})), std::nullopt);
}

} // namespace
} // namespace orvik
