/*
 * Tests of BufferLine: each builds its lines from a fresh arena made by makeArena, often through
 * lineWith, and reads them back as strings with cellsOf, where '.' is a blank cell. The tests
 * cover edits that cut a wide character in half, trimmed length against coloured blanks,
 * conversion to text, recycling a line in place, the render identity across moves, clones and
 * snapshots, and the ordering of semantic marks. The size check at the top guards the per-cell
 * cost of scrollback.
 */
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::cellsOf;
using testing::makeArena;

// Writes `text` from column 0: one cell per narrow character, two per wide one.
BufferLine lineWith(const std::shared_ptr<CellArena>& arena, int cols, std::u32string_view text) {
    BufferLine line(arena, cols);
    int col = 0;
    for (char32_t c : text) {
        // The width comes from UnicodeUtil::scalarWidth, so a character of width 2 takes two
        // cells. Nothing checks `cols`, so the text must fit on the line.
        bool wide = UnicodeUtil::scalarWidth(c) == 2;
        PackedCell cell =
            PackedCell::makeScalar(c, 0, wide ? WidthState::wide : WidthState::narrow);
        line.setCell(col++, cell);
        if (wide) {
            // The right half is derived from the left cell, so the pair always matches. The
            // wide-character check below relies on this.
            line.setCell(col++, CellShape::rightHalfOf(cell));
        }
    }
    return line;
}

TEST(BufferLine, StaysSmall) {
    // The scrollback's cost per cell is this plus 8 bytes a cell: a new field belongs in the
    // line's extras unless it is worth about a byte a cell on 80-column lines.
    EXPECT_LE(sizeof(BufferLine), 80u);
}

TEST(BufferLine, EditsRepairWideCharactersTheyCut) {
    auto arena = makeArena();
    const PackedCell x = PackedCell::makeScalar(U'x', 0);
    struct Case {
        const char* name;
        void (*edit)(BufferLine&, PackedCell);
        const char* expected;
    };
    // "ab中cd" over 8 columns: the wide character sits in columns 2-3.
    const Case cases[] = {
        {"fill over the left half", [](BufferLine& l, PackedCell c) { l.fill(c, 2, 1); },
         "abx.cd.."},
        {"fill over the right half", [](BufferLine& l, PackedCell c) { l.fill(c, 3, 1); },
         "ab.xcd.."},
        {"fill over both halves", [](BufferLine& l, PackedCell c) { l.fill(c, 2, 2); }, "abxxcd.."},
        {"insert at the right half", [](BufferLine& l, PackedCell c) { l.insertCells(3, 1, 7, c); },
         "ab.x.cd."},
        {"insert pushes the left half onto the margin",
         [](BufferLine& l, PackedCell c) { l.insertCells(0, 2, 4, c); }, "xxab.d.."},
        {"insert before it keeps it whole",
         [](BufferLine& l, PackedCell c) { l.insertCells(1, 1, 7, c); }, "axb中cd."},
        {"delete the left half", [](BufferLine& l, PackedCell c) { l.deleteCells(2, 1, 7, c); },
         "ab.cd..x"},
        {"delete up to the left half",
         [](BufferLine& l, PackedCell c) { l.deleteCells(1, 2, 7, c); }, "a.cd..xx"},
        {"delete the whole character",
         [](BufferLine& l, PackedCell c) { l.deleteCells(2, 2, 7, c); }, "abcd..xx"},
        {"delete with a margin cutting it",
         [](BufferLine& l, PackedCell c) { l.deleteCells(0, 1, 2, c); }, "b.x.cd.."},
        {"cut by a narrower line", [](BufferLine& l, PackedCell c) { l.resize(3, c); }, "ab."},
    };
    // Every case starts from a fresh "ab中cd" line, so edits never pile up. The third argument of
    // insertCells and deleteCells acts as an inclusive right margin. For example, deleteCells(0,
    // 1, 2) shifts b and the left half of 中 into columns 0-1 and fills column 2 with x. Both
    // halves are then orphaned and blanked, which gives "b.x.cd..".
    for (const Case& test : cases) {
        BufferLine line = lineWith(arena, 8, U"ab中cd");
        test.edit(line, x);
        EXPECT_EQ(cellsOf(line), test.expected) << test.name;
        // Pairing invariant: a left half must be followed at once by a right half, and a right
        // half must follow a left half. A left half in the last column fails because there is no
        // next cell.
        for (int col = 0; col < line.count(); ++col) {
            bool left = CellShape::isWideLeftHalf(line.cell(col));
            bool rightNext =
                col + 1 < line.count() && CellShape::isWideRightHalf(line.cell(col + 1));
            EXPECT_EQ(left, rightNext) << test.name << " column " << col;
        }
    }
}

