/*
 * Checks the print path: UTF-8 decoding, grapheme cluster joining and cell widths. Byte runs go
 * into a Terminal with no delegate, and the test reads back row 0 through cellDump, where cells
 * are joined by "|" and ">" marks the right half of a wide cell, together with the cursor column.
 * Most checks run with the fast print paths both on and off and expect the same result. Other
 * tests check that splitting a stream changes nothing, that partial UTF-8 waits for the next run,
 * how clusters widen at the right edge, the per-cluster scalar cap, and reclamation of full
 * tables. A last test compares clustering against Unicode's GraphemeBreakTest, minus the rows the
 * joining rules differ on by design.
 */
#include "TerminalTestSupport.h"

#include "base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvik {
namespace {

using testing::cellDump;
using testing::run;
using testing::smallOptions;

// Decoding and grapheme joining: print runs in, the cells of row 0 out. Every row runs with the
// fast print paths on and off, with the same result.
TEST(TerminalPrint, DecodeAndGraphemeTable) {
    // runs are fed one run() call each, so a case can split a sequence or cluster across calls; x
    // is the expected cursor column afterwards.
    struct Case {
        const char* name;
        std::vector<std::string> runs;
        std::string cells;
        int x;
        bool narrowRegionalIndicators = false;
    };
    const std::string rfc = "\xEF\xBF\xBD"; // U+FFFD
    // Decoding example: in "\xE2\x41\x42" the lead byte wants two continuations, but 0x41 is not
    // one, so the lead alone becomes one U+FFFD and A and B print normally, leaving x at 3. An
    // encoded surrogate or overlong form yields one U+FFFD per byte.
    const Case cases[] = {
        {"a sequence split across runs", {"\xE2\x82", "\xAC"}, "€", 1},
        {"split at every byte", {"\xE2", "\x82", "\xAC"}, "€", 1},
        {"a truncated sequence keeps the bytes after it", {"\xE2\x41\x42"}, rfc + "|A|B", 3},
        {"a lead byte before a space", {"\xE9\x20\x41\x42"}, rfc + "| |A|B", 4},
        {"a lone continuation byte", {"\x80"}, rfc, 1},
        {"an encoded surrogate", {"\xED\xA0\x80"}, rfc + "|" + rfc + "|" + rfc, 3},
        {"an overlong form", {"\xC0\xAF"}, rfc + "|" + rfc, 2},
        {"DEL prints nothing",
         {"a\x7F"
          "b"},
         "a|b",
         2},
        {"two-byte Latin", {"\xC3\xA9"}, "é", 1},
        {"e with a combining accent is one cell", {"e\u0301x"}, "e\u0301|x", 2},
        {"a combining mark after a run break still joins", {"e", "\u0301"}, "e\u0301", 1},
        {"a mark after CR starts its own cell", {"ab\r\u0301"}, "\u0301|b", 1},
        {"a mark after BS starts its own cell", {"ab\b\u0301"}, "a|\u0301", 2},
        {"a skin tone joins an emoji that takes one",
         {"\U0001F44D\U0001F3FD"},
         "\U0001F44D\U0001F3FD|>",
         2},
        {"a skin tone after a letter is its own cell", {"A\U0001F3FD"}, "A|\U0001F3FD|>", 3},
        {"a ZWJ sequence is one cell",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467"},
         "\U0001F468\u200D\U0001F469\u200D\U0001F467|>",
         2},
        {"a ZWJ sequence split across runs",
         {"\U0001F468\u200D", "\U0001F469"},
         "\U0001F468\u200D\U0001F469|>",
         2},
        {"two flags are two cells",
         {"\U0001F1FA\U0001F1F8\U0001F1E9\U0001F1EA"},
         "\U0001F1FA\U0001F1F8|>|\U0001F1E9\U0001F1EA|>",
         4},
        {"a third indicator starts a new flag",
         {"\U0001F1FA\U0001F1F8\U0001F1E9"},
         "\U0001F1FA\U0001F1F8|>|\U0001F1E9|>",
         4},
        {"narrow indicators: a flag is two columns",
         {"\U0001F1FA\U0001F1F8"},
         "\U0001F1FA\U0001F1F8|>",
         2,
         true},
        {"narrow indicators: a lone one is one column", {"\U0001F1FAx"}, "\U0001F1FA|x", 2, true},
        {"Hangul jamo make one syllable", {"\u1100\u1161\u11A8"}, "\u1100\u1161\u11A8|>", 2},
        {"a Hangul leading consonant joins a syllable", {"\u1100\uAC00"}, "\u1100\uAC00|>", 2},
        {"VS16 widens a text-style emoji", {"\u2764\uFE0F!"}, "\u2764\uFE0F|>|!", 3},
        {"a spacing vowel sign widens its consonant", {"\u0915\u093F"}, "\u0915\u093F|>", 2},
        {"a conjunct joins through the virama", {"\u0915\u094D\u0937"}, "\u0915\u094D\u0937|>", 2},
        {"a nukta is not a virama", {"\u0915\u093C\u0915"}, "\u0915\u093C|\u0915", 2},
        {"a prepended mark joins what follows", {"\u0600", "1"}, "\u06001|>", 2},
        {"box drawing one scalar per run",
         {"\u2500", "\u2502", "\u250C"},
         "\u2500|\u2502|\u250C",
         3},
        {"wide characters one per run", {"中", "文"}, "中|>|文|>", 4},
        {"a joiner on a wide character reaches across its right half",
         {"中\u200D", "文"},
         "中\u200D文|>",
         2},
    };
    // A fresh terminal per case and mode means no pending bytes or cluster state carry over
    // between rows.
    for (bool fast : {true, false}) {
        for (const Case& test : cases) {
            TerminalOptions options = smallOptions(20, 3);
            if (test.narrowRegionalIndicators) {
                options.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
            }
            Terminal terminal({}, options);
            terminal.setFastPathsEnabledForTesting(fast);
            for (const std::string& chunk : test.runs) {
                run(terminal, chunk);
            }
            EXPECT_EQ(cellDump(terminal, 0), test.cells) << test.name << (fast ? "" : " (slow)");
            EXPECT_EQ(terminal.buffer().x(), test.x) << test.name << (fast ? "" : " (slow)");
        }
    }
}

// The same stream fed whole, split in two at every byte and byte by byte gives the same cells,
// cursor, pending wrap and wrap causes; with the fast print paths and without.
TEST(TerminalPrint, SplittingTheStreamChangesNothing) {
    // The corpus mixes wrapping ASCII, wide and joined clusters, flags, malformed UTF-8, charset
    // switches, save/restore, index/reverse index and SGR. Its last line of seven wide characters
    // cannot fit 13 columns, so it exercises wrapping wide cells at the edge.
    const std::string corpus =
        "plain ASCII that wraps over the edge\r\n"
        "caf\xC3\xA9 \xE2\x82\xAC 5 \xE4\xB8\xAD\xE6\x96\x87 wide at the edge\r\n"
        "e\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\r\n"
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \xE2\x9D\xA4\xEF\xB8\x8F "
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7 \xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\n"
        "tab\there\bback \xE2\x41 \x80 \xED\xA0\x80 \x7F end\r\n"
        "\x1B(0lqqk\x1B(B \x1B"
        "7saved\x1B"
        "8\x1B"
        "D\x1BMx\x1B[1mbold\x1B[0m\x0E\x0F\r\n"
        "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";
    // stateDump covers cells, cursor, pending wrap and wrap causes, so any difference a split
    // makes shows up in the string comparison.
    auto feedInPieces = [&](bool fast, size_t split, bool byteByByte) {
        Terminal terminal({}, smallOptions(13, 5, 20));
        terminal.setFastPathsEnabledForTesting(fast);
        if (byteByByte) {
            for (char c : corpus) {
                run(terminal, std::string(1, c));
            }
        } else {
            run(terminal, corpus.substr(0, split));
            run(terminal, corpus.substr(split));
        }
        return testing::stateDump(terminal);
    };
    // The reference is the fast path fed whole; the split loop below includes 0 and corpus.size(),
    // where one of the two runs is empty.
    const std::string whole = feedInPieces(true, corpus.size(), false);
    for (bool fast : {true, false}) {
        for (size_t split = 0; split <= corpus.size(); ++split) {
            ASSERT_EQ(feedInPieces(fast, split, false), whole) << "split at " << split;
        }
        ASSERT_EQ(feedInPieces(fast, 0, true), whole) << "byte by byte";
    }
}

TEST(TerminalPrint, AnIncompleteSequenceWaitsForTheNextRun) {
    Terminal terminal({}, smallOptions(10, 2));
    // 0xE9 starts a three-byte sequence, so it stays pending and nothing prints for it yet.
    run(terminal, "a\xE9");
    EXPECT_EQ(terminal.pendingUtf8Bytes(), "\xE9");
    EXPECT_EQ(cellDump(terminal, 0), "a");
    run(terminal, "\xA9\x80"); // U+9A40, wide
    EXPECT_EQ(cellDump(terminal, 0), "a|\u9A40|>");
    // A control between the parts ends the sequence: the part already seen is one U+FFFD.
    run(terminal, "\xE2\x82");
    // The CR arrives while E2 82 is pending, so those two bytes become a single replacement cell
    // before the CR acts.
    run(terminal, "\r");
    EXPECT_EQ(terminal.pendingUtf8Bytes(), "");
    EXPECT_EQ(cellDump(terminal, 0), "a|\u9A40|>|\xEF\xBF\xBD");
}

TEST(TerminalPrint, WideningAtTheRightEdge) {
    for (bool wraparound : {true, false}) {
        Terminal terminal({}, smallOptions(10, 3));
        terminal.setWraparound(wraparound);
        // Nine digits leave the cursor on the last column; VS16 then makes the heart two columns
        // wide.
        run(terminal, "123456789\u2764\uFE0F");
        if (wraparound) {
            // No room for the second column: the heart moves to the next line whole.
            EXPECT_EQ(cellDump(terminal, 0), "1|2|3|4|5|6|7|8|9");
            EXPECT_EQ(cellDump(terminal, 1), "\u2764\uFE0F|>");
            EXPECT_EQ(terminal.buffer().screenLine(1).wrapCause(), WrapCause::screenEdge);
            EXPECT_EQ(terminal.buffer().x(), 2);
        } else {
            // Without wraparound the heart stays one column in the last cell and the cursor stays
            // on column 9.
            EXPECT_EQ(cellDump(terminal, 0), "1|2|3|4|5|6|7|8|9|\u2764\uFE0F");
            EXPECT_EQ(terminal.buffer().x(), 9);
        }
    }
    // Inside the line the cell widens in place over the next column, or in insert mode
    // pushes the rest right.
    for (bool insert : {false, true}) {
        Terminal terminal({}, smallOptions(10, 3));
        // Two backspaces put the cursor on c, at column 2.
        run(terminal, "abcd\b\b");
        terminal.setInsertMode(insert);
        run(terminal, "\u2764");
        run(terminal, "\uFE0F");
        // Without insert mode the widened heart overwrites c and its right half covers d; with
        // insert mode c and d move two columns right. Either way the cursor ends at column 4.
        EXPECT_EQ(cellDump(terminal, 0), insert ? "a|b|\u2764\uFE0F|>|c|d" : "a|b|\u2764\uFE0F|>");
        EXPECT_EQ(terminal.buffer().x(), 4);
    }
}

TEST(TerminalPrint, AClusterStopsGrowingAtItsCap) {
    Terminal terminal({}, smallOptions(10, 2));
    std::string marks;
    for (int i = 0; i < 40; ++i) {
        marks += "\u0301";
    }
    // 40 combining marks exceed the cap; the surplus is dropped and x still lands in its own cell.
    run(terminal, "e" + marks + "x");
    EXPECT_EQ(terminal.getCharacter(0, 0).size(), CellArena::kMaxGraphemeScalars);
    EXPECT_EQ(cellDump(terminal, 0).back(), 'x');
}

// Full tables reclaim ids that no cell uses any more instead of printing without them.
TEST(TerminalPrint, FullTablesAreReclaimed) {
    Terminal terminal({}, smallOptions(10, 2, 0));
    // 70,000 distinct clusters and attributes, each soon scrolled away.
    for (int i = 0; i < 70000; ++i) {
        Attribute attribute;
        // The three channels take the low 24 bits of i, so every one of the 70,000 attributes
        // differs.
        attribute.fg = Attribute::Color::trueColor(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
        terminal.setCurrentAttribute(attribute);
        EXPECT_EQ(terminal.currentAttribute(), attribute) << i;
        std::string cluster = "e";
        // The three mark choices cycle through 112, 64 and 32 values, whose strides are 1, 0x70
        // and 0x1C00 (112 * 64). That gives 229,376 combinations, so all 70,000 clusters are
        // distinct.
        base::appendUtf8(cluster, char32_t(0x0300 + i % 0x70));
        base::appendUtf8(cluster, char32_t(0x1DC0 + (i / 0x70) % 0x40));
        base::appendUtf8(cluster, char32_t(0x20D0 + (i / 0x1C00) % 0x20));
        run(terminal, cluster + "\r\n");
        // Four scalars, e plus three marks, show no cluster was printed short for lack of a table
        // entry.
        ASSERT_EQ(terminal.getCharacter(0, 0).size(), 4u) << i;
    }
    // 70,000 distinct entries could not be live at once under these counts, so ids of
    // scrolled-away cells must have been reused.
    EXPECT_LT(terminal.cellArena()->graphemeCount(), 65535u);
    EXPECT_LT(terminal.cellArena()->attributeCount(), 65535u);
}

// The rows of Unicode's GraphemeBreakTest that the joining rules keep. Left out are rows with
// controls (they never reach the print path) and the rules that differ by design: anything
// after a joiner joins (Unicode joins only emoji to emoji), a skin tone joins only a modifier
// base, and any zero-width character joins (Unicode breaks before a Hangul vowel or final
// consonant that does not continue a syllable).
bool isPictographic(char32_t c) {
    // Counts non-ASCII emoji-presentation and text-default emoji as pictographic, excluding
    // regional indicators, to decide where a joiner or modifier may join.
    return c > 0x7F && !UnicodeUtil::isRegionalIndicator(c) &&
           (UnicodeUtil::isEmojiPresentation(c) || UnicodeUtil::isTextDefaultEmoji(c));
}

// Returns true for a row whose expected breaks this terminal deliberately does not follow, so the
// test skips it.
bool differsByDesign(std::u32string_view all) {
    using H = GraphemeProperty::Hangul;
    for (size_t i = 0; i < all.size(); ++i) {
        const char32_t c = all[i];
        const GraphemeProperty p = UnicodeUtil::graphemeProperty(c);
        // Controls and ignored-width characters never reach the print path, so rows with them
        // cannot be compared.
        if (UnicodeUtil::widthClass(c) == WidthClass::ignored || p.isControl()) {
            return true;
        }
        // For a joiner with something after it, the loop walks back over extend characters other
        // than joiners to the cluster's base. The row is kept only if that base and the character
        // after the joiner are both pictographic.
        if (c == UnicodeUtil::kZeroWidthJoiner && i + 1 < all.size()) {
            size_t base = i;
            while (base > 0 && UnicodeUtil::graphemeProperty(all[base - 1]).isExtend() &&
                   all[base - 1] != UnicodeUtil::kZeroWidthJoiner) {
                --base;
            }
            if (base == 0 || !isPictographic(all[base - 1]) || !isPictographic(all[i + 1])) {
                return true;
            }
        }
        // A skin tone joins only a modifier base here, so a modifier after anything else marks the
        // row as different.
        if (UnicodeUtil::isEmojiModifier(c) && i > 0 &&
            !UnicodeUtil::isEmojiModifierBase(all[i - 1])) {
            return true;
        }
        // A Hangul vowel continues only after L, V or LV, and a final consonant only after V, T,
        // LV or LVT. Anything else would break in Unicode but joins here as a zero-width
        // character.
        if ((p.hangul() == H::v || p.hangul() == H::t) && i > 0) {
            const H before = UnicodeUtil::graphemeProperty(all[i - 1]).hangul();
            const bool continues =
                p.hangul() == H::v
                    ? (before == H::l || before == H::v || before == H::lv)
                    : (before == H::v || before == H::t || before == H::lv || before == H::lvt);
            if (!continues) {
                return true;
            }
        }
    }
    return false;
}

TEST(TerminalPrint, UnicodeGraphemeBreakTest) {
    // Reads the copy at the Debian unicode-data path, and skips the test when it is absent.
    std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    if (!file) {
        GTEST_SKIP() << "GraphemeBreakTest.txt (Debian unicode-data) is not installed";
    }
    std::string text;
    int checked = 0;
    int line = 0;
    while (std::getline(file, text)) {
        ++line;
        // Drops everything from # on; lines left blank are comments and are skipped.
        text = text.substr(0, text.find('#'));
        if (text.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        // "÷ 0020 × 0308 ÷": clusters separated by ÷, scalars by ×.
        std::vector<std::u32string> expected;
        std::u32string all;
        std::istringstream tokens(text);
        std::string token;
        bool skip = false;
        while (tokens >> token) {
            // Each ÷ opens a new expected cluster and each hex scalar is appended to the current
            // one, while × only separates scalars.
            if (token == "\xC3\xB7") { // ÷
                expected.emplace_back();
            } else if (token != "\xC3\x97") { // ×
                char32_t c = char32_t(std::strtoul(token.c_str(), nullptr, 16));
                expected.back() += c;
                all += c;
            }
        }
        // The row's trailing ÷ opened a cluster that never receives scalars.
        expected.pop_back(); // the final ÷
        skip = differsByDesign(all);
        if (skip) {
            continue;
        }
        // 60 columns hold every test row on one line, so the whole row can be read back from row
        // 0.
        Terminal terminal({}, smallOptions(60, 2));
        std::string bytes;
        for (char32_t c : all) {
            base::appendUtf8(bytes, c);
        }
        run(terminal, bytes);
        std::vector<std::u32string> cells;
        const BufferLine& row = terminal.buffer().screenLine(0);
        // Only cells that hold a character are collected, so each entry is one printed cluster,
        // comparable with expected.
        for (int col = 0; col < row.count(); ++col) {
            PackedCell cell = row.cell(col);
            if (cell.hasCharacter()) {
                cells.push_back(row.arena()->scalarValues(cell));
            }
        }
        EXPECT_EQ(cells, expected) << "GraphemeBreakTest.txt line " << line;
        ++checked;
    }
    EXPECT_GT(checked, 300); // the filter must not leave out most of the file
}

} // namespace
} // namespace orvik
