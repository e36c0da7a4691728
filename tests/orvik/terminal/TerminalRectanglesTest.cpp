/*
 * Checks the rectangular-area sequences (erase, selective erase, fill, copy) and the
 * attribute-change-extent setting. Each test builds its own Terminal from smallOptions, feeds
 * control bytes through testing::run, and reads the screen back cell by cell, so no state carries
 * over between tests or table rows.
 */
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::run;
using testing::smallOptions;

// Renders each screen row as one string of its first line.count() cells. A cell with no character
// shows as '.', so cells erased to a space stay distinct from cells that were never written; the
// origin-mode test relies on that difference.
std::vector<std::string> screenCells(Terminal& terminal) {
    std::vector<std::string> rows;
    for (int row = 0; row < terminal.rows(); ++row) {
        const BufferLine& line = terminal.buffer().screenLine(row);
        std::string text;
        for (int col = 0; col < line.count(); ++col) {
            PackedCell cell = line.cell(col);
            text += cell.hasCharacter() ? line.arena()->text(cell) : ".";
        }
        rows.push_back(text);
    }
    return rows;
}

// Each command on a 6 x 3 screen holding "abcdef", "ghijkl", "mnopqr" with "cd" protected
// (DEC protection) and the cursor on the 'i'.
TEST(TerminalRectangles, CommandsTable) {
    // One table row: a label for failure messages, the bytes fed after the screen is seeded, and
    // the expected rows.
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<std::string> screen;
    };
    const Case cases[] = {
        {"DECERA with bottom and right of 0 erases the whole screen",
         "\x1b[1;1;0;0$z",
         {"      ", "      ", "      "}},
        {"DECERA in a rectangle", "\x1b[2;2;3;3$z", {"abcdef", "g  jkl", "m  pqr"}},
        {"DECERA ignores protection", "\x1b[1;3;1;4$z", {"ab  ef", "ghijkl", "mnopqr"}},
        {"DECERA with an empty rectangle", "\x1b[3;1;2;6$z", {"abcdef", "ghijkl", "mnopqr"}},
        {"DECFRA without a rectangle fills the screen",
         "\x1b[88$x",
         {"XXXXXX", "XXXXXX", "XXXXXX"}},
        {"DECFRA in a rectangle", "\x1b[35;2;5;9;6$x", {"abcdef", "ghij##", "mnop##"}},
        {"DECFRA with a control character fills spaces",
         "\x1b[27;1;1;1;2$x",
         {"  cdef", "ghijkl", "mnopqr"}},
        {"DECFRA with a surrogate fills spaces",
         "\x1b[55296;1;1;1;2$x",
         {"  cdef", "ghijkl", "mnopqr"}},
        {"DECFRA with a non-ASCII character", "\x1b[233;3;6$x", {"abcdef", "ghijkl", "mnopqé"}},
        {"DECSERA keeps protected cells", "\x1b[1;1;2;6${", {"  cd  ", "      ", "mnopqr"}},
        {"DECCRA copies a rectangle", "\x1b[1;1;1;3;1;3;4$v", {"abcdef", "ghijkl", "mnoabc"}},
        {"DECCRA copies protection along",
         "\x1b[1;3;1;4;1;2;1$v\x1b[2;1;3;6${",
         {"abcdef", "cd    ", "      "}},
        {"DECCRA from another page does nothing",
         "\x1b[1;1;1;3;2;3;4$v",
         {"abcdef", "ghijkl", "mnopqr"}},
        {"DECCRA clips at the screen edges",
         "\x1b[1;1;3;6;1;3;5$v",
         {"abcdef", "ghijkl", "mnopab"}},
    };
    // Each row gets a fresh terminal with DEC protection selected before any text is written.
    // Protection is switched on only around "cd", so exactly columns 3-4 of the top row are
    // protected when DECSERA runs.
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(6, 3));
        terminal.modes().characterProtectionMode = CharacterProtectionMode::dec;
        run(terminal, "ab");
        terminal.setCharacterProtection(true);
        run(terminal, "cd");
        terminal.setCharacterProtection(false);
        // ESC[2;3H is 1-based row 2, column 3, the 'i'. The check below expects the zero-based
        // pair (2, 1), column first, so no rectangle command may move the cursor.
        run(terminal, "ef\r\nghijkl\r\nmnopqr\x1b[2;3H");
        run(terminal, test.bytes);
        EXPECT_EQ(screenCells(terminal), test.screen) << test.name;
        EXPECT_EQ(terminal.getCursorLocation(), std::make_pair(2, 1)) << test.name;
    }
}

// With region rows 2-4 and margins columns 3-5 (1-based), origin mode offsets coordinates. The
// fill of relative rows 1-1 and columns 1-2 lands on screen row 2, columns 3-4 ("..XX.."). Copying
// it to relative (3, 2) lands on row 2+3-1=4 and column 3+2-1=4, giving "...XX.".
TEST(TerminalRectangles, OriginModeCountsFromTheRegionAndMargins) {
    Terminal terminal({}, smallOptions(6, 5));
    run(terminal, "\x1b[2;4r");
    terminal.setMarginMode(true);
    run(terminal, "\x1b[3;5s");
    terminal.setOriginMode(true);
    run(terminal, "\x1b[88;1;1;1;2$x\x1b[1;1;1;2;1;3;2$v");
    EXPECT_EQ(screenCells(terminal),
              (std::vector<std::string>{"......", "..XX..", "......", "...XX.", "......"}));
}

TEST(TerminalRectangles, FillsUseTheCurrentAttribute) {
    Terminal terminal({}, smallOptions(4, 2));
    Attribute bold;
    bold.style = CharacterStyle::bold;
    terminal.setCurrentAttribute(bold);
    // The bold style ID is captured while bold is current, then the attribute is reset so "abcd"
    // is printed with ID 0.
    const uint16_t boldID = terminal.currentStyleID();
    terminal.setCurrentAttribute(Attribute::empty);
    run(terminal, "abcd");
    terminal.setCurrentAttribute(bold);
    // DECERA clears row 1, columns 1-2 while bold is current, so cell 0 becomes a bold space and
    // cell 2 keeps ID 0. The fill puts character 66 into the single cell at row 2, column 1 with
    // the bold ID.
    run(terminal, "\x1b[1;1;1;2$z\x1b[66;2;1;2;1$x");
    const BufferLine& top = terminal.buffer().screenLine(0);
    EXPECT_EQ(top.cell(0), PackedCell::makeScalar(U' ', boldID));
    EXPECT_EQ(top.cell(2).attributeID(), 0);
    EXPECT_EQ(terminal.buffer().screenLine(1).cell(0), PackedCell::makeScalar(U'B', boldID));
}

// DECSACE stores 2. A parameter of 3 leaves the stored value unchanged, and a missing parameter
// stores 0.
TEST(TerminalRectangles, AttributeChangeExtentIsStored) {
    Terminal terminal({}, smallOptions(4, 2));
    run(terminal, "\x1b[2*x");
    EXPECT_EQ(terminal.modes().attributeChangeExtent, 2);
    run(terminal, "\x1b[3*x");
    EXPECT_EQ(terminal.modes().attributeChangeExtent, 2);
    run(terminal, "\x1b[*x");
    EXPECT_EQ(terminal.modes().attributeChangeExtent, 0);
}

} // namespace
} // namespace orvik
