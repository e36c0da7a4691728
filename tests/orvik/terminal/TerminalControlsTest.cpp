/*
 * Drives a Terminal through C0 and C1 controls and ESC sequences, then checks the cursor, the
 * screen text, the modes, the character sets and the replies sent to the host. Most tests are
 * tables of steps, each applied to a fresh terminal built from smallOptions. The `run` helper
 * feeds text, while `esc` dispatches an ESC sequence directly. The character-set table runs with
 * the fast paths on and then off, so both print paths must produce the same text. The reset tests
 * compare a terminal after ESC c with a freshly built one.
 */
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvik {
namespace {

using testing::cellDump;
using testing::RecordingHost;
using testing::run;
using testing::screenText;
using testing::smallOptions;

// Calls dispatchEsc directly without the parser; `collect` holds the intermediate bytes and
// `final` the last byte.
void esc(Terminal& terminal, std::string_view collect, char final) {
    terminal.dispatchEsc(collect, uint8_t(final));
}

// Controls and ESC sequences on a 10 x 4 screen: steps in, cursor and rows out.
TEST(TerminalControls, CursorTable) {
    // One cursor case: a name, the steps to apply, and the expected column, row and pending-wrap
    // flag. The pending-wrap flag defaults to false.
    struct Case {
        const char* name;
        std::function<void(Terminal&)> steps;
        int x;
        int y;
        bool pending = false;
    };
    // Printing ten characters on the ten-column screen leaves the cursor at column 9 with a wrap
    // pending; BS clears the pending wrap and moves to column 8.
    const Case cases[] = {
        {"BS stops at column 0", [](Terminal& t) { run(t, "ab\b\b\b"); }, 0, 0},
        {"BS from a pending wrap", [](Terminal& t) { run(t, "0123456789\b"); }, 8, 0},
        {"BS at the left margin stops there",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(3, 7);
             t.buffer().setX(3);
             run(t, "\b");
         },
         3, 0},
        {"reverse wraparound continues on the wrapped line above",
         [](Terminal& t) {
             t.modes().reverseWraparound = true;
             // Twelve characters wrap onto row 1, leaving the cursor at column 2. Two BS reach
             // column 0, and the third goes to column 9 of row 0, because row 1 is marked as
             // wrapped.
             run(t, "0123456789ab\b\b\b");
         },
         9, 0},
        {"reverse wraparound stops on an unwrapped line",
         [](Terminal& t) {
             t.modes().reverseWraparound = true;
             // Row 1 began with CR LF and is not wrapped, so the third BS stays at column 0.
             run(t, "ab\r\ncd\b\b\b");
         },
         0, 1},
        {"extended reverse wraparound goes from the top to the bottom",
         [](Terminal& t) {
             t.modes().reverseWraparoundExtended = true;
             // From the home position, extended reverse wraparound goes to the last column of the
             // bottom row, (9, 3).
             run(t, "\b");
         },
         9, 3},
        {"a pending wrap is one step of reverse wraparound",
         [](Terminal& t) {
             t.modes().reverseWraparound = true;
             // Here BS only clears the pending wrap, so the cursor stays at column 9 of row 0.
             run(t, "0123456789\b");
         },
         9, 0},
        {"HT goes to the next stop", [](Terminal& t) { run(t, "a\t"); }, 8, 0},
        {"HT stops at the last column", [](Terminal& t) { run(t, "\t\t\t"); }, 9, 0},
        {"HT with a pending wrap does nothing", [](Terminal& t) { run(t, "0123456789\t"); }, 9, 0,
         true},
        {"HT with a pending wrap wraps first in mode 41",
         [](Terminal& t) {
             // With this mode, HT from a pending wrap first wraps to row 1 and then tabs to column
             // 8.
             t.modes().moreFix = true;
             run(t, "0123456789\t");
         },
         8, 1},
        {"HT stops at the right margin",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(0, 5);
             // The right margin is 5, so HT stops there rather than at the default stop of 8.
             run(t, "\t");
         },
         5, 0},
        {"CR goes to the left margin",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(2, 8);
             // HT reaches column 8, inside the right margin of 8, and CR then returns to the left
             // margin, 2.
             run(t, "\t\r");
         },
         2, 0},
        {"CR left of the margin goes to column 0",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(2, 8);
             // The cursor starts left of the left margin, so CR goes to column 0 instead of 2.
             t.buffer().setX(1);
             run(t, "\r");
         },
         0, 0},
        {"LF keeps the column", [](Terminal& t) { run(t, "ab\n"); }, 2, 1},
        {"LF with line feed mode returns the carriage",
         [](Terminal& t) {
             t.modes().lineFeedMode = true;
             run(t, "ab\n");
         },
         0, 1},
        {"LF clears a pending wrap", [](Terminal& t) { run(t, "0123456789\n"); }, 9, 1},
        {"NEL",
         [](Terminal& t) {
             run(t, "ab");
             // 0x85 is the C1 NEL, which moves to column 0 of the next line.
             t.dispatchExecute(0x85);
         },
         0, 1},
        {"HTS sets a stop",
         [](Terminal& t) {
             run(t, "abc");
             // ESC H sets a stop at column 3, where the cursor is after "abc", so the following HT
             // stops at 3 instead of 8.
             esc(t, "", 'H');
             run(t, "\r\t");
         },
         3, 0},
        {"CUP in origin mode is relative to the region",
         [](Terminal& t) {
             t.buffer().setScrollBottom(2);
             t.buffer().setScrollTop(1);
             t.setOriginMode(true);
             // With the region on rows 1 and 2, row 7 counts from row 1 and is clamped to the
             // region's bottom, row 2; the column is 4.
             t.setCursor(4, 7);
         },
         4, 2},
        {"CUF stops at the right margin",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(0, 5);
             // A count of 20 is cut short at the right margin, 5.
             t.cursorForward(20);
         },
         5, 0},
        {"CUF right of the margin goes to the last column",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(0, 5);
             t.buffer().setX(7);
             // The cursor starts right of the margin, so it moves on to the last column, 9.
             t.cursorForward(20);
         },
         9, 0},
        {"CUB stops at the left margin",
         [](Terminal& t) {
             t.setMarginMode(true);
             t.buffer().setMargins(3, 8);
             t.buffer().setX(6);
             t.cursorBackward(0); // 0 counts as 1
             // From column 6, a count of 0 moves one column to 5, and a count of 20 then stops at
             // the left margin, 3.
             t.cursorBackward(20);
         },
         3, 0},
    };
    // Every case gets a fresh 10 x 4 terminal, so no state carries from one case to the next.
    for (const Case& test : cases) {
        Terminal terminal({}, smallOptions(10, 4));
        test.steps(terminal);
        EXPECT_EQ(terminal.buffer().x(), test.x) << test.name;
        EXPECT_EQ(terminal.buffer().y(), test.y) << test.name;
        EXPECT_EQ(terminal.buffer().pendingWrap(), test.pending) << test.name;
    }
}

