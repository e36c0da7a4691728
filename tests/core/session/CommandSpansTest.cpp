/*
 * Checks SemanticRows::read, which turns a line source of tagged cells into per-row prompt, input
 * and text data. It also checks CommandSpans, which groups those rows into commands running from
 * one prompt mark to the next, gives their output text and matches them with blocks by row and
 * command. FakeLines builds the source from strings, so each test lays out a small screen. spans
 * takes a row offset that is added to every row it reports, so the first line is that row.
 */
#include "core/session/CommandSpans.h"

#include "core/session/SemanticRows.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using quarn::CommandSpan;
using quarn::CommandSpans;
using quarn::RowRange;
using quarn::SemanticCell;
using quarn::SemanticCellContent;
using quarn::SemanticLine;
using quarn::SemanticRow;
using quarn::SemanticRows;

// A buffer written as text: each line is a string of cells, and a parallel string tags each
// cell: p prompt, i input, o output, space none; "_" in the text is an empty (NUL) cell.
class FakeLines : public quarn::SemanticLineSource {
public:
    // initialMark reports the row as starting a prompt. wrapped marks a row that continues the row
    // above without a real line break.
    struct Line {
        std::string cells;
        std::string tags;
        bool initialMark = false;
        bool wrapped = false;
    };

    size_t width = 80;
    std::map<size_t, Line> lines; // a gap is a missing line
    // count may exceed the stored lines, leaving rows that line() reports as absent.
    size_t count = 0;

    void add(Line line) { lines[count++] = std::move(line); }

    size_t lineCount() const override { return count; }
    size_t columns() const override { return width; }
    bool hasInitialPromptMark(size_t row) const override {
        auto it = lines.find(row);
        return it != lines.end() && it->second.initialMark;
    }
    std::optional<SemanticLine> line(size_t row) const override {
        auto it = lines.find(row);
        if (it == lines.end()) {
            return std::nullopt;
        }
        SemanticLine line;
        line.wrapped = it->second.wrapped;
        for (size_t i = 0; i < it->second.cells.size(); ++i) {
            const char c = it->second.cells[i];
            // Missing tags count as untagged, so a tags string shorter than the cells is allowed.
            const char tag = i < it->second.tags.size() ? it->second.tags[i] : ' ';
            SemanticCell cell;
            cell.content = tag == 'p'   ? SemanticCellContent::prompt
                           : tag == 'i' ? SemanticCellContent::input
                           : tag == 'o' ? SemanticCellContent::output
                                        : SemanticCellContent::none;
            // An underscore gives a cell with no characters that still shows as a space in the
            // line text.
            if (c != '_') {
                cell.characters = std::string(1, c);
            }
            line.text += c == '_' ? ' ' : c;
            line.cells.push_back(cell);
        }
        return line;
    }
};

FakeLines::Line prompt(std::string input) {
    // Two prompt cells for "$ ", then one input cell per character, with the prompt mark set.
    return {"$ " + input, "pp" + std::string(input.size(), 'i'), true, false};
}
FakeLines::Line output(std::string text) {
    return {text, std::string(text.size(), 'o'), false, false};
}

TEST(SemanticRows, ReadsTagsMarksAndText) {
    FakeLines buffer;
    buffer.width = 10;
    buffer.add(prompt("l_s"));                                  // NUL cell skipped in input
    buffer.add({"> x", "ppi", false, false});                   // prompt cells, but no mark
    buffer.add({"out   ", "oo    ", false, false});             // trailing blanks trimmed
    buffer.count++;                                             // a missing line
    buffer.add({"$ abcdefghijk", "ppiiiiiiiiiii", true, true}); // cells past the width ignored
    const std::vector<SemanticRow> rows = SemanticRows::read(buffer);
    // Input comes from input cells only, with NUL cells dropped and cut at the width. The text
    // keeps every cell but trims trailing blanks. A missing line reads as an empty row.
    const std::vector<SemanticRow> expected = {
        {true, "ls", "$ l s", false, false},
        {false, "x", "> x", false, false},
        {false, "", "out", true, false},
        {false, "", "", false, false},
        {true, "abcdefgh", "$ abcdefghijk", false, true},
    };
    EXPECT_EQ(rows, expected);
}

