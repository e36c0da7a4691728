// The terminal's mode set, driven by the bytes a program sends: every mode set, reset and read
// back (and reported by DECRQM), XTSAVE/XTRESTORE, the screens, column mode, synchronized output
// and the settings commands, with the host calls each one makes.
#include "ModesTestSupport.h"

#include "base/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace orvik {
namespace {

using namespace std::chrono_literals;
using testing::decrst;
using testing::decset;
using testing::EventHost;
using testing::Params;
using testing::run;
using testing::screenText;
using testing::smallOptions;
using Counters = SynchronizedOutput::WatchdogCounters;

// A mode mirrored into both buffers must agree everywhere.
bool mirrored(bool terminal, bool normal, bool alternate) {
    // Compares the terminal's copy of a mode with the copies in the normal and alternate buffers.
    // A mismatch fails the test but still returns the terminal's value, so the row's expected
    // value is checked as well.
    EXPECT_TRUE(terminal == normal && normal == alternate) << "mirror out of step";
    return terminal;
}

// One row for each DEC private mode number. It holds the value a fresh 10x4 terminal must show,
// how to read the live state back, and whether DECRQM must answer "not recognised" for it.
struct ModeRow {
    int mode;
    bool initial;
    // Modes 47, 1047 and 1049 all read whether the alternate buffer is active, so they share one
    // observable state. Mouse rows compare the single mouseMode or mouseProtocol field, so setting
    // one of them clears the others.
    std::function<bool(Terminal&)> read;
    // DECRQM answers 0 (not recognised) whatever the state.
    bool unreported = false;
};

// Builds the table once in a function-local static and returns it by reference. Both table-driven
// tests therefore walk the same rows in the same order.
const std::vector<ModeRow>& modeRows() {
    using MM = MouseMode;
    using ME = MouseProtocolEncoding;
    // Modes 18, 19, 35 and 42 have no field of their own. The terminal only records their number
    // in reportedOnlyDecModes, so "on" means the number is present in that set.
    auto reportedOnly = [](int mode) {
        return [mode](Terminal& t) { return t.modes().reportedOnlyDecModes.count(mode) > 0; };
    };
    static const std::vector<ModeRow> rows = {
        {1, false, [](Terminal& t) { return t.modes().applicationCursor; }},
        {4, false, [](Terminal& t) { return t.modes().smoothScroll; }},
        {5, false, [](Terminal& t) { return t.modes().reverseColors; }},
        {6, false, [](Terminal& t) { return t.modes().originMode; }},
        {7, true,
         [](Terminal& t) {
             // Wraparound starts on, and it is kept in both buffers' modes as well as the
             // terminal's.
             return mirrored(t.modes().wraparound, t.normalBuffer().modes.wraparound,
                             t.altBuffer().modes.wraparound);
         }},
        {9, false, [](Terminal& t) { return t.modes().mouseMode == MM::x10; }},
        {12, false, [](Terminal& t) { return t.modes().cursorBlink; }},
        {18, false, reportedOnly(18)},
        {19, false, reportedOnly(19)},
        {25, true, [](Terminal& t) { return !t.modes().cursorHidden; }},
        {35, false, reportedOnly(35)},
        {40, false, [](Terminal& t) { return t.modes().allow80To132; }},
        {41, false, [](Terminal& t) { return t.modes().moreFix; }},
        {42, false, reportedOnly(42)},
        {45, false, [](Terminal& t) { return t.modes().reverseWraparound; }},
        {47, false, [](Terminal& t) { return t.isAltBufferActive(); }},
        {66, false, [](Terminal& t) { return t.modes().applicationKeypad; }},
        {67, false, [](Terminal& t) { return t.modes().backarrowKeyMode; }},
        {69, false,
         [](Terminal& t) {
             // Margin mode is mirrored in the same way as wraparound, but it starts off.
             return mirrored(t.modes().marginMode, t.normalBuffer().modes.marginMode,
                             t.altBuffer().modes.marginMode);
         }},
        {95, false, [](Terminal& t) { return t.modes().noClearOnColumnChange; }},
        {1000, false, [](Terminal& t) { return t.modes().mouseMode == MM::vt200; }},
        {1002, false, [](Terminal& t) { return t.modes().mouseMode == MM::buttonEventTracking; }},
        {1003, false, [](Terminal& t) { return t.modes().mouseMode == MM::anyEvent; }},
        {1004, false, [](Terminal& t) { return t.modes().sendFocus; }},
        {1005, false, [](Terminal& t) { return t.modes().mouseProtocol == ME::utf8; }},
        {1006, false, [](Terminal& t) { return t.modes().mouseProtocol == ME::sgr; }},
        {1007, true, [](Terminal& t) { return t.modes().alternateScrollMode; }},
        {1015, false, [](Terminal& t) { return t.modes().mouseProtocol == ME::urxvt; }},
        {1016, false, [](Terminal& t) { return t.modes().mouseProtocol == ME::sgrPixel; }},
        {1045, false, [](Terminal& t) { return t.modes().reverseWraparoundExtended; }},
        {1047, false, [](Terminal& t) { return t.isAltBufferActive(); }, true},
        {1049, false, [](Terminal& t) { return t.isAltBufferActive(); }, true},
        {1243, false, [](Terminal& t) { return t.modes().bidiArrowKeySwap; }},
        {2004, false, [](Terminal& t) { return t.modes().bracketedPasteMode; }},
        {2026, false, [](Terminal& t) { return t.synchronizedOutput().active(); }},
        {2031, false, [](Terminal& t) { return t.modes().colorSchemeUpdatesEnabled; }},
        {2033, false, [](Terminal& t) { return t.modes().visibilityReportsEnabled; }},
        {2048, false, [](Terminal& t) { return t.modes().inBandSizeReportsEnabled; }},
        {2500, false, [](Terminal& t) { return t.bidiState().boxMirroring; }},
        {2501, true, [](Terminal& t) { return t.bidiState().autodetectDirection; }},
        // DECRQM needs the Kitty clipboard, which is not wired in yet.
        {5522, false, [](Terminal& t) { return t.modes().kittyPasteEventsEnabled; }, true},
    };
    return rows;
}

// Clears anything already sent to the host, then feeds DECRQM (CSI ? mode $ p). It returns only
// the reply that this request produced.
std::string decrqmReply(Terminal& t, EventHost& host, int mode) {
    host.takeSent();
    run(t, "\x1b[?" + std::to_string(mode) + "$p");
    return host.takeSent();
}

std::string expectedDecrqm(const ModeRow& row, bool on) {
    // The state is 0 for unreported rows, 1 when the mode is set and 2 when it is reset. For
    // example, mode 25 after a reset gives ESC [ ? 25 ; 2 $ y.
    const int state = row.unreported ? 0 : on ? 1 : 2;
    return "\x1b[?" + std::to_string(row.mode) + ";" + std::to_string(state) + "$y";
}

// For every row, checks the fresh value, then three changes. After each change it checks the
// direct read, readDECPrivateMode and the DECRQM reply.
TEST(TerminalModes, EveryPrivateModeSetsResetsReadsBackAndReports) {
    for (const ModeRow& row : modeRows()) {
        SCOPED_TRACE(row.mode);
        auto host = std::make_shared<EventHost>();
        base::ManualExecutor clock; // nothing times out behind the test's back
        // A new terminal and host for each row, so no mode leaks from one row into the next.
        Terminal t(host, smallOptions(10, 4));
        // The clock is attached before any mode is touched. The watchdog armed by mode 2026 then
        // lands on this manual clock, which is never advanced here.
        t.setTimerExecutor(clock);
        const std::string mode = std::to_string(row.mode);
        EXPECT_EQ(row.read(t), row.initial);
        // The third pass sets the opposite of the initial value, so each mode also ends on its
        // non-default value. For example, wraparound goes on, off, off; mode 1 goes on, off, on.
        for (bool on : {true, false, !row.initial}) {
            on ? decset(t, mode) : decrst(t, mode);
            EXPECT_EQ(row.read(t), on);
            // readDECPrivateMode gives a value only for some modes, the same ones the save test
            // treats as saveable. For the other modes this check is skipped.
            if (std::optional<bool> value = t.readDECPrivateMode(row.mode)) {
                EXPECT_EQ(*value, on);
            }
            // The reply must follow every change, including the final one.
            EXPECT_EQ(decrqmReply(t, *host, row.mode), expectedDecrqm(row, on));
        }
    }
}

// Only the modes XTSAVE knows come back; the others stay as they were changed.
TEST(TerminalModes, SaveAndRestorePrivateModes) {
    for (const ModeRow& row : modeRows()) {
        SCOPED_TRACE(row.mode);
        base::ManualExecutor clock;
        // An empty host: this test only reads state and sends nothing that must be captured.
        Terminal t({}, smallOptions(10, 4));
        t.setTimerExecutor(clock);
        const std::string mode = std::to_string(row.mode);
        // Whatever readDECPrivateMode can answer, XTSAVE is expected to store.
        const bool saveable = t.readDECPrivateMode(row.mode).has_value();
        // The non-default value is saved. This lets a restore of the saved entry be told apart
        // from a restore that falls back to defaults.
        const bool saved = !row.initial;
        saved ? decset(t, mode) : decrst(t, mode);
        // XTSAVE (CSI ? mode s).
        run(t, "\x1b[?" + mode + "s");
        // A saveable mode stores exactly the value it had; any other mode leaves no entry.
        EXPECT_EQ(t.modes().savedPrivateModes.saved(row.mode),
                  saveable ? std::optional<bool>(saved) : std::nullopt);
        for (int round = 0; round < 2; ++round) { // entries survive a restore
            // Flip to the opposite of the saved value before each restore, so the restore has
            // something to undo.
            saved ? decrst(t, mode) : decset(t, mode);
            // XTRESTORE (CSI ? mode r).
            run(t, "\x1b[?" + mode + "r");
            // Worked example for mode 7, whose initial value is true. It is saved as false,
            // flipped to true, then restored. The result is false if 7 is saveable, and stays true
            // otherwise.
            EXPECT_EQ(row.read(t), saveable ? saved : !saved);
        }
    }
}

TEST(TerminalModes, RestoreWithoutSaveUsesDefaults) {
    // The options move some defaults away from the built-in ones, so the test shows that a restore
    // reads the configured defaults.
    TerminalOptions options = smallOptions(10, 4);
    options.initialBidiArrowKeySwap = true;
    options.initialBidiState.autodetectDirection = false;
    options.initialBidiState.boxMirroring = true;
    Terminal t({}, options);
    // Moves 7, 1243 and 2500 off their defaults.
    decrst(t, "7;1243;2500");
    // Moves 2004, 2501, 18 and 1 off their defaults.
    decset(t, "2004;2501;18;1");
    // Nothing was saved, so each listed mode returns to its configured default. Wraparound returns
    // to on, arrow-key swap and box mirroring to the option's on, and autodetect to the option's
    // off. Bracketed paste goes off and 18 leaves the reported-only set.
    run(t, "\x1b[?7;1243;2500;2501;2004;18;1r");
    EXPECT_TRUE(t.modes().wraparound);
    EXPECT_TRUE(t.modes().bidiArrowKeySwap);
    EXPECT_TRUE(t.bidiState().boxMirroring);
    EXPECT_FALSE(t.bidiState().autodetectDirection);
    EXPECT_FALSE(t.modes().bracketedPasteMode);
    EXPECT_EQ(t.modes().reportedOnlyDecModes.count(18), 0u);
    // Mode 1 cannot be saved, so there is nothing to restore.
    EXPECT_TRUE(t.modes().applicationCursor);
    // Saving mode 1 stores nothing.
    run(t, "\x1b[?1s");
    EXPECT_TRUE(t.modes().savedPrivateModes.empty());
}

TEST(TerminalModes, AnsiModes) {
    Terminal t({}, smallOptions(10, 4));
    // ANSI Set Mode (SM) with no "?" collect sets several modes at once, in any order.
    run(t, "\x1b[2;4;12;20;8;3h");
    EXPECT_TRUE(t.modes().keyboardActionMode);
    EXPECT_TRUE(t.modes().insertMode);
    // Insert mode blocks bulk insertion in both buffers, not only the active one.
    EXPECT_TRUE(t.normalBuffer().bulkInsertBlocked());
    EXPECT_TRUE(t.altBuffer().bulkInsertBlocked());
    EXPECT_TRUE(t.modes().lineFeedMode);
    // Mode 8 selects implicit bidi support while set.
    EXPECT_EQ(t.bidiState().supportMode, BidiSupportMode::implicit);
    // Mode 3 is set but not in this reset list.
    run(t, "\x1b[2;4;12;20;8l");
    EXPECT_FALSE(t.modes().keyboardActionMode);
    EXPECT_FALSE(t.modes().insertMode);
    EXPECT_FALSE(t.normalBuffer().bulkInsertBlocked());
    EXPECT_FALSE(t.modes().sendReceiveMode);
    EXPECT_FALSE(t.modes().lineFeedMode);
    // Resetting 8 gives explicit support, and this is also written into the normal buffer's
    // default bidi state.
    EXPECT_EQ(t.bidiState().supportMode, BidiSupportMode::explicit_);
    EXPECT_EQ(t.normalBuffer().defaultBidiState().supportMode, BidiSupportMode::explicit_);

    // A collect other than "?" makes it another sequence.
    run(t, "\x1b[>4h\x1b[=20h");
    // Neither sequence touched the ANSI modes, because their collect is ">" or "=".
    EXPECT_FALSE(t.modes().insertMode || t.modes().lineFeedMode);

    // Protection alone still keeps the ASCII fast path away after insert mode ends.
    run(t, "\x1b[1\"q\x1b[4h\x1b[4l");
    // DECSCA 1 turns on protection. Insert mode is then entered and left, and bulk insertion stays
    // blocked.
    EXPECT_TRUE(t.buffer().bulkInsertBlocked());
}

// Insert mode shifts the line, even for plain ASCII; DECSTR ends it and the next character
// overwrites.
TEST(TerminalModes, InsertModeAndSoftReset) {
    Terminal t({}, smallOptions(10, 4));
    // Writes "abcd", returns to column 0 and turns insert mode on. "XY" pushes "abcd" right,
    // giving "XYabcd".
    run(t, "abcd\r\x1b[4hXY");
    EXPECT_EQ(screenText(t)[0], "XYabcd");
    // DECSTR (CSI ! p) resets insert mode. After CR, "Z" replaces "X" instead of shifting the
    // line.
    run(t, "\x1b[!p\rZ");
    EXPECT_EQ(screenText(t)[0], "ZYabcd");
}

TEST(TerminalModes, OriginModeDoesNotMoveTheCursor) {
    Terminal t({}, smallOptions(10, 6));
    // Sets the scroll region to rows 3 to 5 and moves to row 6, column 6 (both 1-based), then
    // turns on DECOM. The location pairs read as column and row from zero, so the cursor stays at
    // (5,5).
    run(t, "\x1b[3;5r\x1b[6;6H\x1b[?6h");
    EXPECT_EQ(t.getCursorLocation(), (std::pair{5, 5}));
    // With origin mode on, home is the top of the region: row 3 becomes zero-based row 2.
    run(t, "\x1b[H");
    EXPECT_EQ(t.getCursorLocation(), (std::pair{0, 2}));
}

TEST(TerminalModes, LeftRightMarginsNeedAVt400) {
    Terminal t({}, smallOptions(10, 4));
    // At conformance level 61 (DECSCL), DECLRMM is refused.
    run(t, "\x1b[61\"p\x1b[?69h");
    EXPECT_FALSE(t.modes().marginMode);
    // At level 64 the mode takes effect, and DECSLRM 3;7 puts the left margin at zero-based column
    // 2.
    run(t, "\x1b[64\"p\x1b[?69h\x1b[3;7s");
    EXPECT_TRUE(t.modes().marginMode);
    EXPECT_EQ(t.buffer().marginLeft(), 2);
    // Back at level 61 with 69 reset, the margins span all ten columns again (0 to 9).
    run(t, "\x1b[61\"p\x1b[?69l");
    EXPECT_FALSE(t.modes().marginMode);
    EXPECT_EQ(t.buffer().marginLeft(), 0);
    EXPECT_EQ(t.buffer().marginRight(), 9);
}

TEST(TerminalModes, ConformanceLevel) {
    const struct {
        const char* parameters;
        TerminalConformance level;
        bool send8bit;
    } cases[] = {
        // From VT300 with 8-bit replies each time.
        {"61", TerminalConformance::vt100, false},   {"61;0", TerminalConformance::vt100, false},
        {"62", TerminalConformance::vt200, true},    {"63;1", TerminalConformance::vt300, false},
        {"64;2", TerminalConformance::vt400, true},  {"65;0", TerminalConformance::vt500, true},
        {"99;7", TerminalConformance::vt500, false}, {"", TerminalConformance::vt300, true},
    };
    // One terminal serves all cases, because each case starts again from the same level.
    Terminal t({}, smallOptions(10, 4));
    for (const auto& row : cases) {
        // Each case starts from VT300 with 8-bit replies. An empty parameter list therefore shows
        // that the state is left as it was.
        t.cmdSetConformanceLevel(Params("63;0"));
        // DECSCL is CSI Pl;Pc " p. The table records the outcome: 61 always gives 7-bit replies,
        // and 99 still lands on VT500.
        run(t, "\x1b[" + std::string(row.parameters) + "\"p");
        EXPECT_EQ(t.modes().conformance, row.level) << row.parameters;
        EXPECT_EQ(t.modes().send8bit, row.send8bit) << row.parameters;
    }
}

TEST(TerminalModes, CursorVisibilityAndReverseVideoTellTheHostOnChangeOnly) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(10, 4));
    // Drops the calls made while the terminal was built, so only the calls below are compared.
    host->take();
    decrst(t, "25");
    // A second reset of 25 is no change, so there is no second hideCursor.
    decrst(t, "25");
    // Repeated numbers in one DECSET change each mode only once. The host gets one showCursor and
    // one colorChanged.
    decset(t, "25;25;5;5");
    // Clears the dirty range so that only the reverse-video reset below is measured.
    t.clearUpdateRange();
    decrst(t, "5");
    EXPECT_EQ(host->take(), (std::vector<std::string>{"hideCursor", "showCursor",
                                                      "colorChanged all", "colorChanged all"}));
    // Rows 0 to 3 are the whole 4-row screen.
    EXPECT_EQ(t.getUpdateRange(), (RowRange{0, 3})) << "reverse video repaints everything";
}

