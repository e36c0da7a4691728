/*
 * Tests TerminalText. plain turns raw terminal bytes into text: it drops escape sequences,
 * including OSC, DCS, APC, PM and SOS strings, and control bytes other than TAB and newline. It
 * also lets a carriage return start the line over, turns CRLF into LF and replaces invalid UTF-8
 * with U+FFFD. SequenceStripper removes sequences incrementally, and suffix and tail cut text on
 * whole characters and lines.
 */
#include "core/session/TerminalText.h"

#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace {

using quarn::TerminalText;

struct PlainCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// Sample image payloads in a DCS string and an APC string; everything from ESC to the final ST
// must vanish.
const std::string kSixel = "\x1bPq#0;2;0;0;0#1;2;100;100;0#1~~@@vv@@~~@@~~$#2?}}GG}}?}}?-\x1b\\";
const std::string kKittyImage =
    "\x1b_Gf=100,a=T;iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ\x1b\\";

const PlainCase kPlainCases[] = {
    {"plain lines", "a\nb\n", "a\nb\n"},
    {"carriage-return overwrites", "50%\r75%\r100%\n", "100%\n"},
    {"CRLF", "one\r\ntwo\r\n", "one\ntwo\n"},
    {"empty lines kept", "a\n\n\nb", "a\n\n\nb"},
    {"SGR and cursor movement", "\x1b[1;31mred\x1b[0m \x1b[2K\x1b[10Gx", "red x"},
    {"OSC with BEL",
     "a\x1b]0;title\x07"
     "b",
     "ab"},
    {"OSC with ST", "a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},
    {"unterminated OSC at the end", "a\x1b]133;A", "a"},
    {"Sixel body", "before\n" + kSixel + "after\n", "before\nafter\n"},
    {"Kitty graphics", "x" + kKittyImage + "y", "xy"},
    {"PM and SOS", "a\x1b^private\x1b\\b\x1bXstring\x1b\\c", "abc"},
    {"BEL does not end a DCS", "a\x1bPq\x07#0~~\x1b\\b", "ab"},
    {"charset designation", "\x1b(B\x1b[mplain\x1b)0", "plain"},
    {"two-byte escape",
     "a\x1b"
     "7b\x1b"
     "8c\x1b=",
     "abc"},
    {"ESC ESC starts over", "a\x1b\x1b[31mb", "ab"},
    {"ESC inside a string starts a new sequence", "a\x1b]0;t\x1b[31mb", "ab"},
    {"CAN cancels a sequence",
     "a\x1bPq~~\x18"
     "b",
     "ab"},
    {"trailing ESC", "a\x1b", "a"},
    {"control bytes dropped, TAB kept", "a\x01\x08\tb\x07\x0c", "a\tb"},
    {"invalid UTF-8 repaired",
     "a\xff"
     "b\xe6\x97",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"},
    {"UTF-8 kept", "日本 é\n", "日本 é\n"},
};

TEST(TerminalText, Plain) {
    for (const auto& c : kPlainCases) {
        EXPECT_EQ(TerminalText::plain(c.bytes), c.expected) << c.name;
    }
}

TEST(TerminalText, StripperCarriesSequencesAcrossPieces) {
    // Every split point of a text with each kind of sequence gives the same result.
    const std::string bytes =
        "a\x1b]8;;u\x1b\\b\x1b[31mc" + kSixel + "d\x1b(Be" + kKittyImage + "f";
    // Every split point is tried, including an empty first or second piece, so the stripper must
    // carry a partly read sequence of any kind from one feed to the next.
    for (size_t split = 0; split <= bytes.size(); ++split) {
        TerminalText::SequenceStripper stripper;
        std::string out;
        stripper.feed(std::string_view(bytes).substr(0, split), out);
        stripper.feed(std::string_view(bytes).substr(split), out);
        EXPECT_EQ(out, "abcdef") << split;
    }
}

TEST(TerminalText, SuffixAndTail) {
    // suffix returns the longest tail of at most the given byte count that starts on a character
    // boundary. "日本" with 5 gives only "本" (3 bytes), and with 2 it gives nothing.
    EXPECT_EQ(TerminalText::suffix("abc", 3), "abc");
    EXPECT_EQ(TerminalText::suffix("abc", 2), "bc");
    // Whole characters only: "日" is 3 bytes.
    EXPECT_EQ(TerminalText::suffix("日本", 5), "本");
    EXPECT_EQ(TerminalText::suffix("日本", 2), "");
    EXPECT_EQ(TerminalText::suffix("a😀b", 5), "😀b");

    // tail keeps the last N lines and drops one final newline. "1\n2\n\n" becomes lines "1", "2"
    // and "", so two lines give "2\n". A byte limit then cuts the result: "abc\ndef" limited to 5
    // bytes is "c\ndef".
    EXPECT_EQ(TerminalText::tail("1\n2\n3\n4\n", 2, 100), "3\n4");
    EXPECT_EQ(TerminalText::tail("1\n2\n\n", 2, 100), "2\n");
    EXPECT_EQ(TerminalText::tail("1\n2", 5, 100), "1\n2");
    EXPECT_EQ(TerminalText::tail("abc\ndef\n", 40, 5), "c\ndef");
    EXPECT_EQ(TerminalText::tail("", 40, 100), "");
}

} // namespace
