/*
 * Checks how Buffer::resize rewraps text between widths and where it leaves the cursor, the saved
 * cursor, yBase and the screen. Each test builds a buffer with makeBuffer, writes through print
 * and newLine, resizes, and compares the result through layout, dumpLines or dumpScreen, which
 * prefix every line with its wrap cause so that joins and splits show. Most tests resize one way
 * and then back, so one case also checks that the second resize undoes the first. The last test
 * uses a buffer made without scrollback, whose lines are only cut or padded.
 */
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::dumpLines;
using testing::dumpScreen;
using testing::makeBuffer;
using testing::newLine;
using testing::print;

// Every line up to the last one with content: wrap mark (' ', '~', '>') and one character per
// column ('.' empty).
std::vector<std::string> layout(const Buffer& buffer) {
    // Indexed by the wrap cause's integer value, giving the same prefixes as dumpLine: ' ' none,
    // '~' soft, '>' screenEdge.
    static const char marks[] = {' ', '~', '>'};
    std::vector<std::string> out;
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        out.push_back(marks[int(line.wrapCause())] + cellsOf(line));
    }
    // A trailing line of only spaces and dots is dropped, so blank screen rows vanish from the
    // expectations, but an empty continuation such as ">....." stays because '>' is not in the
    // set.
    while (!out.empty() && out.back().find_first_not_of(" .") == std::string::npos) {
        out.pop_back();
    }
    return out;
}

// The newline goes between texts, never after the last one, so the cursor ends just past the last
// text on its own row.
void printLines(Buffer& buffer, std::initializer_list<const char32_t*> lines) {
    bool first = true;
    for (const char32_t* text : lines) {
        if (!first) {
            newLine(buffer);
        }
        first = false;
        print(buffer, text);
    }
}

TEST(BufferResize, WrappedTextJoinsWhenWiderAndWrapsAgainWhenNarrower) {
    auto buffer = makeBuffer(10, 4);
    print(*buffer, U"abcdefghijkl");
    newLine(*buffer);
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefghij", ">kl........"}));
    // Twelve columns hold all twelve letters, so the continuation row folds into row 0 and the
    // rows below it move up one.
    buffer->resize(12, 4);
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefghijkl"}));
    EXPECT_EQ(buffer->y(), 1); // no scrollback: the cursor moved up with its text
    buffer->resize(10, 4);
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefghij", ">kl........"}));
    // Narrowing splits the row again and the cursor goes back down; lineCount is still 4, the
    // screen height, so nothing was pushed into scrollback.
    EXPECT_EQ(buffer->y(), 2);
    EXPECT_EQ(buffer->lineCount(), 4);
}

// Reflow around wide characters: a table of widths, text and layouts, there and back.
TEST(BufferResize, WideCharactersAreNeverSplit) {
    // narrower is the layout after resizing to newCols and back the layout after returning to
    // cols; in the second case newCols is the wider of the two.
    struct Case {
        const char* name;
        int cols;
        const char32_t* text;
        int newCols;
        std::vector<std::string> narrower;
        std::vector<std::string> back;
    };
    // First case traced: at 12 columns the text spans 9 + 2 = 11 columns; at 10 the wide character
    // would need columns 9 and 10, so it moves down and column 9 stays empty, and back at 12 the
    // gap closes again.
    const Case cases[] = {
        {"a wide character on the new edge moves to the next line",
         12,
         U"abcdefghi中",
         10,
         {" abcdefghi.", ">中........"},
         {" abcdefghi中."}},
        {"the gap a wrap left before a wide character closes when wider",
         5,
         U"abcd中",
         6,
         {" abcd中"},
         {" abcd.", ">中..."}},
        {"a run of wide characters over an odd width",
         4,
         U"中中中",
         3,
         {" 中.", ">中.", ">中."},
         {" 中中", ">中.."}},
        {"wide characters after narrow ones",
         6,
         U"ab中中",
         3,
         {" ab.", ">中.", ">中."},
         {" ab中中"}},
        {"narrow to two columns", 6, U"a中b中", 2, {" a.", ">中", ">b.", ">中"}, {" a中b中"}},
    };
    for (const Case& test : cases) {
        // Eight rows and 20 lines of scrollback leave room for every case's rows, so none of them
        // scrolls.
        auto buffer = makeBuffer(test.cols, 8, 20);
        print(*buffer, test.text);
        newLine(*buffer);
        buffer->resize(test.newCols, 8);
        EXPECT_EQ(layout(*buffer), test.narrower) << test.name;
        buffer->resize(test.cols, 8);
        EXPECT_EQ(layout(*buffer), test.back) << test.name;
    }
}