TEST(TerminalModes, MouseModesAndShiftEscape) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(10, 4));
    host->take();
    // The second 1000 is no change. Mode 1006 only picks the SGR encoding, which the host does not
    // hear about.
    decset(t, "1000;1000;1006");
    EXPECT_EQ(t.modes().mouseMode, MouseMode::vt200);
    decset(t, "1003");
    decrst(t, "1002"); // any mouse mode number turns tracking off
    EXPECT_EQ(t.modes().mouseMode, MouseMode::off);
    EXPECT_EQ(t.modes().mouseProtocol, MouseProtocolEncoding::sgr);
    // Resetting 1015 while SGR is selected still returns the encoding to x10.
    decrst(t, "1015");
    EXPECT_EQ(t.modes().mouseProtocol, MouseProtocolEncoding::x10);
    // XTSHIFTESCAPE (CSI > Ps s). Only real changes of the capture flag reach the host, so the
    // repeated >1s adds nothing.
    run(t, "\x1b[>1s\x1b[>1s\x1b[>2s");
    EXPECT_TRUE(t.modes().mouseShiftCapture);
    run(t, "\x1b[>s");
    EXPECT_FALSE(t.modes().mouseShiftCapture);
    // Encodings change no tracking: only real changes reach the host.
    EXPECT_EQ(host->take(), std::vector<std::string>(5, "mouseModeChanged"));

    // While changes are deferred, the modes still change but the host is not told.
    t.modes().mouseModeChangesDeferred = true;
    decset(t, "9");
    run(t, "\x1b[>1s");
    EXPECT_EQ(t.modes().mouseMode, MouseMode::x10);
    EXPECT_TRUE(t.modes().mouseShiftCapture);
    EXPECT_TRUE(host->take().empty());
}

