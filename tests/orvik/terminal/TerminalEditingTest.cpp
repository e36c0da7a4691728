/*
 * Checks the editing commands (insert, delete, erase, scroll, repeat) against expected cells,
 * cursor positions and line state. The random test runs the same steps through the real `Terminal`
 * and through `EditingModel`, which applies each edit to a `ReferenceScreen` of plain characters.
 * After every step it compares every cell and the cursor, and the failure message is the step
 * history. The table tests cover the edges the model leaves out: wide characters cut by an edit,
 * wrap causes of the following line, REP, protected cells under selective erase, and how scrolling
 * feeds the scrollback.
 */
#include "ReferenceScreen.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace orvik {
namespace {

using testing::ReferenceScreen;
using testing::run;
using testing::screenText;
using testing::smallOptions;

// Every column of a row: the character, '>' for the right half of a wide character, '.' for a
// cell without a character.
std::string rowCells(const BufferLine& line) {
    // Emits exactly one entry per column, so widths line up: a wide character gives its text and
    // then '>' for its right half.
    std::string out;
    for (int col = 0; col < line.count(); ++col) {
        PackedCell cell = line.cell(col);
        if (CellShape::isWideRightHalf(cell)) {
            out += '>';
        } else if (!cell.hasCharacter()) {
            out += '.';
        } else {
            // The cell text can be several bytes (中 is multibyte in UTF-8), so the string length
            // is not the column count.
            out += line.arena()->text(cell);
        }
    }
    return out;
}

// Reads only the visible rows, from screen row 0 down, and no scrollback.
std::vector<std::string> screenCells(Terminal& terminal) {
    std::vector<std::string> rows;
    for (int row = 0; row < terminal.rows(); ++row) {
        rows.push_back(rowCells(terminal.buffer().screenLine(row)));
    }
    return rows;
}

// Builds "ESC [ a final"; a 0 parameter is written out as "0", not left out.
std::string csi(int a, char final) {
    return "\x1b[" + std::to_string(a) + final;
}
std::string csi(int a, int b, char final) {
    return "\x1b[" + std::to_string(a) + ';' + std::to_string(b) + final;
}

// The editing commands with random regions, margins and origin mode against a screen of
// characters that computes each edit from scratch. It tells apart the path that moves whole
// lines from the one that copies the cells between the margins.
class EditingModel {
public:
    // Fixed 5 x 6 size; the random test builds its terminal with the same constants.
    static constexpr int kRows = 5;
    static constexpr int kCols = 6;

    // The model's copy of the cursor, region and margins, all zero-based and inclusive, kept in
    // step with the terminal by the random test.
    ReferenceScreen screen{kRows, kCols};
    int x = 0;
    int y = 0;
    int top = 0;
    int bottom = kRows - 1;
    int left = 0;
    int right = kCols - 1;
    bool marginMode = false;
    bool originMode = false;

    // The column span that edits affect: the margins in margin mode, otherwise the whole row.
    int spanLeft() const { return marginMode ? left : 0; }
    int spanRight() const { return marginMode ? right : kCols - 1; }
    // Always false when margin mode is off.
    bool outsideMargins() const { return marginMode && (x < left || x > right); }

    void home() {
        x = originMode ? spanLeft() : 0;
        y = originMode ? top : 0;
    }
    // Mirrors DECSTBM: a 0 top means row 1, and a 0 bottom or one past kRows means the last row.
    // When the result is not top < bottom, for example 2;2, the region stays as it was but the
    // cursor is still homed. 2;4 gives top 1 and bottom 3.
    void setRegion(int p1, int p2) {
        int t = std::max(p1 - 1, 0);
        int b = p2 != 0 && p2 <= kRows ? p2 - 1 : kRows - 1;
        if (t < b) {
            top = t;
            bottom = b;
        }
        home();
    }
    // Mirrors DECSLRM: p1 of 0 or 1 means column 0, and p2 of 0 or at least kCols means the last
    // column; a pair that is not left < right is ignored. Unlike setRegion, the cursor is not
    // moved.
    void setMargins(int p1, int p2) {
        int l = std::max(p1, 1) - 1;
        int r = p2 != 0 && p2 < kCols ? p2 - 1 : kCols - 1;
        if (l < r) {
            left = l;
            right = r;
        }
    }
    // Shifts cells from `at` to the right edge of the span on every region row, and only when the
    // cursor row is inside the region, the cursor is inside the margins and `at` is within the
    // span. SL and SR pass the left edge as `at`, while DECIC and DECDC pass the cursor column.
    void columnScroll(int count, bool toLeft, int at) {
        if (y < top || y > bottom || outsideMargins() || at < spanLeft() || at > spanRight()) {
            return;
        }
        for (int row = top; row <= bottom; ++row) {
            screen.shiftColumns(row, at, spanRight(), count, toLeft);
        }
    }

