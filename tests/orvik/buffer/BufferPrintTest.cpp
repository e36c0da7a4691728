/*
 * Tests of how a Buffer places printed characters. A table of single-character cases on a 10 x 3
 * screen checks the cursor, the pending-wrap flag, the row contents and each row's wrap cause
 * across margins, wraparound, insert mode and the scroll region. Printed cells are checked for the
 * semantic-content code and protection. A randomized test compares insertAsciiRun with printing
 * the same bytes one by one through insertCharacter, and a last test shows where insertAsciiRun
 * stops and leaves the rest to the general path.
 */
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::makeBuffer;
using testing::print;

// Short names for the expected wrap causes in the table.
constexpr WrapCause kNone = WrapCause::none;
constexpr WrapCause kSoft = WrapCause::soft;
constexpr WrapCause kEdge = WrapCause::screenEdge;

// One character printed on a 10 x 3 screen, by margins, modes, start column and pending wrap.
TEST(BufferPrint, WrapTable) {
    struct Case {
        const char* name;
        // Defaults describe the whole screen: margins span columns 0-9, wraparound is on, insert
        // mode is off, and the scroll region reaches the bottom row, 2.
        int row; // the cursor row; `prefill` is printed there first
        const char32_t* prefill;
        int startCol; // -1: where the prefill left the cursor
        bool pending;
        char32_t character;
        bool marginMode = false;
        int marginLeft = 0;
        int marginRight = 9;
        bool wraparound = true;
        bool insertMode = false;
        int scrollBottom = 2;
        // Expected.
        int x;
        int y;
        bool pendingAfter;
        std::vector<std::string> rows;
        std::vector<WrapCause> wraps;
    };
    const std::string blank = "..........";
    // Worked case: after "abcdefghi" the cursor is on column 9, with 1 column left. 中 needs 2, so
    // it moves whole to row 1, columns 0-1, and leaves x = 2. That row is marked screenEdge. The
    // same move after only a cursor positioning is marked soft instead.
    const Case cases[] = {
        {.name = "narrow in the middle",
         .row = 0,
         .prefill = U"",
         .startCol = 3,
         .pending = false,
         .character = U'x',
         .x = 4,
         .y = 0,
         .pendingAfter = false,
         .rows = {"...x......", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "the last column leaves a pending wrap",
         .row = 0,
         .prefill = U"",
         .startCol = 9,
         .pending = false,
         .character = U'x',
         .x = 9,
         .y = 0,
         .pendingAfter = true,
         .rows = {".........x", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "text over the edge continues on a screenEdge line",
         .row = 0,
         .prefill = U"abcdefghij",
         .startCol = -1,
         .pending = true,
         .character = U'x',
         .x = 1,
         .y = 1,
         .pendingAfter = false,
         .rows = {"abcdefghij", "x.........", blank},
         .wraps = {kNone, kEdge, kNone}},
        {.name = "a wide character at the edge wraps whole",
         .row = 0,
         .prefill = U"abcdefghi",
         .startCol = -1,
         .pending = false,
         .character = U'中',
         .x = 2,
         .y = 1,
         .pendingAfter = false,
         .rows = {"abcdefghi.", "中........", blank},
         .wraps = {kNone, kEdge, kNone}},
        {.name = "a wide character after a cursor move to the edge wraps soft",
         .row = 0,
         .prefill = U"",
         .startCol = 9,
         .pending = false,
         .character = U'中',
         .x = 2,
         .y = 1,
         .pendingAfter = false,
         .rows = {blank, "中........", blank},
         .wraps = {kNone, kSoft, kNone}},
        {.name = "a wide character that ends on the last column",
         .row = 0,
         .prefill = U"",
         .startCol = 8,
         .pending = false,
         .character = U'中',
         .x = 9,
         .y = 0,
         .pendingAfter = true,
         .rows = {"........中", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "the right margin wraps to the left margin, soft",
         .row = 0,
         .prefill = U"",
         .startCol = 4,
         .pending = false,
         .character = U'中',
         .marginMode = true,
         .marginLeft = 2,
         .marginRight = 4,
         .x = 4,
         .y = 1,
         .pendingAfter = false,
         .rows = {blank, "..中......", blank},
         .wraps = {kNone, kSoft, kNone}},
        {.name = "a pending wrap at the right margin is soft",
         .row = 0,
         .prefill = U"",
         .startCol = 4,
         .pending = true,
         .character = U'x',
         .marginMode = true,
         .marginLeft = 0,
         .marginRight = 4,
         .x = 1,
         .y = 1,
         .pendingAfter = false,
         .rows = {blank, "x.........", blank},
         .wraps = {kNone, kSoft, kNone}},
        {.name = "no wraparound: a wide character that does not fit is dropped",
         .row = 0,
         .prefill = U"",
         .startCol = 9,
         .pending = false,
         .character = U'中',
         .wraparound = false,
         .x = 9,
         .y = 0,
         .pendingAfter = false,
         .rows = {blank, blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "no wraparound: a narrow character overwrites the last column",
         .row = 0,
         .prefill = U"abcdefghij",
         .startCol = -1,
         .pending = true,
         .character = U'x',
         .wraparound = false,
         .x = 9,
         .y = 0,
         .pendingAfter = true,
         .rows = {"abcdefghix", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "insert mode shifts the rest right",
         .row = 0,
         .prefill = U"abcdefghij",
         .startCol = 2,
         .pending = false,
         .character = U'x',
         .insertMode = true,
         .x = 3,
         .y = 0,
         .pendingAfter = false,
         .rows = {"abxcdefghi", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "insert mode makes room for a wide character",
         .row = 0,
         .prefill = U"abcdefghij",
         .startCol = 2,
         .pending = false,
         .character = U'中',
         .insertMode = true,
         .x = 4,
         .y = 0,
         .pendingAfter = false,
         .rows = {"ab中cdefgh", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "a narrow character over a right half clears the left half",
         .row = 0,
         .prefill = U"a中b",
         .startCol = 2,
         .pending = false,
         .character = U'x',
         .x = 3,
         .y = 0,
         .pendingAfter = false,
         .rows = {"a.xb......", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "a wide character over a left half clears its right half",
         .row = 0,
         .prefill = U"ab中",
         .startCol = 1,
         .pending = false,
         .character = U'中',
         .x = 3,
         .y = 0,
         .pendingAfter = false,
         .rows = {"a中.......", blank, blank},
         .wraps = {kNone, kNone, kNone}},
        {.name = "a wrap on the bottom row scrolls",
         .row = 2,
         .prefill = U"abcdefghij",
         .startCol = -1,
         .pending = true,
         .character = U'x',
         .x = 1,
         .y = 2,
         .pendingAfter = false,
         .rows = {blank, "abcdefghij", "x........."},
         .wraps = {kNone, kNone, kEdge}},
        {.name = "below the region on the last row the cursor stays on its row",
         .row = 2,
         .prefill = U"abcdefghij",
         .startCol = -1,
         .pending = true,
         .character = U'x',
         .scrollBottom = 1,
         .x = 1,
         .y = 2,
         .pendingAfter = false,
         .rows = {blank, blank, "xbcdefghij"},
         .wraps = {kNone, kNone, kNone}},
    };
    // Each case starts on a fresh buffer, so no cursor, mode or margin state carries over.
    for (const Case& test : cases) {
        auto buffer = makeBuffer(10, 3, 10);
        // The row is set first so that the prefill is printed on it. Setting the column afterwards
        // overrides where the prefill left the cursor.
        buffer->setY(test.row);
        print(*buffer, test.prefill);
        if (test.startCol >= 0) {
            buffer->setX(test.startCol);
        }
        // The pending-wrap flag is forced after the prefill, so a case can state it whatever the
        // prefill did.
        buffer->setPendingWrap(test.pending);
        buffer->modes.marginMode = test.marginMode;
        // Margins are set even when margin mode is off. The cases rely on the defaults covering
        // every column.
        buffer->setMargins(test.marginLeft, test.marginRight);
        buffer->modes.wraparound = test.wraparound;
        buffer->modes.insertMode = test.insertMode;
        buffer->setScrollBottom(test.scrollBottom);

        print(*buffer, std::u32string(1, test.character));
        EXPECT_EQ(buffer->x(), test.x) << test.name;
        EXPECT_EQ(buffer->y(), test.y) << test.name;
        EXPECT_EQ(buffer->pendingWrap(), test.pendingAfter) << test.name;
        std::vector<std::string> rows;
        std::vector<WrapCause> wraps;
        // Both contents and wrap causes are read for every row, so any stray write or wrap mark on
        // another row fails the case.
        for (int row = 0; row < 3; ++row) {
            rows.push_back(cellsOf(buffer->screenLine(row)));
            wraps.push_back(buffer->screenLine(row).wrapCause());
        }
        EXPECT_EQ(rows, test.rows) << test.name;
        EXPECT_EQ(wraps, test.wraps) << test.name;
    }
}

TEST(BufferPrint, PrintedCellsCarryTheSemanticCodeAndProtection) {
    auto buffer = makeBuffer(10, 2);
    buffer->semantic.content = SemanticContent::input;
    buffer->modes.characterProtection = true;
    print(*buffer, U"a中");
    PackedCell narrow = buffer->screenLine(0).cell(0);
    // 中 takes columns 1-2, so column 2 is its right half. It must carry the same semantic code and
    // protection as a narrow cell.
    PackedCell right = buffer->screenLine(0).cell(2);
    // This is the code the test expects for SemanticContent::input.
    EXPECT_EQ(narrow.semanticContentCode(), 5);
    EXPECT_TRUE(narrow.isProtected());
    EXPECT_TRUE(CellShape::isWideRightHalf(right));
    EXPECT_TRUE(right.isProtected());
    EXPECT_EQ(right.semanticContentCode(), 5);
}

// The ASCII fast path writes exactly what printing byte by byte writes: over wide characters
// it cuts in half, across wraps, and up to a byte it cannot print (then nothing after it).
TEST(BufferPrint, AsciiRunMatchesPrintingOneCharacterAtATime) {
    // Fixed seeds keep the 600 trials reproducible, and the trial number is printed on failure.
    std::mt19937 random(7);
    for (int trial = 0; trial < 600; ++trial) {
        const int cols = 12 + int(random() % 30);
        auto fast = makeBuffer(cols, 4, 3);
        auto slow = makeBuffer(cols, 4, 3);
        bool margins = random() % 3 == 0;
        int left = int(random() % 4);
        // random() % (cols - 2 - left) is at most cols - 3 - left, so the right margin falls
        // between left + 2 and cols - 1. For example, with cols 12 and left 3 it lies in 5..11.
        int right = left + 2 + int(random() % (cols - 2 - left));
        const int startY = int(random() % 4);
        for (Buffer* b : {fast.get(), slow.get()}) {
            // The layout generator is seeded by the trial, so both buffers get identical wide
            // characters. Each starts where col + 1 < cols, so both halves fit, and they are 2 to
            // 5 columns apart.
            std::mt19937 layout{unsigned(trial)}; // the same wide characters in both
            for (int row = 0; row < 4; ++row) {
                b->setY(row);
                for (int col = int(layout() % 3); col + 1 < cols; col += 2 + int(layout() % 4)) {
                    b->setX(col);
                    b->insertCharacter(PackedCell::makeScalar(U'\u4E16', 5, WidthState::wide));
                }
            }
        }
        for (Buffer* b : {fast.get(), slow.get()}) {
            b->modes.marginMode = margins;
            b->setMargins(left, right);
            b->setY(startY);
        }
        // The start column is drawn over the whole width, so it can lie outside the margins.
        int startX = int(random() % cols);
        fast->setX(startX);
        slow->setX(startX);
        std::string text(size_t(random() % 120), ' ');
        for (char& c : text) {
            c = char(0x20 + random() % 0x5F);
        }
        // In about a third of the non-empty texts, one byte at a random index becomes DEL or a
        // byte from 0x80 to 0xFF. printable is that index, which is where the fast path must stop.
        size_t printable = text.size();
        if (!text.empty() && random() % 3 == 0) {
            printable = random() % text.size();
            text[printable] = random() % 2 ? '\x7F' : char(0x80 + random() % 0x80);
        }
        auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // The fast path returns how many bytes it consumed. The slow path then prints just that
        // prefix, with the same two values (3 and 9) given to makeScalar.
        ASSERT_EQ(fast->insertAsciiRun(bytes, 3, 9), printable);
        for (char c : text.substr(0, printable)) {
            slow->insertCharacter(PackedCell::makeScalar(char32_t(c), 3, WidthState::narrow, 9));
        }
        // Lines are compared across the whole buffer, not only the screen, so scrolling into
        // scrollback must match as well; yBase is checked below.
        ASSERT_EQ(fast->lineCount(), slow->lineCount()) << trial;
        for (int i = 0; i < fast->lineCount(); ++i) {
            const BufferLine& a = fast->lines().peek(i);
            const BufferLine& b = slow->lines().peek(i);
            ASSERT_EQ(a.wrapCause(), b.wrapCause()) << trial << " line " << i;
            ASSERT_TRUE(
                std::equal(a.cells().begin(), a.cells().end(), b.cells().begin(), b.cells().end()))
                << trial << " line " << i << ": " << cellsOf(a) << " vs " << cellsOf(b);
        }
        EXPECT_EQ(fast->x(), slow->x()) << trial;
        EXPECT_EQ(fast->y(), slow->y()) << trial;
        EXPECT_EQ(fast->pendingWrap(), slow->pendingWrap()) << trial;
        EXPECT_EQ(fast->yBase(), slow->yBase()) << trial;
    }
}

TEST(BufferPrint, AsciiRunLeavesWhatItCannotWrite) {
    const uint8_t text[] = {'a', 'b', 0x7F, 'c'};
    auto buffer = makeBuffer(10, 2);
    // The run stops before DEL, writes only "ab", and returns 2.
    EXPECT_EQ(buffer->insertAsciiRun(text, 0, 0), 2u); // DEL is not printable
    EXPECT_EQ(cellsOf(buffer->screenLine(0)), "ab........");

    buffer->modes.insertMode = true;
    // In insert mode the fast path writes nothing and returns 0, leaving every byte to the general
    // path.
    EXPECT_EQ(buffer->insertAsciiRun(text, 0, 0), 0u);
    buffer->modes.insertMode = false;

    buffer->modes.wraparound = false;
    buffer->setX(9);
    buffer->setPendingWrap(true);
    // With wraparound off and a pending wrap on the last column, it also takes nothing.
    EXPECT_EQ(buffer->insertAsciiRun(text, 0, 0), 0u);
    // Without wraparound a run stops at the last column for the general path to finish.
    buffer->setX(7);
    // From column 7, "ab" fills columns 7-8 and leaves the cursor on column 9.
    EXPECT_EQ(buffer->insertAsciiRun(std::span(text, 2), 0, 0), 2u);
    const uint8_t more[] = {'x', 'y', 'z'};
    // Only 'x' fits, on column 9, so the call returns 1 and sets a pending wrap. The row reads
    // "ab" from the first call, blanks, then "abx".
    EXPECT_EQ(buffer->insertAsciiRun(more, 0, 0), 1u);
    EXPECT_EQ(cellsOf(buffer->screenLine(0)), "ab.....abx");
    EXPECT_TRUE(buffer->pendingWrap());
}

} // namespace
} // namespace orvik
