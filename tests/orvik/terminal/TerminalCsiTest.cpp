/*
 * Tests how CSI sequences are routed and what they do. Each test feeds bytes through `run` into a
 * `Terminal` built with `smallOptions`, then checks the screen text, the cursor position and the
 * bytes the host recorded. Every table row gets a fresh terminal, and a fresh host where one is
 * used, so no mode, region or reply carries over from an earlier row. `WindowHost` extends the
 * recording host so the window-manipulation tests can see which commands the terminal passed up
 * and can supply a canned answer or cell size.
 */
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvik {
namespace {

using testing::RecordingHost;
using testing::run;
using testing::screenText;
using testing::smallOptions;

// The bytes with ESC shown as "^[", for failure messages.
std::string printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Only ESC is rewritten; 8-bit C1 bytes such as 0x9B stay raw in the message.
        out += c == '\x1b' ? std::string("^[") : std::string(1, c);
    }
    return out;
}

// Formats the zero-based position as "x,y", so CSI 2;3H reads back as "2,1".
std::string cursorOf(Terminal& terminal) {
    auto [x, y] = terminal.getCursorLocation();
    return std::to_string(x) + "," + std::to_string(y);
}

// One row per final byte and collect: the bytes go to a 6 x 3 screen holding "abcdef",
// "ghijkl", "mnopqr" with the cursor on the 'i'; "no change" rows expect exactly that.
TEST(TerminalCsi, RoutesByFinalAndCollect) {
    // The setup screen, used for rows where the command must leave the cells alone.
    const std::vector<std::string> unchanged = {"abcdef", "ghijkl", "mnopqr"};
    // `screen` holds the rows with blanks shown as '.', `cursor` is a `cursorOf` string, and
    // `reply` is the exact host output, empty when nothing may be sent.
    struct Case {
        const char* bytes;
        bool marginMode;
        std::vector<std::string> screen;
        const char* cursor;
        const char* reply;
    };
    // Worked example for CSI @: the cursor is at column 2 of "ghijkl", so one blank goes in before
    // 'i', 'l' falls off the right edge, and the row reads "gh.ijk". CSI space @ (SL) instead
    // shifts every row left by one, dropping the first column.
    const Case cases[] = {
        // Sixel probes answer and never scroll; the bare form scrolls.
        {"\x1b[?1;1S", false, unchanged, "2,1", "\x1b[?1;0;1024S"},
        {"\x1b[?2;1S", false, unchanged, "2,1", "\x1b[?2;0;4096;4096S"},
        {"\x1b[S", false, {"ghijkl", "mnopqr", ""}, "2,1", ""},
        {"\x1b[>1S", false, {"ghijkl", "mnopqr", ""}, "2,1", ""},
        {"\x1b[1 S", false, unchanged, "2,1", ""},
        {"\x1b[T", false, {"", "abcdef", "ghijkl"}, "2,1", ""},
        {"\x1b[>1T", false, unchanged, "2,1", ""},
        {"\x1b[?1T", false, unchanged, "2,1", ""},
        {"\x1b[@", false, {"abcdef", "gh.ijk", "mnopqr"}, "2,1", ""},
        {"\x1b[ @", false, {"bcdef", "hijkl", "nopqr"}, "2,1", ""},
        {"\x1b[?@", false, unchanged, "2,1", ""},
        {"\x1b[ A", false, {".abcde", ".ghijk", ".mnopq"}, "2,1", ""},
        {"\x1b[>A", false, unchanged, "2,1", ""},
        {"\x1b[A", false, unchanged, "2,0", ""},
        {"\x1b[?B", false, unchanged, "2,2", ""},
        {"\x1b[J", false, {"abcdef", "gh", ""}, "2,1", ""},
        {"\x1b[?J", false, {"abcdef", "gh", ""}, "2,1", ""},
        {"\x1b[>J", false, unchanged, "2,1", ""},
        {"\x1b[>K", false, unchanged, "2,1", ""},
        {"\x1b[m", false, unchanged, "2,1", ""},
        // DECIC and DECDC work on every row of the region.
        {"\x1b[2'}", false, {"ab..cd", "gh..ij", "mn..op"}, "2,1", ""},
        {"\x1b[2'~", false, {"abef", "ghkl", "mnqr"}, "2,1", ""},
        // Without margin mode `s` saves the cursor for `u`; with it, `s` sets the margins.
        {"\x1b[s\x1b[H\x1b[u", false, unchanged, "2,1", ""},
        {"\x1b[2;4s\x1b[S", true, {"ahijef", "gnopkl", "m...qr"}, "2,1", ""},
        {"\x1b[$s\x1b[H\x1b[u", false, unchanged, "0,0", ""},
        // Every `y` asks for a checksum; with the option off it is always 0000.
        {"\x1b[5y", false, unchanged, "2,1", "\x1bP5!~0000\x1b\\"},
        {"\x1b[1;1;1;1;1*y", false, unchanged, "2,1", "\x1bP1!~0000\x1b\\"},
        {"\x1b[88x", false, unchanged, "2,1", ""},
        {"\x1b[88$x", false, {"XXXXXX", "XXXXXX", "XXXXXX"}, "2,1", ""},
        {"\x1b['z", false, unchanged, "2,1", ""},
        {"\x1b[#{", false, unchanged, "2,1", ""},
        {"\x1b[2i", false, unchanged, "2,1", ""},
        {"\x1b[?5W", false, unchanged, "2,1", ""},
    };
    for (const Case& test : cases) {
        // A new recording host per row keeps replies from earlier rows out of `sent`.
        auto host = std::make_shared<RecordingHost>();
        Terminal terminal(host, smallOptions(6, 3));
        // CR LF starts each row at column 0; the trailing CSI 2;3H leaves the cursor on the 'i' at
        // "2,1".
        run(terminal, "abcdef\r\nghijkl\r\nmnopqr\x1b[2;3H");
        // Margin mode is set after the setup text and before the case bytes, so `s` in a row's
        // bytes means DECSLRM only when that row asks for it.
        terminal.setMarginMode(test.marginMode);
        run(terminal, test.bytes);
        std::string shown = printable(test.bytes);
        std::vector<std::string> screen = screenText(terminal);
        // Blanks become '.' so shifted or erased cells inside a row show up in the comparison.
        for (std::string& row : screen) {
            std::replace(row.begin(), row.end(), ' ', '.');
        }
        EXPECT_EQ(screen, test.screen) << shown;
        EXPECT_EQ(cursorOf(terminal), test.cursor) << shown;
        EXPECT_EQ(host->sent, test.reply) << shown;
    }
}