    // Applies the command named by `kind` with count n (at least 1); returns its bytes.
    std::string edit(int kind, int n) {
        // Updates the model first and returns the bytes for the caller to feed to the terminal.
        // ECH ignores margins and region, while IL and DL act only when the cursor row is in the
        // region and the cursor is inside the margins.
        switch (kind) {
        case 0: // ICH
            if (!outsideMargins()) {
                screen.shiftColumns(y, x, spanRight(), n, false);
            }
            return csi(n, '@');
        case 1: // DCH
            if (!outsideMargins()) {
                screen.shiftColumns(y, x, spanRight(), n, true);
            }
            return csi(n, 'P');
        case 2: // ECH
            screen.erase(y, x, x + n);
            return csi(n, 'X');
        case 3: // IL
            if (y >= top && y <= bottom && !outsideMargins()) {
                screen.shiftRows(y, bottom, spanLeft(), spanRight(), n, false);
            }
            return csi(n, 'L');
        case 4: // DL
            if (originMode) {
                // In origin mode the model first pulls the cursor row into the region, so the test
                // expects the terminal's cursor to end up there too.
                y = std::clamp(y, top, bottom);
            }
            if (y >= top && y <= bottom && !outsideMargins()) {
                screen.shiftRows(y, bottom, spanLeft(), spanRight(), n, true);
            }
            return csi(n, 'M');
        case 5: // SU
            // SU and SD always act on the whole region and ignore the cursor row.
            screen.shiftRows(top, bottom, spanLeft(), spanRight(), n, true);
            return csi(n, 'S');
        case 6: // SD
            screen.shiftRows(top, bottom, spanLeft(), spanRight(), n, false);
            return csi(n, 'T');
        case 7: // SL
            columnScroll(n, true, spanLeft());
            return "\x1b[" + std::to_string(n) + " @";
        case 8: // SR
            columnScroll(n, false, spanLeft());
            return "\x1b[" + std::to_string(n) + " A";
        case 9: // DECIC
            columnScroll(n, false, x);
            return "\x1b[" + std::to_string(n) + "'}";
        case 10: // DECDC
            columnScroll(n, true, x);
            return "\x1b[" + std::to_string(n) + "'~";
        case 11: { // ED
            // n % 3 maps counts 1-7 onto ED modes 0-2. The erase end is exclusive, so with x = 2
            // mode 1 clears columns 0-2 of the cursor row, and mode 0 clears from x to the end.
            int mode = n % 3;
            for (int row = 0; row < kRows; ++row) {
                if ((mode == 0 && row > y) || (mode == 1 && row < y) || mode == 2) {
                    screen.erase(row, 0, kCols);
                }
            }
            screen.erase(y, mode == 0 ? x : 0, mode == 1 ? x + 1 : kCols);
            return csi(mode, 'J');
        }
        // Handles kind 12, the last value `pick(0, 12)` can give.
        default: { // EL
            int mode = n % 3;
            screen.erase(y, mode == 0 ? x : 0, mode == 1 ? x + 1 : kCols);
            return csi(mode, 'K');
        }
        }
    }
};

TEST(TerminalEditing, RandomEditsMatchANaiveModel) {
    // A fixed seed makes every run, and so any failure, the same.
    std::mt19937 random(61106);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 60; ++round) {
        // The third option appears to allow 20 scrollback lines, so SU can push lines off the
        // screen while only the visible rows are compared.
        Terminal terminal({}, smallOptions(EditingModel::kCols, EditingModel::kRows, 20));
        EditingModel model;
        for (int row = 0; row < EditingModel::kRows; ++row) {
            std::string text;
            for (int col = 0; col < EditingModel::kCols; ++col) {
                // Letters go A-Z then a-z by cell index mod 52. Example: row 4, column 5 is index
                // 29, 'A' + 29 lies past 'Z', and the second line maps it to 'a' + 3 = 'd'. No
                // letter repeats across the 30 cells.
                char c = char('A' + (row * EditingModel::kCols + col) % 52);
                c = c > 'Z' ? char(c - 'Z' - 1 + 'a') : c;
                text += c;
                model.screen.at(row, col) = c;
            }
            // Each row is written from its own CUP, so the 6 letters fill it without relying on
            // wrap.
            run(terminal, csi(row + 1, 1, 'H') + text);
        }
        // Home matches the model's starting cursor of 0,0.
        run(terminal, "\x1b[H");
        std::string history;
        for (int step = 0; step < 40; ++step) {
            std::string bytes;
            // Values 0-2 change the region, margin mode or origin mode; the other seven of the ten
            // values place the cursor and run an edit.
            switch (pick(0, 9)) {
            case 0: {
                int p1 = pick(0, 5);
                int p2 = pick(0, 5);
                model.setRegion(p1, p2);
                bytes = csi(p1, p2, 'r');
                break;
            }
            case 1:
                model.marginMode = !model.marginMode;
                terminal.setMarginMode(model.marginMode);
                // Labels in angle brackets only go into the history; since they do not start with
                // ESC they are not run again below. The margin bytes are run here and appended
                // after the label.
                bytes = model.marginMode ? "<margin mode on>" : "<margin mode off>";
                if (model.marginMode) {
                    int p1 = pick(0, 6);
                    int p2 = pick(0, 6);
                    model.setMargins(p1, p2);
                    std::string margins = csi(p1, p2, 's');
                    run(terminal, margins);
                    bytes += margins;
                }
                break;
            case 2:
                model.originMode = !model.originMode;
                terminal.setOriginMode(model.originMode);
                bytes = model.originMode ? "<origin mode on>" : "<origin mode off>";
                break;
            default: {
                model.x = pick(0, EditingModel::kCols - 1);
                model.y = pick(0, EditingModel::kRows - 1);
                // The cursor is placed in the buffer directly so that model and terminal start
                // each edit from the same absolute cell.
                terminal.buffer().setX(model.x);
                terminal.buffer().setY(model.y);
                bytes = "<cursor " + std::to_string(model.x) + "," + std::to_string(model.y) + ">";
                std::string edit = model.edit(pick(0, 12), pick(1, 7));
                run(terminal, edit);
                // The edit has already run; only its text without ESC is added to the history.
                bytes += edit.substr(1);
                break;
            }
            }
            // Only the region case still holds unrun bytes; they run here and lose their ESC
            // before going into the history.
            if (bytes[0] == '\x1b') {
                run(terminal, bytes);
                bytes = bytes.substr(1);
            }
            history += bytes + " ";
            // ASSERT stops the test at the first step that differs, and the history shows every
            // step that led there.
            ASSERT_EQ(screenCells(terminal), model.screen.grid) << history;
            ASSERT_EQ(terminal.getCursorLocation(), std::make_pair(model.x, model.y)) << history;
        }
    }
}

