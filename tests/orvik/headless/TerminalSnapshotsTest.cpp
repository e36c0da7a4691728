/*
 * Checks that makeTerminalContentSnapshot and makeTerminalInputStateSnapshot copy a Terminal's
 * state faithfully. This covers the text, width and attribute of each cell, the rows and row
 * numbering of each region and buffer, the cursor, and the input modes. Each test builds a small
 * terminal with an empty delegate, writes text through run or sets modes directly, and then
 * compares the snapshot field by field.
 */
#include "orvik/headless/TerminalSnapshots.h"

#include "orvik/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::run;
using testing::smallOptions;

TEST(TerminalSnapshotsTest, CellsKeepTextWidthAndAttribute) {
    // The snapshot below has 3 rows of 8 cells each.
    Terminal terminal({}, smallOptions(8, 3, 10));
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    red.style.insert(CharacterStyle::bold);
    run(terminal, "a");
    terminal.setCurrentAttribute(red);
    // The attribute set before this write is stored on the wide cell, and reset before the next
    // text.
    run(terminal, "\xe6\xbc\xa2"); // a wide character
    terminal.setCurrentAttribute(Attribute::empty);
    run(terminal, "e\xcc\x81  "); // e + combining acute, then two spaces

    const TerminalContentSnapshot snapshot = makeTerminalContentSnapshot(
        terminal, TerminalContentRegion::screen, Terminal::BufferKind::normal);
    ASSERT_EQ(snapshot.rows.size(), 3u);
    const std::vector<SnapshotCell>& cells = snapshot.rows[0].cells;
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0], (SnapshotCell{"a", 1, Attribute::empty}));
    EXPECT_EQ(cells[1], (SnapshotCell{"\xe6\xbc\xa2", 2, red}));
    // The second column of the wide character is a cell of width 0 with no text of its own.
    EXPECT_EQ(cells[2].width, 0);
    // The combining mark joins its base in a single one-column cell.
    EXPECT_EQ(cells[3], (SnapshotCell{"e\xcc\x81", 1, Attribute::empty}));
    EXPECT_TRUE(cells[4].isBlank());
    EXPECT_TRUE(cells[7].isBlank());
    EXPECT_EQ(cells[7].text, "");
    // The row text leaves out the continuation cell and the trailing blanks. The two spaces after
    // the cluster count as blanks.
    EXPECT_EQ(snapshot.rows[0].text(), "a\xe6\xbc\xa2"
                                       "e\xcc\x81");
    EXPECT_EQ(snapshot.rows[1].text(), "");
    EXPECT_EQ(snapshot.cursorRow, 0);
    // The cursor sits at column 6: 1 for "a", 2 for the wide character, 1 for the cluster, and 2
    // for the spaces.
    EXPECT_EQ(snapshot.cursorCol, 6);
    EXPECT_TRUE(snapshot.cursorVisible);
}

TEST(TerminalSnapshotsTest, RegionsCountFromTheirFirstRow) {
    Terminal terminal({}, smallOptions(10, 2, 10));
    // Four lines on a two-row screen: "one" and "two" scroll into the scrollback.
    run(terminal, "one\r\ntwo\r\nthree\r\nfour");

    const auto screen = makeTerminalContentSnapshot(terminal, TerminalContentRegion::screen,
                                                    Terminal::BufferKind::normal);
    ASSERT_EQ(screen.rows.size(), 2u);
    EXPECT_EQ(screen.rows[0].text(), "three");
    // firstRow counts from the oldest scrollback line, so the screen starts at row 2. The cursor
    // row is relative to the region: 1 here and 3 in the full snapshot.
    EXPECT_EQ(screen.firstRow, 2);
    EXPECT_EQ(screen.cursorRow, 1);

    const auto all = makeTerminalContentSnapshot(
        terminal, TerminalContentRegion::scrollbackAndScreen, Terminal::BufferKind::normal);
    ASSERT_EQ(all.rows.size(), 4u);
    EXPECT_EQ(all.rows[0].text(), "one");
    EXPECT_EQ(all.rows[3].text(), "four");
    EXPECT_EQ(all.firstRow, 0);
    EXPECT_EQ(all.cursorRow, 3);

    // The alternate screen has never been used: blank rows, and no cursor of its own.
    const auto alternate = makeTerminalContentSnapshot(terminal, TerminalContentRegion::screen,
                                                       Terminal::BufferKind::alternate);
    ASSERT_EQ(alternate.rows.size(), 2u);
    // Blank rows come back as empty text.
    EXPECT_EQ(alternate.rows[0].text(), "");
    EXPECT_FALSE(alternate.cursorVisible);
}

TEST(TerminalSnapshotsTest, InputStateFollowsTheModes) {
    Terminal terminal({}, smallOptions(10, 2));
    // A fresh terminal matches a default-constructed input snapshot.
    EXPECT_EQ(makeTerminalInputStateSnapshot(terminal), TerminalInputStateSnapshot());
    terminal.modes().applicationCursor = true;
    terminal.modes().bracketedPasteMode = true;
    terminal.modes().mouseMode = MouseMode::anyEvent;
    terminal.modes().mouseProtocol = MouseProtocolEncoding::sgr;
    const auto input = makeTerminalInputStateSnapshot(terminal);
    EXPECT_TRUE(input.applicationCursor);
    EXPECT_TRUE(input.bracketedPasteMode);
    // Modes that were not set keep their defaults.
    EXPECT_FALSE(input.applicationKeypad);
    EXPECT_EQ(input.mouseMode, MouseMode::anyEvent);
    EXPECT_EQ(input.mouseProtocol, MouseProtocolEncoding::sgr);
}

} // namespace
} // namespace orvik