// The cursor commands on a 10 x 8 screen with the scroll region on rows 2-5 and the margins on
// columns 3-7, in each combination of origin mode and margin mode that changes the answer.
TEST(TerminalCsi, CursorMovementMatrix) {
    // `x`, `y` and `expected` are zero-based columns and rows; `expected` uses the `cursorOf`
    // format.
    struct Case {
        const char* name;
        bool originMode;
        bool marginMode;
        int x;
        int y;
        const char* bytes;
        const char* expected;
    };
    // Worked example: the margins from CSI 4;8s are columns 3-7, so CHA 3 in origin and margin
    // mode lands on 3 + 2 = column 5. CUP 2;3 in origin mode alone counts from region top 2 and
    // gives "2,3".
    const Case cases[] = {
        {"CUU stops at the region top", false, false, 4, 3, "\x1b[5A", "4,2"},
        {"CUU above the region stops at row 0", false, false, 4, 1, "\x1b[5A", "4,0"},
        {"CUU 0 moves one", false, false, 4, 3, "\x1b[0A", "4,2"},
        {"CUD stops at the region bottom", false, false, 4, 3, "\x1b[9B", "4,5"},
        {"CUD below the region stops at the last row", false, false, 4, 6, "\x1b[9B", "4,7"},
        {"CNL goes to column 0", false, false, 4, 3, "\x1b[E", "0,4"},
        {"CNL goes to the left margin", false, true, 4, 3, "\x1b[E", "3,4"},
        {"CPL goes to the left margin", false, true, 6, 3, "\x1b[2F", "3,2"},
        {"CUF stops at the right margin", false, true, 4, 3, "\x1b[20C", "7,3"},
        {"CUF right of the margin stops at the edge", false, true, 8, 3, "\x1b[20C", "9,3"},
        {"CUF without margins", false, false, 4, 3, "\x1b[3C", "7,3"},
        {"CUB stops at the left margin", false, true, 6, 3, "\x1b[20D", "3,3"},
        {"CUB left of the margin stops at column 0", false, true, 2, 3, "\x1b[20D", "0,3"},
        {"CHA", false, false, 4, 3, "\x1b[3G", "2,3"},
        {"CHA clamps to the last column", false, false, 4, 3, "\x1b[20G", "9,3"},
        {"CHA in origin and margin mode counts from the margin", true, true, 4, 3, "\x1b[3G",
         "5,3"},
        {"CHA in origin and margin mode stops at the margin", true, true, 4, 3, "\x1b[20G", "7,3"},
        {"CHA in origin mode alone", true, false, 4, 3, "\x1b[3G", "2,3"},
        {"HPA is CHA", true, true, 4, 3, "\x1b[3`", "5,3"},
        {"HPR clamps to the last column", true, true, 4, 3, "\x1b[20a", "9,3"},
        {"VPR clamps to the last row", true, false, 4, 3, "\x1b[20e", "4,7"},
        {"VPA", false, false, 4, 3, "\x1b[2d", "4,1"},
        {"VPA in origin mode counts from the region", true, false, 4, 3, "\x1b[2d", "4,3"},
        {"VPA in origin mode stops at the region bottom", true, false, 4, 3, "\x1b[20d", "4,5"},
        {"CUP", false, false, 4, 3, "\x1b[2;3H", "2,1"},
        {"CUP without parameters goes home", false, false, 4, 3, "\x1b[H", "0,0"},
        {"CUP 0;0 is home", false, false, 4, 3, "\x1b[0;0H", "0,0"},
        {"CUP in origin mode", true, false, 4, 3, "\x1b[2;3H", "2,3"},
        {"CUP in origin and margin mode", true, true, 4, 3, "\x1b[2;3H", "5,3"},
        {"CUP in origin mode stays in the region", true, true, 4, 3, "\x1b[20;1H", "3,5"},
        {"HVP", false, false, 4, 3, "\x1b[2;3f", "2,1"},
        {"HVP in origin mode may leave the region downwards", true, false, 4, 3, "\x1b[20;1f",
         "0,7"},
        {"HVP in origin and margin mode", true, true, 4, 3, "\x1b[2;3f", "5,3"},
        {"CHT", false, false, 1, 3, "\x1b[I", "8,3"},
        {"CHT stops at the right margin", false, true, 4, 3, "\x1b[2I", "7,3"},
        {"CHT clamps to the last column", false, false, 1, 3, "\x1b[9I", "9,3"},
        {"CBT", false, false, 9, 3, "\x1b[Z", "8,3"},
        {"CBT twice", false, false, 9, 3, "\x1b[2Z", "0,3"},
    };
    for (const Case& test : cases) {
        // No host is needed because these commands send no replies.
        Terminal terminal({}, smallOptions(10, 8));
        // CSI 3;6r makes rows 2-5 the region; it also homes the cursor, which does not matter
        // because the cursor is placed directly below.
        run(terminal, "\x1b[3;6r");
        terminal.setMarginMode(test.marginMode);
        // DECSLRM is sent only once margin mode is on, since otherwise `s` would save the cursor;
        // 4;8 gives columns 3-7.
        if (test.marginMode) {
            run(terminal, "\x1b[4;8s");
        }
        terminal.setOriginMode(test.originMode);
        // The start position is written straight into the buffer, so it is absolute and not
        // affected by origin mode.
        terminal.buffer().setX(test.x);
        terminal.buffer().setY(test.y);
        run(terminal, test.bytes);
        EXPECT_EQ(cursorOf(terminal), test.expected) << test.name;
    }
}

