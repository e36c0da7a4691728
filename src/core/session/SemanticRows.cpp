/*
 * row reads one buffer line through the source and folds its cells into a SemanticRow: input
 * characters are concatenated, any output cell marks the row, and prompt cells count only with the
 * line's initial prompt mark. read does this for every line index in order.
 */
#include "core/session/SemanticRows.h"

#include <algorithm>

namespace quarn {

SemanticRow SemanticRows::row(const SemanticLineSource& source, size_t index) {
    SemanticRow row;
    std::optional<SemanticLine> line = source.line(index);
    if (!line) {
        return row;
    }
    // Cells past the width are left over from a wider screen and are not shown.
    const size_t count = std::min(line->cells.size(), source.columns());
    bool promptCandidate = false;
    for (size_t i = 0; i < count; ++i) {
        const SemanticCell& cell = line->cells[i];
        switch (cell.content) {
        case SemanticCellContent::output:
            row.hasOutput = true;
            break;
        case SemanticCellContent::input:
            row.input += cell.characters;
            break;
        case SemanticCellContent::prompt:
            promptCandidate = true;
            break;
        case SemanticCellContent::none:
            break;
        }
    }
    // Prompt cells without an initial prompt mark on the line do not open a span.
    row.opensPrompt = promptCandidate && source.hasInitialPromptMark(index);
    std::string& text = line->text;
    // The explicit length 3 keeps the NUL in the set, which a C string would end on. Example: "ls
    // \0\0" gives "ls"; an all-blank line gives "".
    const size_t end = text.find_last_not_of(std::string_view(" \t\0", 3));
    text.resize(end == std::string::npos ? 0 : end + 1);
    row.text = std::move(text);
    row.wrapped = line->wrapped;
    return row;
}

std::vector<SemanticRow> SemanticRows::read(const SemanticLineSource& source) {
    const size_t count = source.lineCount();
    std::vector<SemanticRow> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        rows.push_back(row(source, i));
    }
    return rows;
}

} // namespace quarn