TEST(BufferResize, TheCursorsGroupKeepsItsText) {
    auto buffer = makeBuffer(10, 4);
    print(*buffer, U"abcdefghijkl"); // the cursor stays on the continuation line
    // The wrapped group holding the cursor is not joined when widened, only padded, so the cursor
    // keeps x 2 on row 1.
    buffer->resize(12, 4);
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefghij..", ">kl.........."}));
    EXPECT_EQ(buffer->x(), 2);
    EXPECT_EQ(buffer->y(), 1);
    // Narrower, the group is only cut; what it cut no longer flows over the edge.
    buffer->resize(8, 4);
    // Cutting to 8 columns drops i and j from the first row, and the second row's mark turns from
    // '>' to '~'.
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefgh", "~kl......"}));
    EXPECT_EQ(buffer->y(), 1);
}

// Resizing rows and columns without reflowing: where the cursor and the screen go.
TEST(BufferResize, CursorTable) {
    struct Case {
        const char* name;
        // With letters above 5 the first ones go into the 10 lines of scrollback, so 8 letters
        // start with yBase 3 and the cursor on row 4.
        int letters;   // one per line from 'a', cursor after the last
        int cursorRow; // -1: where printing left it
        int newCols;
        int newRows;
        int x;
        int y;
        bool pending;
        int yBase;
        std::vector<std::string> screen;
    };
    const Case cases[] = {
        {"fewer rows drop the blank lines below the cursor",
         2,
         -1,
         10,
         3,
         1,
         1,
         false,
         0,
         {" a", " b", " "}},
        {"fewer rows with the cursor at the bottom scroll",
         5,
         -1,
         10,
         3,
         1,
         2,
         false,
         2,
         {" c", " d", " e"}},
        {"more rows pull scrollback into view above a bottom cursor",
         8,
         -1,
         10,
         8,
         1,
         7,
         false,
         0,
         {" a", " b", " c", " d", " e", " f", " g", " h"}},
        {"more rows add blank lines below a cursor above the bottom",
         8,
         2,
         10,
         7,
         1,
         2,
         false,
         3,
         {" d", " e", " f", " g", " h", " ", " "}},
        {"fewer rows with lines below the cursor drop those lines",
         5,
         1,
         10,
         3,
         1,
         1,
         false,
         0,
         {" a", " b", " c"}},
    };
    for (const Case& test : cases) {
        // Every case starts from a 10x5 buffer; only the rows change, since newCols is 10
        // throughout.
        auto buffer = makeBuffer(10, 5, 10);
        for (int i = 0; i < test.letters; ++i) {
            if (i > 0) {
                newLine(*buffer);
            }
            print(*buffer, std::u32string(1, char32_t(U'a' + i)));
        }
        // Column 1 is just after the letter on that row, the same column that printing leaves.
        if (test.cursorRow >= 0) {
            buffer->setY(test.cursorRow);
            buffer->setX(1);
        }
        buffer->resize(test.newCols, test.newRows);
        EXPECT_EQ(buffer->x(), test.x) << test.name;
        EXPECT_EQ(buffer->y(), test.y) << test.name;
        EXPECT_EQ(buffer->pendingWrap(), test.pending) << test.name;
        EXPECT_EQ(buffer->yBase(), test.yBase) << test.name;
        EXPECT_EQ(dumpScreen(*buffer), test.screen) << test.name;
        // Every resize resets the bottom of the scroll region to the last row of the new height.
        EXPECT_EQ(buffer->scrollBottom(), test.newRows - 1) << test.name;
    }
}

TEST(BufferResize, APendingWrapBecomesAColumnWhenWider) {
    auto buffer = makeBuffer(80, 4);
    print(*buffer, std::u32string(80, U'x'));
    ASSERT_EQ(buffer->x(), 79);
    ASSERT_TRUE(buffer->pendingWrap());
    // At 100 columns the column that the pending wrap stood for exists, so x becomes 80 and the
    // flag clears.
    buffer->resize(100, 4);
    EXPECT_EQ(buffer->x(), 80);
    EXPECT_FALSE(buffer->pendingWrap());
    // At 60 columns x 80 is past the edge, so it is held at the last column, 59, and the wrap is
    // pending again.
    buffer->resize(60, 4);
    EXPECT_EQ(buffer->x(), 59);
    EXPECT_TRUE(buffer->pendingWrap());

    // The saved cursor the same way.
    buffer->saved.x = 59;
    buffer->saved.pendingWrap = true;
    buffer->resize(70, 4);
    EXPECT_EQ(buffer->saved.x, 60);
    EXPECT_FALSE(buffer->saved.pendingWrap);
}