// Writing "abcd" from column 0 of a 4-column row fills the last column and leaves a wrap pending;
// each listed cursor command must clear it.
TEST(TerminalCsi, CursorMovementEndsAPendingWrap) {
    for (const char* bytes : {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[G", "\x1b[d", "\x1b[a",
                              "\x1b[e", "\x1b[H", "\x1b[f", "\x1b[E", "\x1b[F"}) {
        Terminal terminal({}, smallOptions(4, 3));
        run(terminal, "\x1b[2;1Habcd");
        // ASSERT ends the whole test, not just this iteration, if the setup did not leave a wrap
        // pending.
        ASSERT_TRUE(terminal.buffer().pendingWrap());
        run(terminal, bytes);
        EXPECT_FALSE(terminal.buffer().pendingWrap()) << printable(bytes);
        EXPECT_TRUE(terminal.cursorStartsNewGrapheme()) << printable(bytes);
    }
}

// The default tab stops are every 8 columns, so two tabs from home reach 16. Clearing the stop at
// column 8 (CSI 9G then CSI g or CSI 0g) pushes the second tab to 24. CSI 2g leaves the stops
// alone, and CSI 3g clears them all, so both tabs run to the last column, 39.
TEST(TerminalCsi, TabClear) {
    struct Case {
        const char* bytes;
        const char* expected; // the cursor after CSI H and two tabs
    };
    const Case cases[] = {
        {"", "16,0"},
        {"\x1b[9G\x1b[g", "24,0"},
        {"\x1b[9G\x1b[0g", "24,0"},
        {"\x1b[9G\x1b[2g", "16,0"},
        {"\x1b[3g", "39,0"},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(40, 2));
        // The case bytes run first; the CSI H and the two tabs then measure the resulting tab
        // stops.
        run(terminal, test.bytes);
        run(terminal, "\x1b[H\t\t");
        EXPECT_EQ(cursorOf(terminal), test.expected) << printable(test.bytes);
    }
}

// On 20 x 12 the cursor starts at "5,5". For example, CSI 5;10r gives top 4 and bottom 9, a bottom
// of 99 clamps to row 11, and CSI 4;99s gives left 3 and right 19. A top that is not above the
// bottom keeps the full screen.
TEST(TerminalCsi, ScrollRegionAndMargins) {
    struct Case {
        const char* bytes;
        bool marginMode;
        int top;
        int bottom;
        int left;
        int right;
        const char* cursor;
    };
    const Case cases[] = {
        {"\x1b[5;10r", false, 4, 9, 0, 19, "0,0"},
        // An empty region changes nothing but still homes the cursor.
        {"\x1b[5;5r", false, 0, 11, 0, 19, "0,0"},
        {"\x1b[10;5r", false, 0, 11, 0, 19, "0,0"},
        {"\x1b[r", false, 0, 11, 0, 19, "0,0"},
        {"\x1b[3;99r", false, 2, 11, 0, 19, "0,0"},
        {"\x1b[0;0r", false, 0, 11, 0, 19, "0,0"},
        // DECSLRM leaves the cursor where it was.
        {"\x1b[3;9s", true, 0, 11, 2, 8, "5,5"},
        {"\x1b[9;3s", true, 0, 11, 0, 19, "5,5"},
        {"\x1b[s", true, 0, 11, 0, 19, "5,5"},
        {"\x1b[4;99s", true, 0, 11, 3, 19, "5,5"},
    };
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(20, 12));
        // Margin mode must be on before the bytes so that the `s` rows are read as DECSLRM.
        terminal.setMarginMode(test.marginMode);
        run(terminal, "\x1b[6;6H");
        run(terminal, test.bytes);
        const Buffer& buffer = terminal.buffer();
        std::string shown = printable(test.bytes);
        EXPECT_EQ(buffer.scrollTop(), test.top) << shown;
        EXPECT_EQ(buffer.scrollBottom(), test.bottom) << shown;
        EXPECT_EQ(buffer.marginLeft(), test.left) << shown;
        EXPECT_EQ(buffer.marginRight(), test.right) << shown;
        EXPECT_EQ(cursorOf(terminal), test.cursor) << shown;
    }

    // In origin mode DECSTBM homes the cursor to the top of the new region.
    Terminal terminal({}, smallOptions(20, 12));
    terminal.setOriginMode(true);
    run(terminal, "\x1b[6;6H\x1b[5;10r");
    EXPECT_EQ(cursorOf(terminal), "0,4");
}