// "a中b中cd" fills all 8 columns as a, 中, >, b, 中, >, c, d. An edit that cuts through a wide
// character must blank its other half, not leave half a character. Example: ICH at column 2 hits
// the right half of the first 中, so that whole character becomes blank before the shift.
TEST(TerminalEditing, EditsRepairWideCharactersAtTheirEdges) {
    struct Case {
        const char* name;
        const char* setup;
        const char* bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"ICH on a right half", "a中b中cd", "\x1b[1;3H\x1b[@", "a...b中>c"},
        {"ICH pushes a left half onto the edge", "abcdef中", "\x1b[1;1H\x1b[@", ".abcdef."},
        {"DCH on a left half", "a中b中cd", "\x1b[1;2H\x1b[P", "a.b中>cd."},
        {"ECH on a right half", "a中b中cd", "\x1b[1;3H\x1b[X", "a..b中>cd"},
        {"ECH ending on a left half", "a中b中cd", "\x1b[1;4H\x1b[2X", "a中>...cd"},
        {"EL 0 from a right half", "a中b中cd", "\x1b[1;6H\x1b[K", "a中>b...."},
        {"EL 1 to a left half", "a中b中cd", "\x1b[1;5H\x1b[1K", "......cd"},
        {"ED 1 to a left half", "a中b中cd", "\x1b[1;5H\x1b[1J", "......cd"},
        {"DECDC on a right half", "a中b中cd", "\x1b[1;3H\x1b['~", "a.b中>cd."},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(8, 2));
        run(terminal, test.setup);
        run(terminal, test.bytes);
        EXPECT_EQ(rowCells(terminal.buffer().screenLine(0)), test.expected) << test.name;
    }
}

