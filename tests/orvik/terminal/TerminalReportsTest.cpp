/*
 * Checks the replies the terminal writes back to its host. A table of input sequences and exact
 * 7-bit replies runs twice, once with 7-bit and once with 8-bit controls; eightBit derives the
 * 8-bit expectation from the 7-bit text. ReportHost lets a case mark the process untrusted or
 * supply a cell pixel size. Each case may adjust TerminalOptions before construction and the
 * terminal afterwards. Further tests cover a terminal with no host, unsolicited reports gated by
 * modes, and in-band size reports with very large pixel sizes.
 */
#include "TerminalTestSupport.h"

#include "orvik/protocols/OrvikBuildInfo.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvik {
namespace {

using testing::RecordingHost;
using testing::run;
using testing::smallOptions;

// Both overrides return plain fields, so a case's setup or a test body can change what the
// terminal learns between calls. trusted starts true and cellSize starts empty.
class ReportHost : public RecordingHost {
public:
    bool isProcessTrusted(Terminal&) override { return trusted; }
    std::optional<CellPixelSize> cellSizeInPixels(Terminal&) override { return cellSize; }

    bool trusted = true;
    std::optional<CellPixelSize> cellSize;
};

// The replies of a 7-bit table in their 8-bit form: each introducer becomes its C1 byte.
std::string eightBit(std::string reply) {
    // Walks the reply left to right, replacing each listed two-byte introducer with its one C1
    // byte; for example "\x1b[0n" becomes "\x9b0n". Only these four pairs are mapped, so an ESC
    // that starts no listed pair is copied unchanged.
    const std::pair<std::string_view, char> controls[] = {
        {"\x1b[", '\x9b'}, {"\x1b]", '\x9d'}, {"\x1bP", '\x90'}, {"\x1b\\", '\x9c'}};
    std::string out;
    for (size_t i = 0; i < reply.size();) {
        bool replaced = false;
        for (auto [seven, eight] : controls) {
            if (std::string_view(reply).substr(i, 2) == seven) {
                out += eight;
                i += 2;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += reply[i++];
        }
    }
    return out;
}

// setup runs on the constructed terminal and its host; options runs on the TerminalOptions before
// the terminal exists. Either may be null, and runReplyTable checks for that before calling.
struct ReplyCase {
    const char* name;
    std::string input;
    std::string reply; // 7-bit form
    std::function<void(Terminal&, ReportHost&)> setup = nullptr;
    std::function<void(TerminalOptions&)> options = nullptr;
    // XTGETTCAP answers in 7-bit controls whatever the setting.
    bool alwaysSevenBit = false;
};

// Builds the expected success reply for one capability: key and value, both already hex text,
// joined by '=' inside a DCS string.
std::string xtgettcap(std::string_view keyHex, std::string_view valueHex) {
    return "\x1bP1+r" + std::string(keyHex) + "=" + std::string(valueHex) + "\x1b\\";
}

// Input sequence -> expected reply, byte for byte, on a 10 x 6 screen.
const std::vector<ReplyCase>& replyCases() {
    using T = Terminal;
    using H = ReportHost;
    // Built once as a function-local static and shared by every test that walks the table. Each
    // run still gets a fresh terminal per case, so cases cannot affect one another.
    static const std::vector<ReplyCase> cases = {
        // Device attributes.
        {"DA1 xterm with Sixel", "\x1b[c", "\x1b[?65;4;1;2;6;21;22;17;28c"},
        {"DA1 with 0", "\x1b[0c", "\x1b[?65;4;1;2;6;21;22;17;28c"},
        {"DA1 xterm without Sixel", "\x1b[c", "\x1b[?65;1;2;6;21;22;17;28c", nullptr,
         [](TerminalOptions& o) { o.enableSixelReported = false; }},
        {"DA1 screen", "\x1b[c", "\x1b[?1;2c", nullptr,
         [](TerminalOptions& o) { o.termName = "screen-256color"; }},
        {"DA1 rxvt-unicode", "\x1b[c", "\x1b[?1;2c", nullptr,
         [](TerminalOptions& o) { o.termName = "rxvt-unicode-256color"; }},
        {"DA1 linux", "\x1b[c", "\x1b[?6c", nullptr,
         [](TerminalOptions& o) { o.termName = "linux"; }},
        {"DA1 other names", "\x1b[c", "", nullptr,
         [](TerminalOptions& o) { o.termName = "vt100"; }},
        {"ESC Z", "\x1bZ", "\x1b[?65;4;1;2;6;21;22;17;28c"},
        {"DA with a parameter", "\x1b[1c", ""},
        {"DA2", "\x1b[>c", "\x1b[>65;20;1c"},
        {"DA2 whatever the name", "\x1b[>0c", "\x1b[>65;20;1c", nullptr,
         [](TerminalOptions& o) { o.termName = "vt100"; }},
        {"DA3 is not answered", "\x1b[=c", ""},

        // Device status.
        {"DSR 5", "\x1b[5n", "\x1b[0n"},
        {"CPR", "\x1b[6n", "\x1b[3;4R",
         [](T& t, H&) {
             // The cursor is set zero-based to column 3, row 2, and CPR answers 1-based with the
             // row first: "3;4R".
             t.buffer().setX(3);
             t.buffer().setY(2);
         }},
        {"CPR in origin mode counts from the region and margin", "\x1b[6n", "\x1b[1;2R",
         [](T& t, H&) {
             // Region top 2 and left margin 2 with margin and origin modes on: row 2-2+1=1 and
             // column 3-2+1=2, giving "1;2R".
             t.buffer().setScrollTop(2);
             t.buffer().setScrollBottom(4);
             t.setMarginMode(true);
             t.buffer().setMargins(2, 8);
             t.setOriginMode(true);
             t.buffer().setX(3);
             t.buffer().setY(2);
         }},
        {"CPR never below 1", "\x1b[6n", "\x1b[1;1R",
         [](T& t, H&) {
             // The region starts at row 3 but the cursor is on row 1. The relative row 1-3+1=-1 is
             // reported as 1, and column 0 is reported as 1.
             t.buffer().setScrollTop(3);
             t.setOriginMode(true);
             t.buffer().setY(1);
         }},
        {"DECXCPR with origin but no margin mode", "\x1b[?6n", "\x1b[?1;4;1R",
         [](T& t, H&) {
             // Without margin mode only the row is relative (2-2+1=1); the column stays absolute
             // (3+1=4) even though margins are set.
             t.buffer().setScrollTop(2);
             t.buffer().setMargins(2, 8);
             t.setOriginMode(true);
             t.buffer().setX(3);
             t.buffer().setY(2);
         }},
        {"DECXCPR with origin and margin modes", "\x1b[?6n", "\x1b[?1;2;1R",
         [](T& t, H&) {
             // The same geometry with margin mode on: the column becomes relative too, 3-2+1=2.
             t.buffer().setScrollTop(2);
             t.setMarginMode(true);
             t.buffer().setMargins(2, 8);
             t.setOriginMode(true);
             t.buffer().setX(3);
             t.buffer().setY(2);
         }},
        {"printer", "\x1b[?15n", "\x1b[?10n"},
        {"user-defined keys", "\x1b[?25n", "\x1b[?21n"},
        {"keyboard", "\x1b[?26n", "\x1b[?27;1;0;0n"},
        {"locator", "\x1b[?55n", "\x1b[?53n"},
        {"locator type", "\x1b[?56n", "\x1b[?57;1n"},
        {"macro space", "\x1b[?62n", "\x1b[0*{"},
        {"memory checksum", "\x1b[?63;7n", "\x1bP7!~0000\x1b\\"},
        {"memory checksum without id", "\x1b[?63n", "\x1bP0!~0000\x1b\\"},
        {"data integrity", "\x1b[?75n", "\x1b[?70n"},
        {"multiple sessions", "\x1b[?85n", "\x1b[?83n"},
        {"colour scheme whatever mode 2031", "\x1b[?996n", "\x1b[?997;1n"},
        {"visibility whatever mode 2033", "\x1b[?998n", "\x1b[?999;1n"},
        {"unknown DSR", "\x1b[7n", ""},
        {"unknown DEC DSR", "\x1b[?99n", ""},
        {"DSR with another collect", "\x1b[>5n", ""},

        // Mode reports.
        {"DECRQM DEC mode set", "\x1b[?2004$p", "\x1b[?2004;1$y",
         [](T& t, H&) { t.modes().bracketedPasteMode = true; }},
        {"DECRQM DEC mode reset", "\x1b[?2004$p", "\x1b[?2004;2$y"},
        {"DECRQM 1049 is not recognised", "\x1b[?1049$p", "\x1b[?1049;0$y"},
        {"DECRQM unknown DEC mode", "\x1b[?4242$p", "\x1b[?4242;0$y"},
        {"DECRQM DECANM permanently set", "\x1b[?2$p", "\x1b[?2;1$y"},
        {"DECRQM toolbar permanently reset", "\x1b[?10$p", "\x1b[?10;4$y"},
        {"DECRQM grapheme clusters permanently set", "\x1b[?2027$p", "\x1b[?2027;3$y"},
        {"DECRQM cursor shown", "\x1b[?25$p", "\x1b[?25;1$y"},
        {"DECRQM mouse mode", "\x1b[?1002$p", "\x1b[?1002;1$y",
         [](T& t, H&) { t.modes().mouseMode = MouseMode::buttonEventTracking; }},
        {"DECRQM another mouse mode", "\x1b[?1000$p", "\x1b[?1000;2$y",
         [](T& t, H&) { t.modes().mouseMode = MouseMode::buttonEventTracking; }},
        {"DECRQM mouse encoding", "\x1b[?1006$p", "\x1b[?1006;1$y",
         [](T& t, H&) { t.modes().mouseProtocol = MouseProtocolEncoding::sgr; }},
        {"DECRQM reported-only mode", "\x1b[?42$p", "\x1b[?42;1$y",
         [](T& t, H&) { t.modes().reportedOnlyDecModes.insert(42); }},
        {"DECRQM 132 columns", "\x1b[?3$p", "\x1b[?3;2$y"},
        {"DECRQM ANSI insert mode", "\x1b[4$p", "\x1b[4;1$y",
         [](T& t, H&) { t.setInsertMode(true); }},
        {"DECRQM ANSI send/receive", "\x1b[12$p", "\x1b[12;1$y"},
        {"DECRQM ANSI bidi support implicit", "\x1b[8$p", "\x1b[8;1$y"},
        {"DECRQM ANSI 3", "\x1b[3$p", "\x1b[3;2$y"},
        {"DECRQM ANSI 6 and 9", "\x1b[6$p\x1b[9$p", "\x1b[6;0$y\x1b[9;0$y"},
        {"DECRQM ANSI other low modes", "\x1b[1$p", "\x1b[1;4$y"},
        {"DECRQM ANSI beyond 20", "\x1b[21$p", "\x1b[21;0$y"},
        {"DECRQM silent at VT100 level", "\x1b[?2004$p\x1b[4$p", "",
         [](T& t, H&) { t.modes().conformance = TerminalConformance::vt100; }},
        {"DECRQM silent at VT200 level", "\x1b[?25$p", "",
         [](T& t, H&) { t.modes().conformance = TerminalConformance::vt200; }},

        // Setting reports.
        {"DECRQSS SGR", "\x1bP$qm\x1b\\", "\x1bP1$r0;1;31m\x1b\\",
         [](T& t, H&) {
             // Bold plus palette index 1 as foreground is reported after a leading reset as
             // "0;1;31".
             Attribute a;
             a.style = CharacterStyle::bold;
             a.fg = Attribute::Color::ansi256(1);
             t.setCurrentAttribute(a);
         }},
        {"DECRQSS SGR plain", "\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"DECRQSS DECSTBM", "\x1bP$qr\x1b\\", "\x1bP1$r2;5r\x1b\\",
         [](T& t, H&) {
             // Zero-based rows 1 and 4 are reported 1-based as "2;5".
             t.buffer().setScrollTop(1);
             t.buffer().setScrollBottom(4);
         }},
        {"DECRQSS DECSLRM", "\x1bP$qs\x1b\\", "\x1bP1$r1;10s\x1b\\"},
        {"DECRQSS DECSCA", "\x1bP$q\"q\x1b\\", "\x1bP1$r1\"q\x1b\\",
         [](T& t, H&) { t.setCharacterProtection(true); }},
        {"DECRQSS DECSCL", "\x1bP$q\"p\x1b\\", "\x1bP1$r65;1\"p\x1b\\"},
        {"DECRQSS DECSCUSR", "\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\", nullptr,
         [](TerminalOptions& o) { o.cursorStyle = CursorStyle::steadyUnderline; }},
        {"DECRQSS DECSACE", "\x1bP$q*x\x1b\\", "\x1bP1$r2*x\x1b\\",
         [](T& t, H&) { t.modes().attributeChangeExtent = 2; }},
        {"DECRQSS DECSLPP", "\x1bP$qt\x1b\\", "\x1bP1$r6t\x1b\\"},
        {"DECRQSS DECSNLS", "\x1bP$q*|\x1b\\", "\x1bP1$r6*|\x1b\\"},
        {"DECRQSS DECSSDT", "\x1bP$q$~\x1b\\", "\x1bP1$r0$~\x1b\\"},
        {"DECRQSS DECSASD", "\x1bP$q$}\x1b\\", "\x1bP1$r0$}\x1b\\"},
        {"DECRQSS longer than 2 bytes", "\x1bP$qabc\x1b\\", "\x1bP0$r\x1b\\"},
        {"DECRQSS unknown", "\x1bP$qz\x1b\\", "\x1bP0$r\x1b\\"},
        {"DECRQSS cancelled by CAN", "\x1bP$qm\x18", ""},

        // Capabilities: always 7-bit.
        {"XTGETTCAP TN, lowercase", "\x1bP+q544e\x1b\\",
         xtgettcap("544E", "787465726D2D323536636F6C6F72"), nullptr, nullptr, true},
        {"XTGETTCAP colors", "\x1bP+q636F6C6F7273\x1b\\", xtgettcap("636F6C6F7273", "323536"),
         nullptr, nullptr, true},
        {"XTGETTCAP cup", "\x1bP+q637570\x1b\\",
         xtgettcap("637570", "5C455B256925703125643B257032256448"), nullptr, nullptr, true},
        {"XTGETTCAP odd length", "\x1bP+q544\x1b\\", "", nullptr, nullptr, true},
        {"XTGETTCAP missing key", "\x1bP+q7A7A7A\x1b\\", "", nullptr, nullptr, true},
        {"XTGETTCAP several keys in order", "\x1bP+q636F6C6F7273;7A7A;544E\x1b\\",
         xtgettcap("636F6C6F7273", "323536") + xtgettcap("544E", "787465726D2D323536636F6C6F72"),
         nullptr, nullptr, true},

        // Version.
        {"XTVERSION", "\x1b[>q",
         "\x1bP>|" + xtVersionIdentity(OrvikBuildInfo::current()) + "\x1b\\"},
        {"XTVERSION 0", "\x1b[>0q",
         "\x1bP>|" + xtVersionIdentity(OrvikBuildInfo::current()) + "\x1b\\"},
        {"XTVERSION other parameters", "\x1b[>1q\x1b[>0;0q", ""},

        // Rectangle checksum: "AB" at the top left.
        {"DECRQCRA with the option off", "\x1b[5;1;1;1;1;2*y", "\x1bP5!~0000\x1b\\",
         [](T& t, H&) { run(t, "AB"); }},
        {"DECRQCRA", "\x1b[5;1;1;1;1;2*y", "\x1bP5!~0083\x1b\\", [](T& t, H&) { run(t, "AB"); },
         [](TerminalOptions& o) { o.enableRectangularAreaChecksum = true; }},
        {"DECRQCRA counts empty cells as spaces", "\x1b[9;1;1;1;2;2*y", "\x1bP9!~00C3\x1b\\",
         [](T& t, H&) { run(t, "AB"); },
         [](TerminalOptions& o) { o.enableRectangularAreaChecksum = true; }},
        {"DECRQCRA for an untrusted program", "\x1b[5;1;1;1;1;2*y", "\x1bP5!~0000\x1b\\",
         [](T& t, H& h) {
             // An untrusted process gets the all-zero checksum, the same reply as with the
             // checksum option off.
             run(t, "AB");
             h.trusted = false;
         },
         [](TerminalOptions& o) { o.enableRectangularAreaChecksum = true; }},
        {"DECRQCRA without a rectangle", "\x1b[5;1*y", "\x1bP5!~0000\x1b\\",
         [](T& t, H&) { run(t, "AB"); },
         [](TerminalOptions& o) { o.enableRectangularAreaChecksum = true; }},
    };
    return cases;
}

// The option hook runs before the Terminal is built and setup runs after. send8bit is set and the
// recorded output cleared only after setup, so anything sent during setup is not compared. The
// 8-bit expectation comes from eightBit unless the case is marked always 7-bit.
void runReplyTable(bool eightBitControls) {
    for (const auto& c : replyCases()) {
        TerminalOptions options = smallOptions(10, 6);
        if (c.options) {
            c.options(options);
        }
        auto host = std::make_shared<ReportHost>();
        Terminal terminal(host, options);
        if (c.setup) {
            c.setup(terminal, *host);
        }
        terminal.modes().send8bit = eightBitControls;
        host->sent.clear();
        run(terminal, c.input);
        const std::string expected =
            eightBitControls && !c.alwaysSevenBit ? eightBit(c.reply) : c.reply;
        EXPECT_EQ(host->sent, expected) << c.name;
    }
}

TEST(TerminalReports, ReplyTableWithSevenBitControls) {
    runReplyTable(false);
}

TEST(TerminalReports, ReplyTableWithEightBitControls) {
    runReplyTable(true);
}

// Replays every table input against a terminal built with an empty host pointer. The test passes
// if nothing fails and the terminal still has its 10 columns.
TEST(TerminalReports, NoHostMeansNoReplyAndNoFailure) {
    Terminal terminal({}, smallOptions(10, 6));
    for (const auto& c : replyCases()) {
        run(terminal, c.input);
    }
    EXPECT_EQ(terminal.cols(), 10);
}

TEST(TerminalReports, UnsolicitedReports) {
    auto host = std::make_shared<ReportHost>();
    Terminal terminal(host, smallOptions(10, 6));
    // Returns what was sent since the last call and empties the buffer, so each expectation sees
    // only the bytes of the step just before it.
    auto take = [&] { return std::exchange(host->sent, {}); };

    // Focus: only while mode 1004 is on.
    terminal.setTerminalFocus(false);
    EXPECT_EQ(take(), "");
    EXPECT_FALSE(terminal.reportedFocusState());
    terminal.modes().sendFocus = true;
    terminal.setTerminalFocus(true);
    EXPECT_EQ(take(), "\x1b[I");
    terminal.setTerminalFocus(false);
    EXPECT_EQ(take(), "\x1b[O");

    // Visibility: only a change, only while mode 2033 is on.
    terminal.setTerminalVisibility(TerminalVisibility::notVisible);
    EXPECT_EQ(take(), "");
    terminal.modes().visibilityReportsEnabled = true;
    terminal.setTerminalVisibility(TerminalVisibility::notVisible);
    EXPECT_EQ(take(), "");
    terminal.setTerminalVisibility(TerminalVisibility::potentiallyVisible);
    EXPECT_EQ(take(), "\x1b[?999;1n");

    // Colour scheme: with notify, while mode 2031 is on.
    terminal.updateColorScheme(TerminalColorScheme::light, true);
    // Updating with notify before mode 2031 is on sends nothing, and updating without notify sends
    // nothing. notifyColorScheme then reports the stored light scheme as 2, and switching to dark
    // with notify reports 1.
    EXPECT_EQ(take(), "");
    terminal.modes().colorSchemeUpdatesEnabled = true;
    terminal.updateColorScheme(TerminalColorScheme::light, false);
    EXPECT_EQ(take(), "");
    terminal.notifyColorScheme();
    EXPECT_EQ(take(), "\x1b[?997;2n");
    terminal.updateColorScheme(TerminalColorScheme::dark, true);
    EXPECT_EQ(take(), "\x1b[?997;1n");

    // In-band size: needs a cell size from the host; sent after each resize while on.
    terminal.modes().inBandSizeReportsEnabled = true;
    terminal.reportInBandSizeIfAvailable();
    EXPECT_EQ(take(), "");
    // A host cell size with zero width still yields no report.
    host->cellSize = CellPixelSize{0, 16};
    terminal.reportInBandSizeIfAvailable();
    EXPECT_EQ(take(), "");
    host->cellSize = CellPixelSize{8, 16};
    // With 8 x 16 pixel cells, resizing to 20 columns by 5 rows reports rows 5, columns 20, height
    // 5*16=80 and width 20*8=160. The report stops once the mode is off again.
    terminal.resize(20, 5);
    EXPECT_EQ(take(), "\x1b[48;5;20;80;160t");
    ASSERT_TRUE(terminal.pixelGeometry());
    EXPECT_EQ(terminal.pixelGeometry()->cellWidth, 8);
    terminal.modes().inBandSizeReportsEnabled = false;
    terminal.resize(30, 5);
    EXPECT_EQ(take(), "");
}

TEST(TerminalReports, InBandSizeSaturatesInsteadOfOverflowing) {
    auto host = std::make_shared<ReportHost>();
    Terminal terminal(host, smallOptions(10, 6));
    // The reply carries 6*2147483647=12884901882 and 10*2147483647=21474836470, both beyond the
    // 32-bit int range, printed in full.
    terminal.setPixelGeometry(PixelGeometry{6, 10, 2147483647, 2147483647});
    terminal.reportInBandSizeIfAvailable();
    EXPECT_EQ(host->sent, "\x1b[48;6;10;12884901882;21474836470t");
}

} // namespace
} // namespace orvik
