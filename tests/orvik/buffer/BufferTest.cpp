/*
 * Tests Buffer's tab stops, its one-line scrollUp across scroll regions, margins and a full
 * scrollback ring, clearing and trimming of history, and moving every cell to a new CellArena.
 * Lines are written with print, newLine and printLetters and read back through dumpLines, cellsOf
 * or getChar. Several cases check linesTop, which in these tests counts the lines dropped from the
 * front of the ring: 7 letters in a ring of 6 give 1.
 */
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::dumpLines;
using testing::makeArena;
using testing::makeBuffer;
using testing::newLine;
using testing::print;

// Prints one letter per line from 'a', scrolling as a line feed does.
void printLetters(Buffer& buffer, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            newLine(buffer);
        }
        print(buffer, std::u32string(1, char32_t(U'a' + i)));
    }
}

TEST(Buffer, TabStops) {
    auto buffer = makeBuffer(80, 4);
    struct Case {
        bool marginMode;
        int from;
        int next;
        int previous;
    };
    // Margins 10 to 30 matter only when marginMode is true: from 25 the next stop is the right
    // margin 30 rather than 32, while from 35, past the margin, the ordinary stop 40 is found.
    buffer->setMargins(10, 30);
    for (Case test : {Case{false, 0, 8, 0}, Case{false, 8, 16, 0}, Case{false, 9, 16, 8},
                      Case{false, 75, 79, 72}, Case{false, 79, 79, 72}, Case{true, 25, 30, 24},
                      Case{true, 30, 30, 24}, Case{true, 35, 40, 32}}) {
        EXPECT_EQ(buffer->nextTabStop(test.marginMode, test.from), test.next) << test.from;
        EXPECT_EQ(buffer->previousTabStop(test.from), test.previous) << test.from;
    }
    // Widening continues the pattern after the old width and keeps what a program changed.
    buffer->setTabStop(16, false);
    buffer->setTabStop(20, true);
    buffer->resize(100, 4);
    // setupTabStops(80) adds a stop every 8 columns from column 80, giving 80, 88 and 96, while
    // the cleared 16 and the added 20 stay as they were set.
    buffer->setupTabStops(80);
    std::vector<int> stops;
    for (int col = 0; col < 100; ++col) {
        if (buffer->isTabStop(col)) {
            stops.push_back(col);
        }
    }
    EXPECT_EQ(stops, (std::vector<int>{0, 8, 20, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96}));
    buffer->resize(30, 4);
    // At 30 columns no stop lies between 24 and the edge, so the next stop from 25 is the last
    // column, 29.
    EXPECT_EQ(buffer->nextTabStop(false, 25), 29);
}

// One line of scrolling up, by region, scrollback and ring state. The screen is 4 rows with 2
// lines of scrollback; lines show as their letter.
TEST(Buffer, ScrollUpByRegionAndRing) {
    struct Case {
        const char* name;
        std::optional<int> scrollback;
        int letters;
        int top;
        int bottom;
        bool userScrolling;
        ScrollOutcome outcome;
        std::vector<std::string> lines;
        int yBase;
        int64_t linesTop;
    };
    const Case cases[] = {
        {"full screen feeds the scrollback",
         2,
         4,
         0,
         3,
         false,
         ScrollOutcome::appended,
         {" a", " b", " c", " d", " "},
         1,
         0},
        {"full ring recycles the oldest line",
         2,
         6,
         0,
         3,
         false,
         ScrollOutcome::recycled,
         {" b", " c", " d", " e", " f", " "},
         2,
         1},
        {"scrolled back: the oldest line still goes",
         2,
         6,
         0,
         3,
         true,
         ScrollOutcome::droppedOldest,
         {" b", " c", " d", " e", " f", " "},
         2,
         1},
        {"region at the top feeds the scrollback",
         2,
         4,
         0,
         1,
         false,
         ScrollOutcome::appended,
         {" a", " b", " ", " c", " d"},
         1,
         0},
        {"region at the top of a full ring",
         2,
         6,
         0,
         1,
         false,
         ScrollOutcome::droppedOldest,
         {" b", " c", " d", " ", " e", " f"},
         2,
         1},
        {"region below the top rotates in place",
         2,
         4,
         1,
         3,
         false,
         ScrollOutcome::rotated,
         {" a", " c", " d", " "},
         0,
         0},
        {"no scrollback rotates in place",
         std::nullopt,
         4,
         0,
         3,
         false,
         ScrollOutcome::rotated,
         {" b", " c", " d", " "},
         0,
         0},
    };
    for (const Case& test : cases) {
        auto buffer = makeBuffer(5, 4, test.scrollback);
        // With 4 rows and 2 lines of scrollback the ring holds 6 lines, so 6 letters fill it with
        // a and b in scrollback and yBase 2.
        printLetters(*buffer, test.letters);
        buffer->setScrollBottom(test.bottom);
        buffer->setScrollTop(test.top);
        if (test.userScrolling) {
            // Viewing one line above the bottom makes the scroll count as user scrolling.
            buffer->setYDisp(1);
        }
        ScrollOutcome outcome =
            buffer->scrollUp({WrapCause::none, PackedCell(), {}, true, test.userScrolling});
        EXPECT_EQ(outcome, test.outcome) << test.name;
        EXPECT_EQ(dumpLines(*buffer), test.lines) << test.name;
        EXPECT_EQ(buffer->yBase(), test.yBase) << test.name;
        EXPECT_EQ(buffer->linesTop(), test.linesTop) << test.name;
        // A scrolled-back view keeps showing the same lines, so yDisp falls from 1 to 0 as the
        // oldest line leaves; otherwise the view follows yBase.
        EXPECT_EQ(buffer->yDisp(), test.userScrolling ? 0 : test.yBase) << test.name;
    }
}