// Setting 1004, 2033 or 2048 tells the program the current state at once; resetting is silent.
TEST(TerminalModes, EnablingAReportSendsTheCurrentState) {
    const struct {
        const char* mode;
        std::function<void(Terminal&)> setup;
        const char* report;
    } cases[] = {
        {"1004", nullptr, "\x1b[I"},
        {"1004", [](Terminal& t) { t.setTerminalFocus(false); }, "\x1b[O"},
        {"2033", nullptr, "\x1b[?999;1n"},
        {"2033", [](Terminal& t) { t.setTerminalVisibility(TerminalVisibility::notVisible); },
         "\x1b[?999;2n"},
        {"2048",
         [](Terminal& t) {
             // Rows 4, columns 10, cell width 8, cell height 16. The report sends rows and
             // columns, then the pixel size: 4 x 16 = 64 high and 10 x 8 = 80 wide.
             t.setPixelGeometry(PixelGeometry{4, 10, 8, 16});
         },
         "\x1b[48;4;10;64;80t"},
        {"2048", nullptr, ""}, // no cell size known: nothing to say
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto host = std::make_shared<EventHost>();
        Terminal t(host, smallOptions(10, 4));
        // A null setup means the terminal keeps its fresh state: focused and visible.
        if (c.setup) {
            c.setup(t);
        }
        decset(t, c.mode);
        // The report is written at the moment the mode is set.
        EXPECT_EQ(host->takeSent(), c.report);
        decrst(t, c.mode);
        EXPECT_EQ(host->takeSent(), "");
    }
}