// The twelve characters wrap onto row 1. A LF from row 0 that lands on row 1 must clear row 1's
// wrapped flag.
TEST(TerminalControls, LineFeedUnwrapsTheLineItEnters) {
    Terminal terminal({}, smallOptions(10, 4));
    run(terminal, "0123456789ab");
    ASSERT_TRUE(terminal.buffer().screenLine(1).isWrapped());
    terminal.setCursor(0, 0);
    run(terminal, "\n");
    EXPECT_FALSE(terminal.buffer().screenLine(1).isWrapped());
}

TEST(TerminalControls, CharacterSets) {
    struct Case {
        const char* name;
        std::function<void(Terminal&)> steps;
        const char* text;
    };
    // After its steps each case prints "qAq". In DEC line drawing 'q' is drawn as ─ and 'A' stays
    // as it is, so the text shows which set is invoked.
    const Case cases[] = {
        {"DEC line drawing in G0", [](Terminal& t) { esc(t, "(", '0'); }, "─A─"},
        {"back to ASCII",
         [](Terminal& t) {
             esc(t, "(", '0');
             esc(t, "(", 'B');
         },
         "qAq"},
        {"SO and SI switch between G1 and G0",
         [](Terminal& t) {
             esc(t, ")", '0');
             // SO invokes G1, the line-drawing set, so the second q is drawn as ─; SI returns to
             // G0 before the final "qAq".
             run(t, "q\x0Eq\x0F");
         },
         "q─qAq"},
        {"LS1R, LS2R and LS3R leave plain text alone",
         [](Terminal& t) {
             esc(t, ")", '0');
             esc(t, "*", '0');
             esc(t, "+", '0');
             esc(t, "", '~');
             esc(t, "", '}');
             // These locking shifts change only what the high half of the byte range maps to, so
             // 7-bit text still prints as ASCII.
             esc(t, "", '|');
         },
         "qAq"},
        {"LS2 invokes G2",
         [](Terminal& t) {
             esc(t, "*", '0');
             esc(t, "", 'n');
         },
         "─A─"},
        {"LS3 invokes G3",
         [](Terminal& t) {
             esc(t, "/", '0');
             esc(t, "", 'o');
         },
         "─A─"},
        {"ESC % G forgets G0",
         [](Terminal& t) {
             esc(t, "(", '0');
             esc(t, "%", 'G');
         },
         "qAq"},
        {"an unknown set is ignored",
         [](Terminal& t) {
             esc(t, "(", '0');
             // An unknown final byte leaves G0 as line drawing.
             esc(t, "(", 'X');
         },
         "─A─"},
        {"United Kingdom",
         [](Terminal& t) {
             esc(t, "(", 'A');
             // The United Kingdom set shows '#' as '£'.
             run(t, "#");
         },
         "£qAq"},
        {"German",
         [](Terminal& t) {
             esc(t, "(", 'K');
             // The German set shows "[]{}~" as Ä, Ü, ä, ü and ß.
             run(t, "[]{}~");
         },
         "ÄÜäüßqAq"},
        {"DECRC restores the invoked set",
         [](Terminal& t) {
             esc(t, "(", '0');
             esc(t, "", '7');
             esc(t, "(", 'B');
             // ESC 7 saved the cursor while G0 was line drawing, and ESC 8 restores that set after
             // ASCII had been designated.
             esc(t, "", '8');
         },
         "─A─"},
    };
    // Both passes run the same cases and must print the same text, whether or not the fast paths
    // are used.
    for (bool fast : {true, false}) {
        for (const Case& test : cases) {
            Terminal terminal({}, smallOptions(20, 2));
            terminal.setFastPathsEnabledForTesting(fast);
            test.steps(terminal);
            run(terminal, "qAq");
            EXPECT_EQ(screenText(terminal)[0], test.text) << test.name;
        }
    }
}

