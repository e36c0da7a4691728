/*
 * Checks that RectangleChecksum adds the code points of each cell's text and ignores attributes.
 * Empty, coloured-blank and unknown-cluster cells each count as a space, 0x20. The sum is a
 * wrapping 32-bit value, formatted as uppercase hex padded to at least four digits.
 */
#include "orvik/protocols/RectangleChecksum.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

// A cluster adds each of its scalars, so e plus U+0301 adds 0x65 + 0x301 = 0x366. A wide cell adds
// its scalar once.
TEST(RectangleChecksum, SumsTheTextOfEachCell) {
    CellArena arena(16, 16);
    Attribute bold;
    bold.style = CharacterStyle::bold;
    struct Case {
        const char* what;
        PackedCell cell;
        uint32_t adds;
    };
    const Case cases[] = {
        {"letter", *arena.pack(Attribute(), U'A', WidthState::narrow), 0x41},
        {"attributes do not count", *arena.pack(bold, U'A', WidthState::narrow), 0x41},
        {"wide", *arena.pack(Attribute(), U'\u4E2D', WidthState::wide), 0x4E2D},
        {"cluster", *arena.pack(Attribute(), U"e\u0301", WidthState::narrow), 0x65 + 0x301},
        {"empty", PackedCell(), 0x20},
        {"coloured blank", PackedCell::makePaletteBlank(4), 0x20},
        {"true-colour blank", PackedCell::makeTrueColorBlank(1, 2, 3), 0x20},
        {"unknown cluster", PackedCell::makeGrapheme(9999, 0, WidthState::narrow), 0x20},
    };
    for (const auto& c : cases) {
        RectangleChecksum sum;
        sum.add(c.cell, arena);
        EXPECT_EQ(sum.value(), c.adds) << c.what;
    }
}

TEST(RectangleChecksum, TextIsPaddedUppercaseHexAndTheSumWraps) {
    EXPECT_EQ(RectangleChecksum::format(0), "0000");
    EXPECT_EQ(RectangleChecksum::format(0xAB), "00AB");
    EXPECT_EQ(RectangleChecksum::format(0x1ABCD), "1ABCD"); // longer values are not cut
    EXPECT_EQ(RectangleChecksum::format(0xFFFFFFFF), "FFFFFFFF");

    CellArena arena(4, 4);
    RectangleChecksum sum;
    // 0x10FFFF is the highest code point, so it is the most a single-scalar cell can add.
    const PackedCell top = PackedCell::makeScalar(0x10FFFF, 0);
    for (int i = 0; i < 5000; ++i) { // 5000 * 0x10FFFF passes 2^32
        sum.add(top, arena);
    }
    // The expected value wraps the same way: 5,570,555,000 minus 2^32 is 1,275,587,704.
    EXPECT_EQ(sum.value(), uint32_t(5000ull * 0x10FFFF));
}

} // namespace
} // namespace orvik