TEST(CommandSpans, SpansRunFromPromptToPrompt) {
    FakeLines buffer;
    buffer.add(output("old output above any prompt"));
    buffer.add(prompt("ls"));
    buffer.add(output("a.txt"));
    buffer.add(output("b.txt"));
    buffer.add(prompt("true"));
    buffer.add(prompt("  "));
    const auto rows = SemanticRows::read(buffer);
    // With offset 100 the first line is row 100, so the ls prompt is 101 and its span runs to 103,
    // the row before the next prompt. Its output rows are 102 to 103, and the first output line
    // belongs to no span. A prompt of only blanks gives an empty command.
    const auto spans = CommandSpans::spans(rows, 100);
    const std::vector<CommandSpan> expected = {
        {101, 103, "ls", RowRange{102, 103}},
        {104, 104, "true", std::nullopt},
        {105, 105, "", std::nullopt},
    };
    EXPECT_EQ(spans, expected);

    EXPECT_EQ(CommandSpans::span(103, spans), spans[0]);
    EXPECT_EQ(CommandSpans::span(104, spans), spans[1]);
    // Rows before the first prompt or past the last span belong to none.
    EXPECT_EQ(CommandSpans::span(100, spans), std::nullopt);
    EXPECT_EQ(CommandSpans::span(106, spans), std::nullopt);
}

TEST(CommandSpans, MultiLineCommandsKeepTheirLineBreaks) {
    FakeLines buffer;
    buffer.width = 12;
    buffer.add(prompt("for i in 1")); // fills the 12 columns
    // "$ for i in 1" fills the 12 columns, and this row, marked wrapped, joins it directly as "1
    // 2".
    buffer.add({" 2; do", "iiiiii", false, true});
    buffer.add({"  echo $i", "iiiiiiiii", false, false});
    buffer.add({"done", "iiii", false, false});
    buffer.add(output("1"));
    buffer.add(output("2"));
    buffer.add(prompt(""));
    const auto rows = SemanticRows::read(buffer);
    const auto spans = CommandSpans::spans(rows, 0);
    ASSERT_EQ(spans.size(), 2u);
    // Soft wraps join directly, real line breaks stay.
    EXPECT_EQ(spans[0].command, "for i in 1 2; do\n  echo $i\ndone");

    // The editor's text of the same command matches, though indented differently.
    const base::Uuid id = base::Uuid::random();
    const quarn::BlockLocation location{id, 4, "for i in 1 2; do\n    echo $i\ndone\n"};
    // Matching ignores the different indentation and the trailing line break. The block's row 4
    // lies inside the span, and the key is the span's first row, 0.
    const auto matches = CommandSpans::match(spans, std::span(&location, 1));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches.at(0), id);
}

TEST(CommandSpans, MatchNeedsTheRowInsideTheSpanAndEqualCommands) {
    FakeLines buffer;
    buffer.add(prompt("make  test"));
    buffer.add(output("ok"));
    buffer.add(prompt("ls"));
    const auto spans = CommandSpans::spans(SemanticRows::read(buffer), 10);
    const base::Uuid a = base::Uuid::random();
    const base::Uuid b = base::Uuid::random();
    const base::Uuid c = base::Uuid::random();
    const std::vector<quarn::BlockLocation> blocks = {
        {a, 11, "make test "}, // white space differs only
        {b, 12, "pwd"},        // another command
        {c, 99, "ls"},         // row outside every span
    };
    // Only a matches: row 11 is inside the span starting at 10, and its command differs only in
    // white space. Keys are span start rows.
    const std::map<size_t, base::Uuid> expected = {{10, a}};
    EXPECT_EQ(CommandSpans::match(spans, blocks), expected);
}

TEST(CommandSpans, OutputTextDropsTrailingBlankRows) {
    FakeLines buffer;
    buffer.add(prompt("cat f"));
    buffer.add(output("one"));
    buffer.add({"", "", false, false}); // a blank line inside the output stays
    buffer.add(output("two  "));
    buffer.add({"   ", "ooo", false, false});
    buffer.add(prompt("true"));
    const auto rows = SemanticRows::read(buffer);
    const auto spans = CommandSpans::spans(rows, 50);
    // The output rows run from 51 through 54, including the blank trailing row; only outputText
    // trims it.
    EXPECT_EQ(spans[0].outputRows, (RowRange{51, 54}));
    // The text keeps the inner blank line but drops the trailing blank row and the blanks after
    // "two". A span with no output gives an empty string.
    EXPECT_EQ(CommandSpans::outputText(spans[0], rows, 50), "one\n\ntwo");
    EXPECT_EQ(CommandSpans::outputText(spans[1], rows, 50), "");
}

} // namespace