// The cursor is saved at (9, 0) with a wrap pending and the empty attribute. Restoring it undoes
// the later bold, the line feed and origin mode, and a new grapheme must start at the cursor
// afterwards.
TEST(TerminalControls, SaveAndRestoreCursor) {
    Terminal terminal({}, smallOptions(10, 4));
    run(terminal, "0123456789");
    esc(terminal, "", '7');
    Attribute bold;
    bold.style = CharacterStyle::bold;
    terminal.setCurrentAttribute(bold);
    run(terminal, "\r\n");
    terminal.setOriginMode(true);
    esc(terminal, "", '8');
    EXPECT_EQ(terminal.buffer().x(), 9);
    EXPECT_EQ(terminal.buffer().y(), 0);
    EXPECT_TRUE(terminal.buffer().pendingWrap());
    EXPECT_EQ(terminal.currentAttribute(), Attribute::empty);
    EXPECT_FALSE(terminal.modes().originMode);
    EXPECT_TRUE(terminal.cursorStartsNewGrapheme());
    // With intermediates ESC 7 and ESC 8 are not DECSC and DECRC.
    Terminal other({}, smallOptions(10, 4));
    other.setCursor(5, 2);
    // The '!' intermediate makes these other sequences, so nothing is saved or restored and the
    // cursor stays at column 0.
    esc(other, "!", '7');
    other.setCursor(0, 0);
    esc(other, "!", '8');
    EXPECT_EQ(other.buffer().x(), 0);
}