TEST(BufferLine, ContentAndTrimmedLength) {
    auto arena = makeArena();
    Attribute blueBackground;
    blueBackground.bg = Attribute::Color::ansi256(4);
    // A cell with no character and only a background colour. It counts as content for hasContent
    // but adds nothing to the trimmed length.
    PackedCell blue = *arena->pack(blueBackground, U'\0', WidthState::narrow);

    BufferLine line = lineWith(arena, 10, U"a中");
    EXPECT_EQ(line.getTrimmedLength(), 3); // the wide character counts two columns
    line.setCell(6, blue);
    EXPECT_EQ(line.getTrimmedLength(), 3); // colour alone is not a character
    EXPECT_TRUE(line.hasContent(6));
    EXPECT_FALSE(line.hasContent(5));

    // Every cell of this line is the coloured blank, so the line has content but its trimmed
    // length is 0.
    BufferLine colored(arena, 10, blue);
    EXPECT_TRUE(colored.hasAnyContent());
    EXPECT_EQ(colored.getTrimmedLength(), 0);
    EXPECT_FALSE(BufferLine(arena, 10).hasAnyContent());

    // A line filled with a character (DECALN) is all content without a used span.
    BufferLine full(arena, 10);
    full.fill(PackedCell::makeScalar(U'E', 0));
    EXPECT_EQ(full.getTrimmedLength(), 10);
    EXPECT_EQ(full.translateToString(true), "EEEEEEEEEE");
}

TEST(BufferLine, TranslatesToText) {
    auto arena = makeArena();
    BufferLine line = lineWith(arena, 8, U"a中b");
    line.setCell(
        5, *arena->pack(Attribute::empty, std::u32string_view(U"e\u0301"), WidthState::narrow));
    // Untrimmed, each blank becomes a space: a, 中 (2 columns), b, blank, e plus a combining
    // accent, then 2 blanks, for 8 columns in all. The combining sequence stays together in one
    // cell.
    EXPECT_EQ(line.translateToString(), "a中b e\u0301  ");
    EXPECT_EQ(line.translateToString(true), "a中b e\u0301");
    EXPECT_EQ(line.translateToString(false, 0, 3, false), "a中 ");
    // Starting at column 2, the right half of 中, gives no text for that cell, so only "b" from
    // column 3 remains.
    EXPECT_EQ(line.translateToString(false, 2, 4), "b");
}

TEST(BufferLine, RecyclingClearsForNewContentInPlace) {
    auto arena = makeArena();
    BufferLine line = lineWith(arena, 6, U"hello");
    line.setWrapCause(WrapCause::screenEdge);
    line.setRenderMode(RenderLineMode::doubleWidth);
    line.setSemanticMark(SemanticPromptKind::initial, 0, 7);
    line.setSemanticHardContinuationGroup(7);
    // These are captured before recycling to show which values survive it.
    const uint64_t identity = line.renderIdentity();
    const uint32_t generation = line.generation();
    const PackedCell* cells = line.cells().data();

    Attribute red;
    red.bg = Attribute::Color::ansi256(1);
    PackedCell clear = *arena->pack(red, U'\0', WidthState::narrow);
    EXPECT_FALSE(line.recycle(clear, WrapCause::soft, BidiPresentationState()));

    // The identity stays the same and the cell storage is the same pointer, so the line is reused
    // without allocating. The generation changes and the recycle count starts at 1.
    EXPECT_EQ(line.renderIdentity(), identity);
    EXPECT_NE(line.generation(), generation);
    EXPECT_EQ(line.recycleGeneration(), 1u);
    EXPECT_EQ(line.cells().data(), cells);
    for (PackedCell cell : line.cells()) {
        EXPECT_EQ(cell, clear);
    }
    // Recycling resets the wrap cause to the one given, the render mode to single, and the
    // semantic state to empty.
    EXPECT_EQ(line.wrapCause(), WrapCause::soft);
    EXPECT_EQ(line.renderMode(), RenderLineMode::single);
    EXPECT_TRUE(line.semanticMarks().empty());
    EXPECT_FALSE(line.semanticHardContinuationGroup());

    // Recycling again with the same cell only rewrites what was written since.
    line.setCell(2, PackedCell::makeScalar(U'z', 0));
    line.recycle(clear, WrapCause::none, BidiPresentationState());
    EXPECT_EQ(line.cell(2), clear);
}