TEST(TerminalModes, CursorStyleKeepsTheConfiguredOneApart) {
    auto host = std::make_shared<EventHost>();
    TerminalOptions options = smallOptions(10, 4);
    // The configured style is kept apart from the style that programs select.
    options.cursorStyle = CursorStyle::steadyBar;
    Terminal t(host, options);
    host->take();
    // DECSCUSR 3 gives blinkUnderline. The repeated 3 sends no second call, and 7 leaves the style
    // unchanged and sends nothing.
    run(t, "\x1b[3 q\x1b[3 q\x1b[7 q");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::blinkUnderline);
    EXPECT_EQ(t.defaultCursorStyle(), CursorStyle::steadyBar);
    // DECSCUSR with no parameter returns to the configured style.
    run(t, "\x1b[ q");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::steadyBar);
    // DECSCUSR 1 gives blinkBlock. RIS (ESC c) then restores the configured style and also reports
    // a mouse-mode change and the normal buffer.
    run(t, "\x1b[1 q\x1b"
           "c");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::steadyBar);
    EXPECT_EQ(host->take(),
              (std::vector<std::string>{"cursorStyle blinkUnderline", "cursorStyle steadyBar",
                                        "cursorStyle blinkBlock", "cursorStyle steadyBar",
                                        "mouseModeChanged", "bufferActivated normal"}));
    // The user picks another style: it is the configured one from now on.
    t.setDefaultCursorStyle(CursorStyle::steadyBlock);
    // Style 5 and then 0, which now resolves to the new configured style.
    run(t, "\x1b[5 q\x1b[0 q");
    EXPECT_EQ(t.cursorStyle(), CursorStyle::steadyBlock);
}