TEST(Buffer, ScrollUpBetweenMarginsMovesOnlyThoseColumns) {
    auto buffer = makeBuffer(6, 3, 10);
    const char32_t* rows[] = {U"abcdef", U"ghi中", U"mnopqr"};
    for (int row = 0; row < 3; ++row) {
        buffer->setY(row);
        buffer->setX(0);
        print(*buffer, rows[row]);
    }
    buffer->modes.marginMode = true;
    buffer->setMargins(1, 3);
    // Only columns 1 to 3 move, and nothing enters scrollback, so yBase stays 0.
    EXPECT_EQ(buffer->scrollUp({}), ScrollOutcome::columnsMoved);
    // The wide character in columns 3-4 of row 1 is cut by the right margin: its left half
    // arrives alone on row 0 and its right half is left alone on row 1; both are cleared.
    EXPECT_EQ(cellsOf(buffer->screenLine(0)), "ahi.ef");
    EXPECT_EQ(cellsOf(buffer->screenLine(1)), "gnop..");
    // The bottom row's columns 1 to 3 are blanked, and m, q and r outside the margins stay.
    EXPECT_EQ(cellsOf(buffer->screenLine(2)), "m...qr");
    EXPECT_EQ(buffer->yBase(), 0);
}

TEST(Buffer, ClearingCountsTheDroppedLinesInLinesTop) {
    auto buffer = makeBuffer(5, 4, 2);
    printLetters(*buffer, 7); // one line has left the full ring
    EXPECT_EQ(buffer->linesTop(), 1);
    buffer->clear();
    // clear drops the 6 lines left in the ring, so linesTop goes from 1 to 7, one for each letter
    // printed.
    EXPECT_EQ(buffer->linesTop(), 7);
    EXPECT_EQ(buffer->lineCount(), 0);
    EXPECT_EQ(buffer->yBase(), 0);
    EXPECT_EQ(buffer->x(), 0);
    EXPECT_EQ(buffer->y(), 0);
    // The screen comes back blank on first use.
    EXPECT_EQ(buffer->screenLine(3).translateToString(true), "");
    // Reading row 3 made all 4 screen rows, not only the one asked for.
    EXPECT_EQ(buffer->lineCount(), 4);
}

TEST(Buffer, TrimmingScrollbackKeepsTheScreenAndTheSavedRow) {
    auto buffer = makeBuffer(5, 4, 10);
    printLetters(*buffer, 12); // a-l: 8 in the scrollback, i-l on the screen
    buffer->saved.y = 2;
    // History of 2 gives a ring of 2 + 4 = 6 lines, so a to f, the 6 oldest, are dropped: linesTop
    // becomes 6 and yBase falls from 8 to 2.
    buffer->changeHistorySize(2);
    EXPECT_EQ(dumpLines(*buffer), (std::vector<std::string>{" g", " h", " i", " j", " k", " l"}));
    EXPECT_EQ(buffer->yBase(), 2);
    EXPECT_EQ(buffer->linesTop(), 6);
    // saved.y is a screen row, and the screen keeps its lines, so it does not change.
    EXPECT_EQ(buffer->saved.y, 2);

    buffer->clearScrollback();
    EXPECT_EQ(dumpLines(*buffer), (std::vector<std::string>{" i", " j", " k", " l"}));
    EXPECT_EQ(buffer->yBase(), 0);
    // Clearing scrollback drops g and h, adding 2 to linesTop.
    EXPECT_EQ(buffer->linesTop(), 8);
    EXPECT_EQ(buffer->saved.y, 2);

    buffer->changeHistorySize(std::nullopt);
    EXPECT_FALSE(buffer->hasScrollback());
    EXPECT_FALSE(buffer->isReflowEnabled());
    // Without scrollback the ring holds exactly the 4 screen rows.
    EXPECT_EQ(buffer->lines().maxLength(), 4);
}

TEST(Buffer, AdoptingANewArenaKeepsEveryCell) {
    auto arena = makeArena();
    auto buffer = makeBuffer(6, 3, 10, arena);
    Attribute italic;
    italic.style = CharacterStyle::italic;
    uint16_t id = *arena->intern(italic);
    print(*buffer, U"ab中", id);
    buffer->insertCharacter(
        *arena->pack(italic, std::u32string_view(U"e\u0301"), WidthState::narrow));
    std::vector<CharData> before;
    for (int col = 0; col < 6; ++col) {
        before.push_back(buffer->getChar({col, 0}));
    }

    CellArena::Usage usage(*arena);
    buffer->noteUsage(usage);
    EXPECT_EQ(usage.liveAttributeCount(), 2u);
    EXPECT_EQ(usage.liveGraphemeCount(), 1u);

    auto fresh = arena->makeEmptyCopy();
    // Interning first means ids in fresh need not match those in arena; getChar compares decoded
    // attribute and text, so the cells must come across by value for the loop below to pass.
    fresh->intern(testing::foreground(200)); // shift the ids
    buffer->adoptArena(fresh);
    EXPECT_EQ(buffer->cellArena(), fresh);
    EXPECT_EQ(buffer->screenLine(0).arena(), fresh);
    for (int col = 0; col < 6; ++col) {
        EXPECT_EQ(buffer->getChar({col, 0}), before[size_t(col)]) << col;
    }
    // Lines made later use the new arena too.
    EXPECT_EQ(buffer->getBlankLine(Attribute::empty).arena(), fresh);
}

} // namespace
} // namespace orvik
