// Reflow as a property: random logical lines (ASCII, wide characters, lines continued at the
// screen edge and before it) resized W -> W' -> W come back cell for cell, never split a wide
// character, and keep the cursor on its line, with text above and below the cursor.
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::newLine;

// Lines as '+' (continued) or ' ' and their cells. Which kind of continuation a line is
// (soft or at the screen edge) is not compared: a seam's exact place is not kept through a
// narrower layout, so the kinds may differ after a round trip while the text does not.
std::vector<std::string> layout(const Buffer& buffer) {
    std::vector<std::string> out;
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        std::string cells = line.isMaterialized() ? cellsOf(line) : std::string();
        out.push_back((line.isWrapped() ? "+" : " ") + cells);
    }
    while (!out.empty() && out.back().find_first_not_of(" .") == std::string::npos) {
        out.pop_back();
    }
    return out;
}

// Every character of the buffer in order, blanks left out.
std::u32string characters(const Buffer& buffer) {
    std::u32string out;
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        for (int col = 0; col < line.count(); ++col) {
            if (line.cell(col).hasCharacter() && line.cell(col).scalar() != U' ') {
                out += line.cell(col).scalar();
            }
        }
    }
    return out;
}

::testing::AssertionResult noSplitWideCharacters(const Buffer& buffer) {
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        for (int col = 0; col < line.count(); ++col) {
            bool left = CellShape::isWideLeftHalf(line.cell(col));
            bool right = CellShape::isWideRightHalf(line.cell(col));
            bool rightNext =
                col + 1 < line.count() && CellShape::isWideRightHalf(line.cell(col + 1));
            bool leftBefore = col > 0 && CellShape::isWideLeftHalf(line.cell(col - 1));
            if (left != rightNext || (right && !leftBefore)) {
                return ::testing::AssertionFailure()
                       << "line " << i << " column " << col << ": " << cellsOf(line);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Reflow, RoundTripsKeepEveryLogicalLine) {
    const std::u32string narrow = U"abcdefghijklmnopqrstuvwxyz0123456789";
    const std::u32string wide = U"中日本語한국字";
    std::mt19937 random(4242);
    for (int trial = 0; trial < 250; ++trial) {
        const int cols = 4 + int(random() % 20);
        const int minCols = std::max(2, cols / 3);
        int newCols = minCols + int(random() % (2 * cols - minCols + 1));
        if (newCols == cols) {
            ++newCols;
        }
        // Tall enough that the text below the cursor always fits under it when narrower.
        const int rows = 60;
        auto buffer = testing::makeBuffer(cols, rows, 5000);

        const int lines = 6 + int(random() % 14);
        // The cursor waits on an empty line near the end, with text below it.
        const int cursorLine = lines - 1 - int(random() % 2);
        int cursorAbsolute = 0;
        for (int n = 0; n < lines; ++n) {
            if (n > 0) {
                newLine(*buffer);
            }
            if (n == cursorLine) {
                cursorAbsolute = buffer->yBase() + buffer->y();
                continue;
            }
            const int length = int(random() % (3 * cols));
            bool afterSeam = false;
            for (int i = 0; i < length; ++i) {
                // Continued before the edge: a soft seam. Narrow text follows it: a continuation
                // with nothing on it would be trailing blank space, which reflow drops, and a
                // wide character right after the gap reads as a wide-character seam, which
                // takes one blank out of the gap.
                if (i + 1 < length && random() % 12 == 0 && !buffer->pendingWrap() &&
                    buffer->x() < cols - 1) {
                    buffer->wrapToNextLine();
                    afterSeam = true;
                    continue;
                }
                const bool isWide = !afterSeam && random() % 4 == 0;
                afterSeam = false;
                const char32_t c =
                    isWide ? wide[random() % wide.size()] : narrow[random() % narrow.size()];
                testing::print(*buffer, std::u32string(1, c));
            }
        }
        buffer->setY(cursorAbsolute - buffer->yBase());
        buffer->setX(0);
        const uint64_t cursorIdentity = buffer->cursorLine().renderIdentity();
        const std::vector<std::string> before = layout(*buffer);
        const std::u32string text = characters(*buffer);
        const std::string where = "trial " + std::to_string(trial) + ": " + std::to_string(cols) +
                                  " -> " + std::to_string(newCols);

        buffer->resize(newCols, rows);
        ASSERT_TRUE(buffer->invariantsHold()) << where;
        ASSERT_TRUE(noSplitWideCharacters(*buffer)) << where;
        ASSERT_EQ(characters(*buffer), text) << where;
        EXPECT_EQ(buffer->cursorLine().renderIdentity(), cursorIdentity) << where;

        buffer->resize(cols, rows);
        ASSERT_EQ(layout(*buffer), before) << where;
        EXPECT_EQ(buffer->cursorLine().renderIdentity(), cursorIdentity) << where;
        EXPECT_EQ(buffer->yBase() + buffer->y(), cursorAbsolute) << where;
    }
}

} // namespace
} // namespace orvik