TEST(TerminalModes, CharacterProtection) {
    Terminal t({}, smallOptions(10, 4));
    // DECSCA 1 protects "a" and "b", and the ignored 3 leaves protection on for "c". DECSCA 2 and
    // the empty form turn it off for "d" and "e".
    run(t, "\x1b[1\"qab\x1b[3\"qc\x1b[2\"qd\x1b[\"qe");
    const BufferLine& line = t.buffer().screenLine(0);
    EXPECT_EQ(t.modes().characterProtectionMode, CharacterProtectionMode::dec);
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(line.cell(col).isProtected(), col < 3) << col; // DECSCA 3 is ignored
    }
    // Selective erase keeps what was protected.
    run(t, "\x1b[?2K");
    EXPECT_EQ(screenText(t)[0], "abc");
}

TEST(TerminalModes, TitleModesAndPresentationDirection) {
    TerminalOptions options = smallOptions(10, 4);
    options.initialBidiState.fallbackDirection = BidiDirection::rightToLeft;
    Terminal t({}, options);
    // XTSMTITLE (CSI > Ps t): 0 turns on hex title setting and 3 turns on UTF-8 title queries.
    // Parameter 9 changes none of the four flags.
    run(t, "\x1b[>0;3;9t");
    EXPECT_TRUE(t.modes().xtermTitleSetHex);
    EXPECT_TRUE(t.modes().xtermTitleQueryUtf);
    EXPECT_FALSE(t.modes().xtermTitleQueryHex);
    // Sets 1 and 2, then XTRMTITLE (CSI > Ps T) resets 0, 1 and 2. Only 3, the UTF-8 query flag,
    // stays on.
    run(t, "\x1b[>1;2t\x1b[>0;1;2T");
    EXPECT_FALSE(t.modes().xtermTitleSetHex || t.modes().xtermTitleQueryHex ||
                 t.modes().xtermTitleSetUtf);
    EXPECT_TRUE(t.modes().xtermTitleQueryUtf);

    // Each step in turn: SPD (" S") and SCP (" k").
    const struct {
        const char* sequence;
        BidiDirection expected;
    } steps[] = {
        {"\x1b[ S", BidiDirection::leftToRight},  {"\x1b[3 S", BidiDirection::rightToLeft},
        {"\x1b[1 S", BidiDirection::rightToLeft}, {"\x1b[1 k", BidiDirection::leftToRight},
        {"\x1b[7 k", BidiDirection::leftToRight}, {"\x1b[ k", BidiDirection::rightToLeft},
        {"\x1b[1 k", BidiDirection::leftToRight}, {"\x1b[2 k", BidiDirection::rightToLeft},
    };
    run(t, "0123456789abc"); // the cursor's paragraph spans two rows
    // The steps run in order on one terminal, so each expected direction starts from the previous
    // one. This is why SCP 7 is seen leaving left-to-right in place.
    for (const auto& step : steps) {
        run(t, step.sequence);
        // The +2 skips ESC and "[" so the trace shows only the parameters and final bytes.
        EXPECT_EQ(t.bidiState().fallbackDirection, step.expected) << step.sequence + 2;
        // The direction is copied into the alternate buffer's default state and into both rows of
        // the cursor's wrapped paragraph.
        EXPECT_EQ(t.altBuffer().defaultBidiState(), t.bidiState());
        EXPECT_EQ(t.buffer().screenLine(0).bidiState(), t.bidiState());
        EXPECT_EQ(t.buffer().screenLine(1).bidiState(), t.bidiState());
    }
}

// DECSET 2 designates US ASCII everywhere: line drawing stops.
TEST(TerminalModes, AnsiModeDropsCharacterSets) {
    Terminal t({}, smallOptions(10, 4));
    // ESC ( 0 designates DEC line drawing into G0, so the first "q" is drawn as a line. After
    // DECSET 2 the second "q" is plain ASCII.
    run(t, "\x1b(0q\x1b[?2hq");
    EXPECT_EQ(screenText(t)[0], "─q");
}

// ---- Column mode.

