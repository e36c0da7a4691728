/*
 * Cuts semantic rows into spans at each row that opens a prompt, locates the span holding a row,
 * gathers a span's output text and ties spans to blocks. makeSpan adds firstRow to every index so
 * spans carry absolute rows; span searches those, and outputText maps them back to indices into
 * the same rows by subtracting firstRow. match compares commands only after normalized collapses
 * their white space.
 */
#include "core/session/CommandSpans.h"

#include <algorithm>

namespace quarn {
namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Runs of white space as one space, none at the ends: the editor's text and what the shell
// echoed differ in indentation, line breaks and a trailing space.
std::string normalized(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isWhiteSpace(c)) {
            // A space is owed only after some text, and is written only before the next non-space,
            // so none appears at either end. Example: "  ls \n -la " gives "ls -la".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

CommandSpan makeSpan(std::span<const SemanticRow> rows, size_t begin, size_t end, size_t firstRow) {
    CommandSpan span;
    span.promptRow = firstRow + begin;
    // end is exclusive and always greater than begin, so lastRow is never below promptRow.
    span.lastRow = firstRow + end - 1;
    std::string command;
    std::optional<size_t> lastInputRow;
    for (size_t i = begin; i < end; ++i) {
        const SemanticRow& row = rows[i];
        if (!row.input.empty()) {
            // A soft-wrapped row continues the line; a real line break of a multi-line command
            // stays one, or the command would never match its block.
            const bool continuesLine = lastInputRow && *lastInputRow == i - 1 && row.wrapped;
            if (lastInputRow && !continuesLine) {
                command += '\n';
            }
            command += row.input;
            lastInputRow = i;
        }
        if (row.hasOutput) {
            if (!span.outputRows) {
                // The range runs from the first to the last output row; rows between them without
                // output are inside it.
                span.outputRows = RowRange{firstRow + i, firstRow + i};
            }
            span.outputRows->last = firstRow + i;
        }
    }
    span.command = trimmed(command);
    return span;
}

} // namespace

std::vector<CommandSpan> CommandSpans::spans(std::span<const SemanticRow> rows, size_t firstRow) {
    std::vector<CommandSpan> result;
    std::optional<size_t> begin;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].opensPrompt) {
            continue;
        }
        if (begin) {
            // Each prompt closes the span before it on the row above, so spans touch and never
            // overlap.
            result.push_back(makeSpan(rows, *begin, i, firstRow));
        }
        begin = i;
    }
    if (begin) {
        // The last prompt's span runs to the final row.
        result.push_back(makeSpan(rows, *begin, rows.size(), firstRow));
    }
    return result;
}

std::optional<CommandSpan> CommandSpans::span(size_t containing,
                                              std::span<const CommandSpan> spans) {
    // Spans are in row order and do not overlap.
    auto after =
        std::upper_bound(spans.begin(), spans.end(), containing,
                         [](size_t row, const CommandSpan& span) { return row < span.promptRow; });
    // upper_bound gives the first span whose prompt row is past `containing`; only the one before
    // it can hold the row. Example: prompts at 10 and 20, row 15 picks 10; row 5 finds none.
    if (after == spans.begin()) {
        return std::nullopt;
    }
    const CommandSpan& candidate = *(after - 1);
    // A row beyond the candidate's last row lies in no span.
    if (containing > candidate.lastRow) {
        return std::nullopt;
    }
    return candidate;
}

std::string CommandSpans::outputText(const CommandSpan& span, std::span<const SemanticRow> rows,
                                     size_t firstRow) {
    // Output that starts above the given rows yields "" instead of a partial text.
    if (!span.outputRows || span.outputRows->first < firstRow) {
        return {};
    }
    const size_t first = span.outputRows->first - firstRow;
    // Clamped to the given rows, so output whose tail lies past them is cut short.
    size_t end = std::min(span.outputRows->last - firstRow + 1, rows.size());
    // Only blank rows at the end are dropped; blank rows inside the output stay.
    while (end > first && trimmed(rows[end - 1].text).empty()) {
        --end;
    }
    std::string text;
    for (size_t i = first; i < end; ++i) {
        if (i > first) {
            text += '\n';
        }
        text += rows[i].text;
    }
    return text;
}

std::map<size_t, base::Uuid> CommandSpans::match(std::span<const CommandSpan> spans,
                                                 std::span<const BlockLocation> blocks) {
    std::map<size_t, base::Uuid> matches;
    for (const BlockLocation& block : blocks) {
        // A block whose recorded row lies in no span stays unmatched.
        const std::optional<CommandSpan> span = CommandSpans::span(block.row, spans);
        if (span && normalized(span->command) == normalized(block.command)) {
            // When two blocks match the same span, the later one in `blocks` wins.
            matches[span->promptRow] = block.id;
        }
    }
    return matches;
}

} // namespace quarn
