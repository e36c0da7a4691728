#pragma once
// Small helpers for the buffer tests: printing text the way the print path does, and reading
// lines back as text with their wrap causes.

#include "orvik/buffer/Buffer.h"
#include "orvik/cells/UnicodeUtil.h"

#include <memory>
#include <string>
#include <vector>

namespace orvik::testing {

inline std::shared_ptr<CellArena> makeArena() {
    return std::make_shared<CellArena>(65535, 65535);
}

inline Attribute foreground(uint8_t code) {
    Attribute attribute;
    attribute.fg = Attribute::Color::ansi256(code);
    return attribute;
}

inline std::unique_ptr<Buffer> makeBuffer(int cols, int rows, std::optional<int> scrollback = 100,
                                          std::shared_ptr<CellArena> arena = makeArena()) {
    auto buffer = std::make_unique<Buffer>(cols, rows, 8, scrollback, BidiPresentationState(),
                                           std::move(arena));
    buffer->fillViewportRows();
    return buffer;
}

// Prints scalars one cell each (width 1 or 2 from the width tables).
inline void print(Buffer& buffer, std::u32string_view text, uint16_t styleID = 0) {
    for (char32_t c : text) {
        WidthState width = UnicodeUtil::scalarWidth(c) == 2 ? WidthState::wide : WidthState::narrow;
        buffer.insertCharacter(PackedCell::makeScalar(c, styleID, width));
    }
}

// CR LF on a buffer: column 0 and down one row, scrolling at the bottom margin.
inline void newLine(Buffer& buffer) {
    buffer.setX(0);
    if (buffer.y() == buffer.scrollBottom()) {
        buffer.scrollUp({});
    } else {
        buffer.setY(buffer.y() + 1);
    }
}

// One column per character: empty cells are '.', the right half of a wide character is left
// out (so a wide character shows as itself once).
inline std::string cellsOf(const BufferLine& line) {
    std::string out;
    for (int col = 0; col < line.count(); ++col) {
        PackedCell cell = line.cell(col);
        if (CellShape::isWideRightHalf(cell)) {
            continue;
        }
        if (!cell.hasCharacter()) {
            out += '.';
            continue;
        }
        out += line.arena()->text(cell);
    }
    return out;
}

// Wrap-cause prefix: ' ' none, '~' soft, '>' screenEdge; then the trimmed text.
inline std::string dumpLine(const BufferLine& line) {
    static const char marks[] = {' ', '~', '>'};
    return std::string(1, marks[int(line.wrapCause())]) + line.translateToString(true);
}

inline std::vector<std::string> dumpLines(const Buffer& buffer) {
    std::vector<std::string> out;
    for (int i = 0; i < buffer.lineCount(); ++i) {
        out.push_back(dumpLine(buffer.lines().peek(i)));
    }
    return out;
}

inline std::vector<std::string> dumpScreen(Buffer& buffer) {
    std::vector<std::string> out;
    for (int row = 0; row < buffer.rows(); ++row) {
        out.push_back(dumpLine(buffer.screenLine(row)));
    }
    return out;
}

} // namespace orvik::testing