TEST(TerminalModes, ColumnMode) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(80, 4));
    run(t, "text");
    // DECCOLM (mode 3) without mode 40 leaves the width at 80.
    decset(t, "3");
    EXPECT_EQ(t.cols(), 80) << "needs mode 40";
    host->take();

    // Allows 80/132 switching and turns on left/right margin mode, so the switch can be seen
    // resetting it.
    decset(t, "40;69");
    // Sets margins 6 to 11 and scroll region 1 to 3, and selects a red background with SGR 41.
    run(t, "\x1b[6;11s\x1b[1;3r\x1b[41m");
    // The switch clears the screen, homes the cursor and turns margin mode off. It also resets the
    // margins to the full width and the scroll region to the full height, as the checks below
    // confirm.
    decset(t, "3");
    EXPECT_EQ(t.cols(), 132);
    EXPECT_EQ(t.rows(), 4);
    EXPECT_EQ(screenText(t)[0], "");
    EXPECT_EQ(t.cellArena()->attribute(t.buffer().screenLine(0).cell(0)).bg,
              Attribute::Color::defaultColor())
        << "a new page, not an erase in the current colour";
    EXPECT_EQ(t.getCursorLocation(), (std::pair{0, 0}));
    EXPECT_FALSE(t.modes().marginMode);
    EXPECT_EQ(t.buffer().marginRight(), 131);
    EXPECT_EQ(t.buffer().scrollBottom(), 3);
    // decPrivateModeState reports mode 3 as set while in 132 columns.
    EXPECT_EQ(t.decPrivateModeState(3), ModeReport::set);
    EXPECT_EQ(host->take(), std::vector<std::string>{"sizeChanged 132x4"});

    // With DECNCSM the text stays; the size notice comes even when the width is kept.
    run(t, "kept");
    decset(t, "95");
    // DECNCSM keeps the screen contents across the switch back to 80 columns.
    decrst(t, "3");
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(screenText(t)[0], "kept");
    // Resetting 3 when the width is already 80 still sends a size notice.
    decrst(t, "3");
    EXPECT_EQ(host->take(), (std::vector<std::string>{"sizeChanged 80x4", "sizeChanged 80x4"}));
    EXPECT_EQ(screenText(t)[0], "kept");

    // Below VT500, DECNCSM does not apply.
    run(t, "\x1b[64\"p");
    // Even though the width is already 80, the screen is cleared because DECNCSM no longer
    // applies.
    decrst(t, "3");
    EXPECT_EQ(screenText(t)[0], "");

    // RIS leaves 132 columns for 80, and the host hears of it.
    decset(t, "3");
    host->take();
    run(t, "\x1b"
           "c");
    EXPECT_EQ(t.cols(), 80);
    // The first host call after RIS is the size notice.
    EXPECT_EQ(host->take().front(), "sizeChanged 80x4");
}

// ---- Alternate screens: 47, 1047, 1048 and 1049, each set and reset twice.

TEST(TerminalModes, AlternateScreens) {
    const struct {
        int mode;
        bool restoresCursor;
        // The alternate screen after `47` left "left" on it and `mode` is set again.
        const char* reentered;
    } cases[] = {
        {47, false, "   altleft"},
        {1047, false, "      left"},
        {1049, true, ""},
    };
    // The attribute that 1049 must bring back, because bold was active when the cursor was saved.
    Attribute bold;
    bold.style = CharacterStyle::bold;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string mode = std::to_string(c.mode);
        auto host = std::make_shared<EventHost>();
        Terminal t(host, smallOptions(10, 4));
        // Leaves "normal" on row 0, puts the cursor at column 3, row 2, turns bold on and hides
        // the cursor.
        run(t, "normal\x1b[3;4H\x1b[1m\x1b[?25l");
        host->take();

        // Every mode keeps the cursor position on entry, and the host hears showCursor before the
        // buffer switch.
        decset(t, mode);
        EXPECT_TRUE(t.isAltBufferActive());
        EXPECT_EQ(screenText(t), (std::vector<std::string>{"", "", "", ""}));
        EXPECT_EQ(t.getCursorLocation(), (std::pair{3, 2}));
        EXPECT_EQ(host->take(), (std::vector<std::string>{"showCursor", "bufferActivated alt"}));

        // "alt" lands at column 3 of row 2, and SGR 0 clears bold.
        run(t, "alt\x1b[0m");
        // Entering again keeps the screen but still reports the buffer.
        decset(t, mode); // already active
        EXPECT_EQ(screenText(t)[2], "   alt");
        EXPECT_EQ(host->take(), std::vector<std::string>{"bufferActivated alt"});

        // 1049 restores the cursor and bold that were saved on entry. 47 and 1047 keep the cursor
        // where "alt" left it (column 6) and keep the plain attribute.
        decrst(t, mode);
        EXPECT_FALSE(t.isAltBufferActive());
        EXPECT_EQ(screenText(t), (std::vector<std::string>{"normal", "", "", ""}));
        EXPECT_EQ(t.getCursorLocation(), (c.restoresCursor ? std::pair{3, 2} : std::pair{6, 2}));
        EXPECT_EQ(t.currentAttribute(), c.restoresCursor ? bold : Attribute::empty);
        // A second reset is also reported, and the cursor does not move again.
        decrst(t, mode); // already normal
        EXPECT_EQ(t.getCursorLocation(), (c.restoresCursor ? std::pair{3, 2} : std::pair{6, 2}));
        EXPECT_EQ(host->take(),
                  (std::vector<std::string>{"bufferActivated normal", "bufferActivated normal"}));

        // Uses 47 to write "left" at column 6, row 2 of the alternate screen, then re-enters with
        // the case's mode. 47 keeps everything. 1047 wiped "alt" when it was left above, so only
        // "left" remains. 1049 clears on entry.
        run(t, "\x1b[3;7H\x1b[?47hleft\x1b[?47l");
        decset(t, mode);
        EXPECT_EQ(screenText(t)[2], c.reentered);
    }
}

// 1048 is DECSC/DECRC and nothing else: no screen switch, no host call.
TEST(TerminalModes, SaveCursorMode) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(10, 4));
    host->take();
    // Moves to row 2, column 3 with underline and saves. It then homes the cursor, clears the
    // attributes and restores.
    run(t, "\x1b[2;3H\x1b[4m\x1b[?1048h\x1b[H\x1b[0m\x1b[?1048l");
    EXPECT_EQ(t.getCursorLocation(), (std::pair{2, 1}));
    // After the restore, the attribute shows the saved underline again.
    EXPECT_EQ(t.currentAttribute().sgrParameters(), "0;4");
    EXPECT_FALSE(t.isAltBufferActive());
    EXPECT_TRUE(host->take().empty());
}

