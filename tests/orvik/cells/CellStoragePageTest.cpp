/*
 * Checks that a CellStoragePage holds PackedCell words tied to one shared CellArena, so moving
 * cells between pages on different arenas must re-encode attribute and cluster ids rather than
 * copy raw words. copyFrom takes a source start, a destination start and a count. It clips the
 * count to both pages and gives move semantics when source and destination overlap in one page.
 * fill and resize cover the other range edits, and adoptArena moves a page onto a new arena
 * without changing what its cells unpack to.
 */
#include "orvik/cells/CellStoragePage.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// Renders each cell through the page's own arena, so pages are compared by visible text rather
// than by raw ids.
std::vector<std::string> texts(const CellStoragePage& page) {
    std::vector<std::string> out;
    for (PackedCell cell : page.cells()) {
        out.push_back(page.arenaRef().text(cell));
    }
    return out;
}

TEST(CellStoragePage, CopiesBetweenArenasReencodeIds) {
    auto a = std::make_shared<CellArena>(16, 16);
    auto b = std::make_shared<CellArena>(16, 16);
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    Attribute green;
    green.fg = Attribute::Color::ansi256(2);
    // Give b a different id for "green" than a will have, so a verbatim copy would be wrong.
    ASSERT_EQ(b->intern(green), 1);

    CellStoragePage source(a, 4);
    source[0] = *a->pack(red, U'r', WidthState::narrow);
    source[1] = *a->pack(green, std::u32string_view(U"g\u0301"), WidthState::narrow);
    Attribute blue;
    blue.bg = Attribute::Color::ansi256(3);
    source[2] = *a->pack(blue, U'\0', WidthState::narrow);

    CellStoragePage target(b, 6);
    target.copyFrom(source, 0, 1, 100); // clipped to the 4 source cells
    // Source cells 0..3 land at target 1..4; source cell 3 was never assigned and is copied as the
    // default word.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b->unpack(target[i + 1]), a->unpack(source[i])) << i;
    }
    // Cells outside the copied range keep their default value on both sides.
    EXPECT_EQ(target[0], PackedCell());
    EXPECT_EQ(target[5], PackedCell());
}

TEST(CellStoragePage, OverlappingCopiesWithinAPage) {
    auto arena = std::make_shared<CellArena>(16, 16);
    CellStoragePage page(arena, 6);
    for (size_t i = 0; i < 6; ++i) {
        page[i] = PackedCell::makeScalar(U'a' + char32_t(i), 0);
    }
    page.copyFrom(page, 0, 2, 4); // shift right
    // From a..f, copying a,b,c,d to index 2 yields a,b,a,b,c,d only if every source cell is read
    // before the overlapping destination overwrites it.
    EXPECT_EQ(texts(page), (std::vector<std::string>{"a", "b", "a", "b", "c", "d"}));
    page.copyFrom(page, 2, 0, 4); // shift left
    // Copying indices 2..5 (a,b,c,d) back to index 0 yields a,b,c,d,c,d.
    EXPECT_EQ(texts(page), (std::vector<std::string>{"a", "b", "c", "d", "c", "d"}));
    page.copyFrom(page, 9, 0, 4); // out of range: nothing
    // The fill starts at index 4 and is clipped to the page's six cells, so only indices 4 and 5
    // change.
    page.fill(PackedCell::makeScalar(U'z', 0), 4, 100);
    EXPECT_EQ(texts(page), (std::vector<std::string>{"a", "b", "c", "d", "z", "z"}));
    page.resize(8, PackedCell::makeScalar(U'_', 0));
    // Shrinking to 7 drops one of the two '_' cells added by the grow, and the fill value passed
    // here has no effect.
    page.resize(7, PackedCell());
    EXPECT_EQ(texts(page), (std::vector<std::string>{"a", "b", "c", "d", "z", "z", "_"}));
}

TEST(CellStoragePage, AdoptingAnArenaKeepsTheContent) {
    auto old = std::make_shared<CellArena>(16, 16);
    Attribute bold;
    bold.style = CharacterStyle::bold;
    CellStoragePage page(old, 2);
    page[0] = *old->pack(bold, std::u32string_view(U"\U0001F44D\U0001F3FD"), WidthState::wide);
    page[1] = PackedCell::makeScalar(0, 0, WidthState::zeroWidth);
    std::vector<CharData> before = {old->unpack(page[0]), old->unpack(page[1])};

    auto fresh = old->makeEmptyCopy();
    // Every cell must unpack the same through the new arena, so adoption has to carry the
    // attribute and cluster entries across.
    page.adoptArena(fresh);
    EXPECT_EQ(page.arena(), fresh);
    EXPECT_EQ(fresh->unpack(page[0]), before[0]);
    EXPECT_EQ(fresh->unpack(page[1]), before[1]);
}

} // namespace
} // namespace orvik