// ESC # 8 fills the screen with E and homes the cursor, and the scroll bottom returns from 1 to 2,
// the last row. ESC # 6 and ESC # 5 then make the cursor's line double width and single width
// again.
TEST(TerminalControls, ScreenAlignmentAndLineModes) {
    Terminal terminal({}, smallOptions(4, 3));
    terminal.buffer().setScrollBottom(1);
    terminal.setCursor(2, 1);
    esc(terminal, "#", '8');
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"EEEE", "EEEE", "EEEE"}));
    EXPECT_EQ(terminal.buffer().x(), 0);
    EXPECT_EQ(terminal.buffer().y(), 0);
    EXPECT_EQ(terminal.buffer().scrollBottom(), 2);
    esc(terminal, "#", '6');
    EXPECT_EQ(terminal.buffer().screenLine(0).renderMode(), RenderLineMode::doubleWidth);
    esc(terminal, "#", '5');
    EXPECT_EQ(terminal.buffer().screenLine(0).renderMode(), RenderLineMode::single);
}

// The margins are 1 and 4. DECBI shifts "bcde" right into " bcd" and drops the e, so "abcdef"
// becomes "a bcdf". DECFI then shifts " bcd" left into "bcd ", giving "abcd f". Columns 0 and 5
// never move.
TEST(TerminalControls, BackAndForwardIndexScrollColumnsAtTheMargins) {
    Terminal terminal({}, smallOptions(6, 2));
    run(terminal, "abcdef\r\nghijkl");
    terminal.setMarginMode(true);
    terminal.buffer().setMargins(1, 4);
    terminal.setCursor(1, 0);
    esc(terminal, "", '6'); // DECBI at the left margin: the columns move right
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"a bcdf", "g hijl"}));
    terminal.buffer().setX(4);
    esc(terminal, "", '9'); // DECFI at the right margin: the columns move left
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"abcd f", "ghij l"}));
    terminal.buffer().setX(2);
    esc(terminal, "", '9'); // elsewhere it is a cursor move
    EXPECT_EQ(terminal.buffer().x(), 3);
}

// ESC Z is answered with the device attributes. After ESC space G (S8C1T) the reply opens with the
// 8-bit CSI byte 0x9B instead of ESC [. With termName set to "vt100", nothing is sent.
TEST(TerminalControls, RepliesAndBell) {
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, smallOptions(10, 2));
    esc(terminal, "", 'Z');
    EXPECT_EQ(host->sent, "\x1B[?65;4;1;2;6;21;22;17;28c");
    host->sent.clear();
    esc(terminal, " ", 'G');
    esc(terminal, "", 'Z');
    EXPECT_EQ(host->sent, "\x9B?65;4;1;2;6;21;22;17;28c");
    // Each BEL reaches the host as a separate bell.
    run(terminal, "\a\a");
    EXPECT_EQ(host->bells, 2);

    TerminalOptions vt100 = smallOptions(10, 2);
    vt100.termName = "vt100";
    auto quiet = std::make_shared<RecordingHost>();
    Terminal other(quiet, vt100);
    esc(other, "", 'Z');
    EXPECT_EQ(quiet->sent, "");
}