// Each screen keeps its own pointer-shape stack; the host hears when the shape on top changes.
TEST(TerminalModes, ScreenSwitchesReportPointerShapeChanges) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(10, 4));
    // Different top shapes, so every switch between the two screens changes the shape on top.
    t.normalBuffer().mousePointerShapes = {PointerShape(1)};
    t.altBuffer().mousePointerShapes = {PointerShape(2)};
    host->take();
    decset(t, "47");
    decrst(t, "47");
    EXPECT_EQ(host->take(),
              (std::vector<std::string>{"pointerShapeChanged", "bufferActivated alt",
                                        "pointerShapeChanged", "bufferActivated normal"}));
    // 1049 empties the alternate stack on the way in, 1047 on the way out.
    decset(t, "1049");
    EXPECT_TRUE(t.altBuffer().mousePointerShapes.empty());
    // The alternate top is made equal to the normal one.
    t.altBuffer().mousePointerShapes = {PointerShape(1)};
    // Leaving via 1047 empties the alternate stack. The normal top is shape 1 as before, so the
    // top seen by the host does not change and no pointerShapeChanged is sent.
    decrst(t, "1047");
    EXPECT_TRUE(t.altBuffer().mousePointerShapes.empty());
    EXPECT_EQ(host->take(), (std::vector<std::string>{"pointerShapeChanged", "bufferActivated alt",
                                                      "bufferActivated normal"}));
}

// A full-screen program as a pager or an editor drives the terminal: the alternate screen, a
// scroll region above a status line, hidden cursor, a synchronized redraw, then back to the shell
// exactly as it was.
TEST(TerminalModes, FullScreenProgramDrawsAndLeavesTheShellIntact) {
    auto host = std::make_shared<EventHost>();
    base::ManualExecutor clock;
    Terminal t(host, smallOptions(20, 5));
    t.setTimerExecutor(clock);
    host->take();
    // Two shell lines and a prompt; the screen and cursor are kept for the final comparison.
    run(t, "$ ls\r\nfile1  file2\r\n$ less notes");
    const std::vector<std::string> shell = screenText(t);
    const auto shellCursor = t.getCursorLocation();

    // Enters 1049 and pushes the title (XTWINOPS 22). It sets application cursor keys (DECCKM),
    // the keypad (ESC =), bracketed paste and a hidden cursor, then clears and sets region 1 to 4.
    // One synchronized batch draws four lines and an inverse status line. A LF at row 4 scrolls
    // only the region, which gives two, three, four, five. The inserted line at row 2 pushes
    // "five" out of the region bottom.
    run(t, "\x1b[?1049h\x1b[22;0;0t\x1b[?1h\x1b=\x1b[?2004h\x1b[?25l"
           "\x1b[H\x1b[2J\x1b[1;4r"
           "\x1b[?2026h"
           "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[4;1Hfour"
           "\x1b[5;1H\x1b[7mnotes (END)\x1b[K\x1b[0m"
           "\x1b[?2026l"
           // Scroll the text by one line: the status line must not move.
           "\x1b[4;1H\nfive"
           // Insert a line above "three" and fill it.
           "\x1b[2;1H\x1b[L\x1b[2;1Hnew"
           "\x1b[?25h");
    EXPECT_TRUE(t.isAltBufferActive());
    EXPECT_TRUE(t.modes().applicationCursor && t.modes().applicationKeypad);
    EXPECT_TRUE(t.modes().bracketedPasteMode);
    EXPECT_FALSE(t.synchronizedOutput().active());
    EXPECT_EQ(screenText(t),
              (std::vector<std::string>{"two", "new", "three", "four", "notes (END)"}));
    EXPECT_TRUE(t.cellArena()
                    ->attribute(t.buffer().screenLine(4).cell(0))
                    .style.contains(CharacterStyle::inverse));
    // Line count equal to the 5 rows means no history was kept.
    EXPECT_EQ(t.altBuffer().lineCount(), 5) << "the alternate screen keeps no scrollback";

    // Resets the region, moves to the status line, undoes each mode, leaves 1049 and pops the
    // title (XTWINOPS 23).
    run(t, "\x1b[r\x1b[5;1H\x1b[?2004l\x1b[?1l\x1b>\x1b[?1049l\x1b[23;0;0t");
    EXPECT_FALSE(t.isAltBufferActive());
    EXPECT_EQ(screenText(t), shell);
    EXPECT_EQ(t.getCursorLocation(), shellCursor);
    EXPECT_FALSE(t.modes().applicationCursor || t.modes().applicationKeypad);
    // The title push and pop send no host calls. Only the buffer, cursor and sync changes appear.
    EXPECT_EQ(host->take(),
              (std::vector<std::string>{"bufferActivated alt", "hideCursor", "sync on", "sync off",
                                        "showCursor", "bufferActivated normal"}));

    // Entering again shows a blank screen, not the last page.
    decset(t, "1049");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"", "", "", "", ""}));
}

// ---- Synchronized output.

struct SyncFixture {
    // Declared before t, so the host exists when the terminal is built from it.
    std::shared_ptr<EventHost> host = std::make_shared<EventHost>();
    // Declared before t as well, so the clock outlives the terminal and the timers it holds.
    base::ManualExecutor clock;
    Terminal t{host, smallOptions(10, 4)};

    // The clock is attached before any test feeds bytes, and the construction calls are dropped.
    SyncFixture() {
        t.setTimerExecutor(clock);
        host->take();
    }
};

