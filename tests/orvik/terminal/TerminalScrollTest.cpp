/*
 * Checks line feed and reverse index against scroll regions, scrollback, a scrolled-back view,
 * ring recycling with scroll notifications, dirty-row tracking, column scrolling between margins,
 * and resize. Tests set the region and cursor directly on the buffer or terminal, feed bytes
 * through run, and compare screenText and scrollbackText. labelRows gives each row a distinct
 * label so every move is visible.
 */
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::run;
using testing::screenText;
using testing::smallOptions;

// Writes "r0".."r5" on the six rows of a 4 x 6 screen.
void labelRows(Terminal& terminal) {
    // The cursor is placed on each row directly, so writing the labels never feeds a line or
    // scrolls.
    for (int row = 0; row < terminal.rows(); ++row) {
        terminal.setCursor(0, row);
        run(terminal, "r" + std::to_string(row));
    }
}

std::vector<std::string> scrollbackText(Terminal& terminal) {
    std::vector<std::string> out;
    for (int i = 0; i < terminal.buffer().yBase(); ++i) {
        out.push_back(terminal.buffer().line(i).translateToString(true));
    }
    return out;
}

// A line feed on the bottom of the scroll region, by region and scrollback state.
TEST(TerminalScroll, LineFeedTable) {
    // One table row: the scrollback size, the region's top and bottom rows (zero-based), and the
    // expected screen and scrollback after one feed.
    struct Case {
        const char* name;
        int scrollbackLines;
        int top;
        int bottom;
        std::vector<std::string> screen;
        std::vector<std::string> scrollback;
    };
    const Case cases[] = {
        {"the whole screen feeds the scrollback",
         10,
         0,
         5,
         {"r1", "r2", "r3", "r4", "r5", ""},
         {"r0"}},
        {"a region at the top feeds the scrollback and keeps the rows below",
         10,
         0,
         2,
         {"r1", "r2", "", "r3", "r4", "r5"},
         {"r0"}},
        {"a region in the middle rotates and leaves the rest alone",
         10,
         2,
         4,
         {"r0", "r1", "r3", "r4", "", "r5"},
         {}},
        {"a region down to the last row still does not feed the scrollback",
         10,
         2,
         5,
         {"r0", "r1", "r3", "r4", "r5", ""},
         {}},
        {"no scrollback: the top line is dropped", 0, 0, 5, {"r1", "r2", "r3", "r4", "r5", ""}, {}},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(4, 6, test.scrollbackLines));
        labelRows(terminal);
        terminal.buffer().setScrollBottom(test.bottom);
        terminal.buffer().setScrollTop(test.top);
        // The cursor starts on the region's bottom row, so the "\n" scrolls the region. The last
        // check confirms the cursor stays on that row.
        terminal.setCursor(0, test.bottom);
        run(terminal, "\n");
        EXPECT_EQ(screenText(terminal), test.screen) << test.name;
        EXPECT_EQ(scrollbackText(terminal), test.scrollback) << test.name;
        EXPECT_EQ(terminal.buffer().y(), test.bottom) << test.name;
    }
}

// Region rows 1-4 with the cursor on its top row: reverse index inserts a blank row 1 and pushes
// r1-r3 down. r4 falls out of the region, and r5 below it is untouched.
TEST(TerminalScroll, ReverseIndexAtTheTopInsertsABlankLine) {
    Terminal terminal({}, smallOptions(4, 6));
    labelRows(terminal);
    terminal.buffer().setScrollBottom(4);
    terminal.buffer().setScrollTop(1);
    terminal.setCursor(0, 1);
    terminal.dispatchEsc("", 'M');
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"r0", "", "r1", "r2", "r3", "r5"}));
    terminal.setCursor(0, 3);
    terminal.dispatchEsc("", 'M'); // not on the top margin: just up
    EXPECT_EQ(terminal.buffer().y(), 2);
    terminal.setCursor(0, 0);
    terminal.dispatchEsc("", 'M'); // above the region on row 0: nothing
    EXPECT_EQ(terminal.buffer().y(), 0);
    EXPECT_EQ(screenText(terminal)[1], "");
}

// 1100 lines into a 1000-line scrollback fill the ring. With the view 10 lines above the bottom
// and user scrolling on, each new line trims the oldest. yDisp then falls by one per line, so the
// view's top row keeps the same text; after 20 lines it is yBase()-30.
TEST(TerminalScroll, ScrolledBackTheViewStaysOnItsText) {
    Terminal terminal({}, smallOptions(10, 5, 1000));
    for (int i = 0; i < 1100; ++i) {
        run(terminal, std::to_string(i) + "\r\n");
    }
    Buffer& buffer = terminal.buffer();
    ASSERT_TRUE(buffer.lines().isFull());
    buffer.setYDisp(buffer.yBase() - 10);
    terminal.setUserScrolling(true);
    const std::string top = terminal.getLine(0)->translateToString(true);
    for (int i = 0; i < 20; ++i) {
        run(terminal, "more\r\n");
        EXPECT_EQ(terminal.getLine(0)->translateToString(true), top) << i;
    }
    EXPECT_EQ(buffer.yDisp(), buffer.yBase() - 10 - 20);
}