// Records every window command in `asked` and returns `answer`; an empty `answer` or `cellSize`
// leaves that work to the terminal.
class WindowHost : public RecordingHost {
public:
    std::optional<std::string> windowCommand(Terminal&,
                                             const WindowManipulationCommand& command) override {
        asked.push_back(command);
        return answer;
    }
    std::optional<CellPixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }

    // Canned reply returned for every window command; empty means the host does not answer.
    std::optional<std::string> answer;
    // Cell size reported to the terminal; empty means the host does not supply one.
    std::optional<CellPixelSize> cellSize;
    std::vector<WindowManipulationCommand> asked;
};

// Worked numbers from the rows below: with no host cell size, CSI 14t on 80 x 24 reports 384;800,
// that is 24 x 16 and 80 x 10, so the fallback cell is 10 wide and 16 high. An 8 x 16 cell gives
// 80 x 8 = 640 instead, and a {0, 0} size falls back to 16;10. Reports put the height before the
// width.
TEST(TerminalCsi, WindowRequests) {
    using Command = WindowManipulationCommand;
    using Kind = Command::Kind;
    // Width 8 and height 16, which is why CSI 16t answers "6;16;8".
    const std::optional<CellPixelSize> cell8x16 = CellPixelSize{8, 16};
    struct Case {
        const char* bytes;
        std::optional<std::string> answer;
        std::optional<CellPixelSize> cellSize;
        bool send8bit;
        std::vector<Command> asked;
        const char* sent;
    };
    // With send8bit the reply uses 8-bit introducers: 0x9B for CSI, and 0x9D with 0x9C for OSC and
    // ST. CSI 30t and CSI 30*| resize only the rows and keep 80 columns, while a count of 0 asks
    // nothing.
    const Case cases[] = {
        // Reports the host leaves to the engine, from an 80 x 24 screen.
        {"\x1b[14t",
         {},
         {},
         false,
         {Command::make(Kind::reportTextAreaPixelDimension)},
         "\x1b[4;384;800t"},
        {"\x1b[14t",
         {},
         cell8x16,
         false,
         {Command::make(Kind::reportTextAreaPixelDimension)},
         "\x1b[4;384;640t"},
        {"\x1b[14;2t",
         {},
         cell8x16,
         false,
         {Command::make(Kind::reportTerminalWindowPixelDimension)},
         "\x1b[4;384;640t"},
        {"\x1b[15t",
         {},
         cell8x16,
         false,
         {Command::make(Kind::reportSizeOfScreenInPixels)},
         "\x1b[5;384;640t"},
        {"\x1b[16t",
         {},
         cell8x16,
         false,
         {Command::make(Kind::reportCellSizeInPixels)},
         "\x1b[6;16;8t"},
        {"\x1b[16t",
         {},
         CellPixelSize{0, 0},
         false,
         {Command::make(Kind::reportCellSizeInPixels)},
         "\x1b[6;16;10t"},
        {"\x1b[18t",
         {},
         {},
         false,
         {Command::make(Kind::reportTextAreaCharacters)},
         "\x1b[8;24;80t"},
        {"\x1b[19t",
         {},
         {},
         false,
         {Command::make(Kind::reportScreenSizeCharacters)},
         "\x1b[9;24;80t"},
        {"\x1b[18t",
         {},
         {},
         true,
         {Command::make(Kind::reportTextAreaCharacters)},
         "\x9b"
         "8;24;80t"},
        // A host's answer goes out unchanged.
        {"\x1b[18t",
         "answer",
         {},
         false,
         {Command::make(Kind::reportTextAreaCharacters)},
         "answer"},
        // The label and title are never disclosed, and the host is not asked.
        {"\x1b[20t", "answer", {}, false, {}, "\x1b]L\x1b\\"},
        {"\x1b[21t", "answer", {}, false, {}, "\x1b]l\x1b\\"},
        {"\x1b[21t", {}, {}, true, {}, "\x9dl\x9c"},
        // Requests that are not reports: the answer is dropped.
        {"\x1b[1t", "answer", {}, false, {Command::make(Kind::deiconifyWindow)}, ""},
        {"\x1b[3;10;20t", "answer", {}, false, {Command::moveWindowTo(10, 20)}, ""},
        {"\x1b[8;30;100t", {}, {}, false, {Command::resizeTerminal(100, 30)}, ""},
        {"\x1b[30t", {}, {}, false, {Command::resizeTerminal(80, 30)}, ""},
        {"\x1b[30*|", "answer", {}, false, {Command::resizeTerminal(80, 30)}, ""},
        {"\x1b[0*|", {}, {}, false, {}, ""},
        {"\x1b[11t", {}, {}, false, {}, ""},
        {"\x1b[>2t", {}, {}, false, {}, ""},
        {"\x1b[?1;1S", {}, {}, true, {}, "\x9b?1;0;1024S"},
    };
    for (const Case& test : cases) {
        // A fresh host per row keeps `asked` and `sent` limited to that row's bytes.
        auto host = std::make_shared<WindowHost>();
        host->answer = test.answer;
        host->cellSize = test.cellSize;
        Terminal terminal(host, smallOptions(80, 24));
        // The 8-bit setting is changed directly on the modes before any bytes run, so it applies
        // to the reply.
        terminal.modes().send8bit = test.send8bit;
        run(terminal, test.bytes);
        // The 8-bit tag tells apart failures of rows that share the same bytes.
        std::string shown = printable(test.bytes) + (test.send8bit ? " (8-bit)" : "");
        EXPECT_EQ(host->asked, test.asked) << shown;
        EXPECT_EQ(host->sent, test.sent) << shown;
    }

    // Without a host nothing is asked and nothing breaks.
    Terminal alone({}, smallOptions(80, 24));
    run(alone, "\x1b[14t\x1b[20t\x1b[22;0t\x1b[23;0t\x1b[30*|");
    EXPECT_EQ(alone.rows(), 24);
}

} // namespace
} // namespace orvik