TEST(TerminalSynchronizedOutput, TimeOutEndsABatchTheProgramLeftOpen) {
    SyncFixture f;
    run(f.t, "\x1b[?2026hdrawing");
    EXPECT_TRUE(f.t.synchronizedOutput().active());
    EXPECT_EQ(f.host->take(), std::vector<std::string>{"sync on"});
    // The first watchdog counter is 1 once the batch is opened and armed.
    EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 0, 0, 0}));
    f.t.clearUpdateRange();

    // The watchdog is one second long: at 999 ms the batch is still open, and 1 ms more ends it.
    f.clock.advanceBy(999ms);
    EXPECT_TRUE(f.t.synchronizedOutput().active());
    f.clock.advanceBy(1ms);
    EXPECT_FALSE(f.t.synchronizedOutput().active());
    EXPECT_EQ(f.host->take(), std::vector<std::string>{"sync off"});
    // The fourth counter records the time-out.
    EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 0, 0, 1}));
    // Rows 0 to 3 cover all 4 rows.
    EXPECT_EQ(f.t.getUpdateRange(), (RowRange{0, 3})) << "the held-back frame is drawn whole";
    // After the time-out, DECRQM sees 2026 as reset.
    EXPECT_EQ(f.t.decPrivateModeState(2026), ModeReport::reset);
}

// Batches inside one feed arm the watchdog once, at the end of the feed; every begin is a new
// generation, so the time-out counts from the latest one.
TEST(TerminalSynchronizedOutput, OneWatchdogPerFeedForTheLatestBatch) {
    SyncFixture f;
    run(f.t, "\x1b[?2026ha\x1b[?2026l\x1b[?2026hb");
    EXPECT_EQ(f.host->take(), (std::vector<std::string>{"sync on", "sync off", "sync on"}));
    // Two begins leave the generation at 2.
    EXPECT_EQ(f.t.synchronizedOutput().generation(), 2u);
    EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 0, 0, 0}));
    // Two batches were opened, but only one timer is waiting.
    EXPECT_EQ(f.clock.pendingCount(), 1u);

    f.clock.advanceBy(600ms);
    // Re-arming here is counted in the second counter.
    run(f.t, "\x1b[?2026h"); // already open: a new generation, no host call, re-armed
    EXPECT_TRUE(f.host->take().empty());
    EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 1, 0, 0}));
    f.clock.advanceBy(600ms);
    // 1200 ms after the first arm, but only 600 ms after the re-arm.
    EXPECT_TRUE(f.t.synchronizedOutput().active()) << "the first deadline no longer counts";
    // 600 + 1000 = 1600 ms, the re-armed deadline.
    f.clock.advanceBy(400ms);
    EXPECT_FALSE(f.t.synchronizedOutput().active());

    // Opened and closed in one feed: nothing to arm.
    run(f.t, "\x1b[?2026hx\x1b[?2026l");
    // The first counter stays at 1 because this feed arms nothing. The fourth is still 1 from the
    // time-out above.
    EXPECT_EQ(f.clock.pendingCount(), 0u);
    EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 1, 0, 1}));
}

TEST(TerminalSynchronizedOutput, ResizeAndResetEndIt) {
    const struct {
        const char* name;
        std::function<void(Terminal&)> action;
    } cases[] = {
        {"resize", [](Terminal& t) { t.resize(12, 5); }},
        {"resize to the same size", [](Terminal& t) { t.resize(10, 4); }},
        {"RIS",
         [](Terminal& t) {
             run(t, "\x1b"
                    "c");
         }},
        {"DECRST", [](Terminal& t) { decrst(t, "2026"); }},
        {"XTRESTORE without a saved value", [](Terminal& t) { run(t, "\x1b[?2026r"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        run(f.t, "\x1b[?2026h");
        f.host->take();
        // Each action ends the batch at once. A resize does this even when the size is kept.
        c.action(f.t);
        EXPECT_FALSE(f.t.synchronizedOutput().active());
        EXPECT_EQ(f.host->take().front(), "sync off");
        // The third counter records an early end, and no timer stays pending.
        EXPECT_EQ(f.t.synchronizedOutput().counters(), (Counters{1, 0, 1, 0}));
        EXPECT_EQ(f.clock.pendingCount(), 0u);
        // Advancing well past the one-second watchdog produces no late "sync off".
        f.clock.advanceBy(5s);
        EXPECT_TRUE(f.host->take().empty());
    }
}

// On the shared timer thread the time-out waits for the terminal lock like any other writer.
TEST(TerminalSynchronizedOutput, TimeOutTakesTheTerminalLock) {
    auto host = std::make_shared<EventHost>();
    Terminal t(host, smallOptions(10, 4));
    // A zero timeout makes the watchdog fire right away. No manual executor is attached, so it
    // runs on the shared timer thread.
    t.setSynchronizedOutputTimeoutSeconds(0);
    host->take();
    // Polls every millisecond for up to 30 seconds and returns the last check. A slow machine
    // fails the test instead of hanging.
    auto within = [](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    };

    // The test holds the terminal lock, so the timer thread must wait behind it.
    t.lock().lock();
    run(t, "\x1b[?2026h");
    // Exactly one thread, the timer, is blocked on the lock, and the batch is still open while it
    // waits.
    ASSERT_TRUE(within([&] { return t.lock().waitingThreads() == 1; }));
    EXPECT_TRUE(t.synchronizedOutput().active());
    t.lock().unlock();

    // Each poll takes the lock before reading, so it sees the state only between the timer's
    // writes.
    EXPECT_TRUE(within(
        [&] { return t.lock().withLock([&] { return !t.synchronizedOutput().active(); }); }));
    t.lock().withLock([&] {
        EXPECT_FALSE(t.synchronizedOutput().active());
        EXPECT_EQ(host->take(), (std::vector<std::string>{"sync on", "sync off"}));
        EXPECT_EQ(t.synchronizedOutput().counters().fired, 1u);
    });
}

} // namespace
} // namespace orvik