TEST(BufferResize, NarrowerPushesHistoryUpAndWiderBringsItBack) {
    auto buffer = makeBuffer(10, 3, 10);
    printLines(*buffer, {U"abcdefghijklmno", U"x", U"$ "});
    ASSERT_EQ(buffer->yBase(), 1);
    // Fifteen letters take 2 rows at 10 columns and 3 at 5, so the 4 lines become 5 on a 3-row
    // screen and yBase rises from 1 to 2 with the cursor still on the bottom row.
    buffer->resize(5, 3);
    EXPECT_EQ(dumpLines(*buffer),
              (std::vector<std::string>{" abcde", ">fghij", ">klmno", " x", " $ "}));
    EXPECT_EQ(buffer->yBase(), 2);
    EXPECT_EQ(buffer->y(), 2);
    EXPECT_EQ(buffer->x(), 2);
    buffer->resize(10, 3);
    EXPECT_EQ(dumpLines(*buffer), (std::vector<std::string>{" abcdefghij", ">klmno", " x", " $ "}));
    // Widening joins the long line back into 2 rows and pulls one line down from scrollback, so
    // yBase returns to 1.
    EXPECT_EQ(buffer->yBase(), 1);
    EXPECT_EQ(buffer->y(), 2);
}

// Wrapped text below the cursor (a listing under a prompt, progress output redrawn after a
// cursor-up) grows and shrinks below it: the cursor stays on its text and nothing is lost.
TEST(BufferResize, GroupsBelowTheCursorReflowBelowIt) {
    auto buffer = makeBuffer(10, 8, 10);
    printLines(*buffer, {U"prompt", U"abcdefghijklmnopqrstuvwxy", U"tail"});
    buffer->saved.y = 4; // on "tail"
    buffer->saved.x = 2;
    buffer->setY(0);
    buffer->setX(6);
    // At 5 columns the 25 letters take 5 rows instead of 3, which pushes "tail" from row 4 to row
    // 6; the cursor's own line is only cut to "promp", as the cursor's group is cut in
    // TheCursorsGroupKeepsItsText.
    buffer->resize(5, 8);
    EXPECT_EQ(dumpScreen(*buffer), (std::vector<std::string>{" promp", " abcde", ">fghij", ">klmno",
                                                             ">pqrst", ">uvwxy", " tail", " "}));
    EXPECT_EQ(buffer->y(), 0);
    EXPECT_EQ(buffer->yBase(), 0);
    // The saved cursor moves with "tail" by the 2 rows the group grew.
    EXPECT_EQ(buffer->saved.y, 6);
    EXPECT_EQ(buffer->saved.x, 2);

    buffer->resize(10, 8);
    // Widening shrinks the group back to 3 rows and "tail" and the saved row return to row 4, but
    // "promp" stays cut.
    EXPECT_EQ(dumpScreen(*buffer), (std::vector<std::string>{" promp", " abcdefghij", ">klmnopqrst",
                                                             ">uvwxy", " tail", " ", " ", " "}));
    EXPECT_EQ(buffer->y(), 0);
    EXPECT_EQ(buffer->saved.y, 4);
}

// Text below the cursor that no longer fits under it scrolls the screen up rather than being
// cut off at the bottom.
TEST(BufferResize, OverflowBelowTheCursorScrollsRatherThanDrops) {
    auto buffer = makeBuffer(10, 5, 10);
    printLines(*buffer, {U"one", U"two", U"$", U"abcdefghijklmnopqrst"});
    buffer->setY(2); // back on the prompt; the listing below it
    buffer->setX(1);
    // At 5 columns the 20 letters take 4 rows, giving 7 lines on a 5-row screen; the screen
    // scrolls up by 2, so yBase becomes 2 and the cursor on "$" goes from row 2 to row 0.
    buffer->resize(5, 5);
    EXPECT_EQ(dumpLines(*buffer), (std::vector<std::string>{" one", " two", " $", " abcde",
                                                            ">fghij", ">klmno", ">pqrst"}));
    EXPECT_EQ(buffer->yBase(), 2);
    EXPECT_EQ(buffer->y(), 0);
}

TEST(BufferResize, TheAlternateScreenIsOnlyCutOrPadded) {
    auto buffer = makeBuffer(10, 3, std::nullopt);
    print(*buffer, U"abcdefgh中ij");
    newLine(*buffer);
    // The wide character sits in columns 8-9, so at 9 columns it is cut and leaves an empty cell;
    // it does not move down as it does when reflowing.
    buffer->resize(9, 3);
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefgh.", ">ij......."}));
    buffer->resize(12, 3);
    // At 12 columns both rows are only padded, and the continuation row keeps its '>' mark.
    EXPECT_EQ(layout(*buffer), (std::vector<std::string>{" abcdefgh....", ">ij.........."}));
}

} // namespace
} // namespace orvik