TEST(BufferLine, IdentityIsASerialThatMovesWithTheLine) {
    auto arena = makeArena();
    BufferLine a(arena, 4);
    BufferLine b(arena, 4);
    // Identities are nonzero serials that grow with each line constructed. A move carries the
    // identity along; a clone gets a new one.
    EXPECT_NE(a.renderIdentity(), 0u);
    EXPECT_GT(b.renderIdentity(), a.renderIdentity());
    const uint64_t identity = a.renderIdentity();
    BufferLine moved = std::move(a);
    EXPECT_EQ(moved.renderIdentity(), identity);
    // After the move, `a` is left as an unmaterialized slot.
    EXPECT_FALSE(a.isMaterialized()); // NOLINT(bugprone-use-after-move): moved-from is a blank slot
    BufferLine copy = moved.clone();
    EXPECT_NE(copy.renderIdentity(), identity);
}

TEST(BufferLine, SnapshotCopiesIntoAnotherArenaKeepTheirIdentity) {
    auto arena = makeArena();
    Attribute bold;
    bold.style = CharacterStyle::bold;
    BufferLine line(arena, 4);
    line.setCharData(0, CharData(bold, U'x'));
    line.setCell(
        1, *arena->pack(bold, std::u32string_view(U"\U0001F44D\U0001F3FD"), WidthState::wide));
    line.setWrapCause(WrapCause::screenEdge);

    auto snapshotArena = makeArena();
    snapshotArena->intern(testing::foreground(9)); // ids differ from `arena`
    BufferLine snapshot;
    // The copy keeps the identity and generation of the source but is bound to the other arena.
    // Packed ids differ between the two arenas, so cells are compared through charData rather than
    // as raw values.
    snapshot.copyForSnapshot(line, snapshotArena);
    EXPECT_EQ(snapshot.renderIdentity(), line.renderIdentity());
    EXPECT_EQ(snapshot.generation(), line.generation());
    EXPECT_EQ(snapshot.arena(), snapshotArena);
    EXPECT_EQ(snapshot.wrapCause(), WrapCause::screenEdge);
    for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(snapshot.charData(col), line.charData(col)) << col;
    }
}

TEST(BufferLine, SemanticMarksStayOnePerKindSortedByColumn) {
    auto arena = makeArena();
    BufferLine line(arena, 10);
    // A second `right` mark replaces the first rather than adding one, and marks are kept sorted
    // by column whatever order they are set in.
    line.setSemanticMark(SemanticPromptKind::right, 8, 1);
    line.setSemanticMark(SemanticPromptKind::initial, 0, 1);
    line.setSemanticMark(SemanticPromptKind::right, 6, 2);
    ASSERT_EQ(line.semanticMarks().size(), 2u);
    EXPECT_EQ(line.semanticMarks()[0], (SemanticMark{SemanticPromptKind::initial, 0, 1}));
    EXPECT_EQ(line.semanticMarks()[1], (SemanticMark{SemanticPromptKind::right, 6, 2}));
    // Shrinking to 4 columns clamps the mark at column 6 to column 3, the last column.
    line.resize(4, PackedCell());
    EXPECT_EQ(line.semanticMarks()[1].column, 3);
}

} // namespace
} // namespace orvik