// A great deal of state is changed before ESC c: text and scrolling, attribute, G0, a saved
// cursor, margins, the scroll region, modes, a tab stop and half of a UTF-8 sequence. Afterwards
// the terminal must match a fresh one built from the same options.
TEST(TerminalControls, ResetMatchesAFreshTerminal) {
    auto host = std::make_shared<RecordingHost>();
    const TerminalOptions options = smallOptions(10, 4, 20);
    Terminal terminal(host, options);
    run(terminal, "some text\r\nmore\r\n\r\n\r\n\r\nscrolled");
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    terminal.setCurrentAttribute(red);
    esc(terminal, "(", '0');
    esc(terminal, "", '7');
    terminal.setMarginMode(true);
    terminal.buffer().setMargins(2, 5);
    terminal.buffer().setScrollBottom(2);
    terminal.setInsertMode(true);
    terminal.setWraparound(false);
    terminal.modes().moreFix = true;
    terminal.modes().cursorHidden = true;
    terminal.buffer().setTabStop(3, true);
    run(terminal, "\xE2\x82"); // half a sequence

    esc(terminal, "", 'c');
    Terminal fresh({}, options);
    EXPECT_EQ(testing::stateDump(terminal), testing::stateDump(fresh));
    TerminalModes expectedModes = fresh.modes();
    expectedModes.cursorHidden = true; // RIS leaves the cursor's visibility alone
    EXPECT_EQ(terminal.modes(), expectedModes);
    EXPECT_EQ(terminal.currentAttribute(), fresh.currentAttribute());
    EXPECT_EQ(terminal.currentEraseBlankCell(), fresh.currentEraseBlankCell());
    EXPECT_EQ(terminal.pendingUtf8Bytes(), "");
    EXPECT_EQ(terminal.buffer().lineCount(), fresh.buffer().lineCount());
    EXPECT_EQ(terminal.buffer().marginLeft(), 0);
    EXPECT_EQ(terminal.buffer().marginRight(), 9);
    EXPECT_EQ(terminal.buffer().scrollBottom(), 3);
    for (int col = 0; col < 10; ++col) {
        EXPECT_EQ(terminal.buffer().isTabStop(col), fresh.buffer().isTabStop(col)) << col;
    }
    // Across construction and reset together, the host is told of exactly one buffer activation.
    EXPECT_EQ(host->bufferActivations, 1);
    // The saved cursor and character sets are gone too.
    esc(terminal, "", '8');
    // Nothing was saved after the reset, so ESC 8 has nothing to restore, and 'q' prints as ASCII
    // at column 0 of the cleared screen.
    run(terminal, "q");
    EXPECT_EQ(screenText(terminal)[0], "q");
    EXPECT_EQ(terminal.buffer().x(), 1);
}

TEST(TerminalControls, BufferAsData) {
    Terminal terminal({}, smallOptions(10, 2, 5));
    run(terminal, "h\xC3\xA9llo \xE4\xB8\xAD\r\n  ");
    using E = Terminal::TextEncoding;
    auto text = [&](E encoding) {
        auto bytes = terminal.getBufferAsData(Terminal::BufferKind::normal, encoding);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text(E::utf8), "h\xC3\xA9llo \xE4\xB8\xAD\n  \n");
    // What an encoding cannot hold is replaced, not the line dropped.
    EXPECT_EQ(text(E::ascii), "h?llo ?\n  \n");
    // Latin-1 holds é as the single byte 0xE9 but has no 中, which becomes '?'.
    EXPECT_EQ(text(E::isoLatin1), "h\xE9llo ?\n  \n");
    // In UTF-16 little endian, 'h' and é each become two bytes, low byte first.
    EXPECT_EQ(text(E::utf16LittleEndian).substr(0, 4), std::string("h\0\xE9\0", 4));
}

} // namespace
} // namespace orvik

namespace orvik {
namespace {

// ESC c inside the feed clears "abc" and returns G0 to ASCII, so the "qq" after it prints as ASCII
// at column 0. The trailing lone ESC is held until the next feed completes ESC ( 0, and the q
// after it is drawn as ─.
TEST(TerminalControls, AResetInsideAFeedLetsTheRestOfItPrint) {
    Terminal terminal({}, testing::smallOptions(10, 2));
    terminal.feed("abc\x1B(0\x1B"
                  "cqq\x1B");
    EXPECT_EQ(testing::screenText(terminal)[0], "qq");
    terminal.feed("(0q"); // the ESC left at the end of the last feed carries over
    EXPECT_EQ(testing::screenText(terminal)[0], "qq─");
}

} // namespace
} // namespace orvik