// "0123456789ab" on 8 columns fills row 0 and continues into row 1 with wrap cause screenEdge.
// Edits on row 0 that reach the last column turn that into soft, ones that stop short keep
// screenEdge, and erasing all of row 0 or all of row 1 clears it to none.
TEST(TerminalEditing, EditsThatChangeTheEdgeSoftenTheNextLine) {
    struct Case {
        const char* name;
        const char* bytes;
        WrapCause expected;
    };
    // Row 1 continues row 0 because the text ran over the edge.
    const Case cases[] = {
        {"ICH", "\x1b[1;4H\x1b[@", WrapCause::soft},
        {"DCH", "\x1b[1;4H\x1b[P", WrapCause::soft},
        {"ECH", "\x1b[1;4H\x1b[X", WrapCause::soft},
        {"EL 0 reaches the edge", "\x1b[1;4H\x1b[K", WrapCause::soft},
        {"EL 2 reaches the edge", "\x1b[1;4H\x1b[2K", WrapCause::soft},
        {"EL 1 short of the edge", "\x1b[1;4H\x1b[1K", WrapCause::screenEdge},
        {"ED 1 short of the edge", "\x1b[1;4H\x1b[1J", WrapCause::screenEdge},
        {"ED 1 from the last column", "\x1b[1;8H\x1b[1J", WrapCause::none},
        {"ED 0 from column 0 of the continuation", "\x1b[2;1H\x1b[J", WrapCause::none},
        {"ED 0 inside the continuation", "\x1b[2;2H\x1b[J", WrapCause::screenEdge},
        {"selective EL keeps wrap flags", "\x1b[1;4H\x1b[?K", WrapCause::screenEdge},
        {"a cursor move does nothing", "\x1b[1;4H", WrapCause::screenEdge},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(8, 3));
        run(terminal, "0123456789ab");
        // Checks the setup produced the continued line before any edit, ending the test otherwise.
        ASSERT_EQ(terminal.buffer().screenLine(1).wrapCause(), WrapCause::screenEdge);
        run(terminal, test.bytes);
        EXPECT_EQ(terminal.buffer().screenLine(1).wrapCause(), test.expected) << test.name;
    }
}

// Rows are compared through `screenCells` with `cursor` as zero-based (x, y). With a pending wrap,
// REP repeats the 'f' in the last column, wraps, and writes "ff" on row 1.
TEST(TerminalEditing, RepeatPrecedingCharacter) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<std::string> screen;
        std::pair<int, int> cursor;
    };
    const Case cases[] = {
        {"repeats the last character", "a\x1b[3b", {"aaaa..", "......"}, {4, 0}},
        {"no parameter repeats once", "ab\x1b[b", {"abb...", "......"}, {3, 0}},
        {"a wide character, not its right half", "a中\x1b[b", {"a中>中>.", "......"}, {5, 0}},
        {"column 0 writes empty cells and advances",
         "\x1b[2;1H\x1b[3b",
         {"......", "......"},
         {3, 1}},
        {"column 0 after CR has nothing to its left", "abc\r\x1b[2b", {"..c...", "......"}, {2, 0}},
        {"a pending wrap repeats the last column and wraps",
         "abcdef\x1b[2b",
         {"abcdef", "ff...."},
         {2, 1}},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(6, 2));
        run(terminal, test.bytes);
        EXPECT_EQ(screenCells(terminal), test.screen) << test.name;
        EXPECT_EQ(terminal.getCursorLocation(), test.cursor) << test.name;
    }

    // The repeated cell keeps its own attribute, not the current one.
    Terminal terminal({}, smallOptions(6, 2));
    // Bold is current only while the 'a' is written; REP after the attribute reset must still copy
    // bold.
    Attribute bold;
    bold.style = CharacterStyle::bold;
    terminal.setCurrentAttribute(bold);
    run(terminal, "a");
    const uint16_t boldID = terminal.buffer().screenLine(0).cell(0).attributeID();
    terminal.setCurrentAttribute(Attribute::empty);
    run(terminal, "\x1b[b");
    EXPECT_EQ(terminal.buffer().screenLine(0).cell(1).attributeID(), boldID);

    // A huge count is capped at twice the screen: 1 + 2 x 4 x 2 characters fill five rows.
    Terminal capped({}, smallOptions(4, 2));
    run(capped, "a\x1b[65535b");
    // Seventeen characters fill five 4-column rows; with two rows on screen, three end up above
    // it.
    EXPECT_EQ(capped.buffer().yBase(), 3);
}