TEST(TerminalScroll, AFullRingRecyclesAndNotifies) {
    Terminal terminal({}, smallOptions(10, 3, 2));
    int notifications = 0;
    terminal.setScrollObserver([&](int) { ++notifications; });
    run(terminal, "a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_TRUE(terminal.buffer().lines().isFull());
    // Three rows plus two scrollback lines make a five-line ring that "a".."e" fill. linesTop and
    // the oldest line's render identity are recorded to show that the next feed trims one line and
    // reuses that same object.
    const int64_t trimmed = terminal.buffer().linesTop();
    const uint64_t oldest = terminal.buffer().lines().peek(0).renderIdentity();
    run(terminal, "\r\nf");
    EXPECT_EQ(terminal.buffer().linesTop(), trimmed + 1);
    // The oldest line object came back as the new bottom line.
    EXPECT_EQ(terminal.buffer().screenLine(2).renderIdentity(), oldest);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"d", "e", "f"}));
    // One notification per feed that scrolled, however many lines it scrolled.
    EXPECT_EQ(notifications, 2);
    terminal.buffer().setY(2);
    terminal.scroll(); // outside a feed: at once
    EXPECT_EQ(notifications, 3);
}

TEST(TerminalScroll, DirtyRows) {
    Terminal terminal({}, smallOptions(10, 4));
    // setCursor marks both the old row 0 and the new row 2. Printing marks only row 2. A feed on
    // the bottom row marks every row in screen terms, but only row 3 in view-relative terms.
    terminal.clearUpdateRange();
    EXPECT_EQ(terminal.getUpdateRange(), std::nullopt);
    terminal.setCursor(0, 2);
    EXPECT_EQ(terminal.getUpdateRange(), (RowRange{0, 2})); // the old and the new row
    terminal.clearUpdateRange();
    run(terminal, "x");
    EXPECT_EQ(terminal.getUpdateRange(), (RowRange{2, 2}));
    terminal.setCursor(0, 3);
    terminal.clearUpdateRange();
    run(terminal, "\n"); // a scroll: every row shows other text
    EXPECT_EQ(terminal.getUpdateRange(), (RowRange{0, 3}));
    // Counted from the view, only the new bottom row changed.
    EXPECT_EQ(terminal.getScrollInvariantUpdateRange(), (RowRange{3, 3}));
    terminal.clearUpdateRange();
    // An edit the print path did not report is still found by the line tracker.
    terminal.buffer().screenLine(1).setCell(0, PackedCell::makeScalar(U'z', 0));
    EXPECT_EQ(terminal.getUpdateRange(), (RowRange{1, 1}));
}

// Region rows 0-1, margins columns 1-4, cursor column 2: this call removes columns 2-3 ('c', 'd')
// inside the margins. 'e' shifts left, blanks fill columns 3-4, and columns 0, 1, 5 and row 2 stay
// as they were.
TEST(TerminalScroll, ColumnScrollMovesTheRegionBetweenTheMargins) {
    Terminal terminal({}, smallOptions(6, 3));
    run(terminal, "abcdef\r\nghijkl\r\nmnopqr");
    terminal.buffer().setScrollBottom(1);
    terminal.setMarginMode(true);
    terminal.buffer().setMargins(1, 4);
    terminal.setCursor(2, 0);
    terminal.columnScroll(2, true, 2);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"abe  f", "ghk  l", "mnopqr"}));
    terminal.setCursor(5, 0); // outside the margins: nothing
    terminal.columnScroll(1, false, 2);
    EXPECT_EQ(screenText(terminal)[0], "abe  f");
}

// Resizing to 5 columns rewraps the long first line, yet the cursor's row still shows the "$ "
// prompt. The new width is also written back into options().
TEST(TerminalScroll, ResizeKeepsTheCursorOnItsText) {
    Terminal terminal({}, smallOptions(10, 4, 50));
    run(terminal, "0123456789abcdef\r\n$ ");
    terminal.resize(5, 4);
    EXPECT_EQ(screenText(terminal)[terminal.buffer().y()], "$ ");
    EXPECT_EQ(terminal.cols(), 5);
    EXPECT_EQ(terminal.options().cols, 5);
    terminal.resize(1, 0); // clamped to 2 x 1
    EXPECT_EQ(terminal.cols(), 2);
    EXPECT_EQ(terminal.rows(), 1);
}

} // namespace
} // namespace orvik