// Protection is on only while "cd" is written. Under dec protection only the ? forms (DECSEL,
// DECSED) skip protected cells, while under iso protection plain EL, ED and ECH skip them as well.
TEST(TerminalEditing, SelectiveEraseKeepsProtectedCells) {
    struct Case {
        const char* name;
        CharacterProtectionMode protection;
        const char* bytes;
        std::vector<std::string> screen;
    };
    // Row 0 is "abcdef" with "cd" protected, row 1 "ghijkl"; the cursor is on the 'b'.
    const CharacterProtectionMode dec = CharacterProtectionMode::dec;
    const CharacterProtectionMode iso = CharacterProtectionMode::iso;
    const Case cases[] = {
        {"EL erases protected cells too", dec, "\x1b[K", {"a.....", "ghijkl"}},
        {"DECSEL 0", dec, "\x1b[?K", {"a.cd..", "ghijkl"}},
        {"DECSEL 1", dec, "\x1b[?1K", {"..cdef", "ghijkl"}},
        {"DECSEL 2", dec, "\x1b[?2K", {"..cd..", "ghijkl"}},
        {"DECSED 0", dec, "\x1b[?J", {"a.cd..", "......"}},
        {"DECSED 1", dec, "\x1b[2;2H\x1b[?1J", {"..cd..", "..ijkl"}},
        {"DECSED 2", dec, "\x1b[?2J", {"..cd..", "......"}},
        {"ED erases protected cells too", dec, "\x1b[2J", {"......", "......"}},
        {"ISO protection makes EL selective", iso, "\x1b[K", {"a.cd..", "ghijkl"}},
        {"ISO protection makes ED selective", iso, "\x1b[2J", {"..cd..", "......"}},
        {"ISO protection makes ECH selective", iso, "\x1b[5X", {"a.cd..", "ghijkl"}},
        {"ECH without ISO protection erases all", dec, "\x1b[5X", {"a.....", "ghijkl"}},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(6, 2));
        // The protection mode is set before any text so it governs every following erase.
        terminal.modes().characterProtectionMode = test.protection;
        run(terminal, "ab");
        terminal.setCharacterProtection(true);
        run(terminal, "cd");
        terminal.setCharacterProtection(false);
        // The cursor returns to the 'b', column 1 of row 0, which the erase rows start from.
        run(terminal, "ef\r\nghijkl\x1b[1;2H");
        run(terminal, test.bytes);
        EXPECT_EQ(screenCells(terminal), test.screen) << test.name;
    }
}

TEST(TerminalEditing, EraseScrollbackLeavesTheScreen) {
    // Four lines on a 2-row screen push "1" and "2" into the scrollback, giving yBase 2.
    Terminal terminal({}, smallOptions(4, 2, 10));
    run(terminal, "1\r\n2\r\n3\r\n4");
    ASSERT_EQ(terminal.buffer().yBase(), 2);
    // CSI 3J drops only the scrollback: yBase returns to 0 and only the two screen lines remain,
    // with the screen and the cursor unchanged.
    run(terminal, "\x1b[3J");
    EXPECT_EQ(terminal.buffer().yBase(), 0);
    EXPECT_EQ(terminal.buffer().lineCount(), 2);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(terminal.getCursorLocation(), std::make_pair(1, 1));
}

// Four lines exactly fill the 4-row screen, so nothing is in the scrollback before the case bytes.
// SU sends lines to the scrollback only when the region starts at row 0; a region lower down drops
// its top line, as with "2" here.
TEST(TerminalEditing, ScrollUpFeedsTheScrollbackOnlyFromTheTop) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<std::string> screen;
        int scrolledIntoHistory;
    };
    const Case cases[] = {
        {"a full-screen region", "\x1b[2S", {"3", "4", "", ""}, 2},
        {"more lines than the region holds", "\x1b[9S", {"", "", "", ""}, 4},
        {"a region at the top", "\x1b[1;2r\x1b[S", {"2", "", "3", "4"}, 1},
        {"a region below the top rotates", "\x1b[2;4r\x1b[S", {"1", "3", "4", ""}, 0},
        {"scrolling down never touches the scrollback", "\x1b[2T", {"", "", "1", "2"}, 0},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(3, 4, 10));
        // Ends on row 3 without a final CR LF, so the screen does not scroll before the case
        // bytes.
        run(terminal, "1\r\n2\r\n3\r\n4");
        run(terminal, test.bytes);
        EXPECT_EQ(screenText(terminal), test.screen) << test.name;
        EXPECT_EQ(terminal.buffer().yBase(), test.scrolledIntoHistory) << test.name;
    }
}

} // namespace
} // namespace orvik
