/*
 * Tests how CellArena packs a cell's attribute, character, width, payload, semantic code and
 * protection flag into one 64-bit PackedCell and unpacks it again. Attributes and grapheme
 * clusters are interned in the arena and referred to by id. A blank whose attribute is only a
 * palette or true-colour background is stored inline with no arena entry. pack returns an empty
 * result for inputs the word cannot hold, and unpack falls back to defaults for ids the arena
 * never issued. The raw layout is checked directly because cells are compared by rawValue.
 */
#include "orvik/cells/PackedCell.h"
#include "orvik/cells/CellArena.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

Attribute boldRed() {
    Attribute a;
    a.style = CharacterStyle::bold;
    a.fg = Attribute::Color::ansi256(1);
    return a;
}

// An attribute with only its background set. With no character and a palette or true-colour
// background, it packs as a compact blank.
Attribute withBackground(Attribute::Color bg) {
    Attribute a;
    a.bg = bg;
    return a;
}

// One row of the round-trip table: the inputs to pack and the cell kind the packed word must
// report.
struct RoundTripCase {
    const char* name;
    Attribute attribute;
    std::u32string character;
    WidthState width;
    uint16_t payload;
    uint8_t semantic;
    bool isProtected;
    CellKind kind;
};

// Each field at its limits, so a field that overlaps or truncates its neighbour shows up.
const RoundTripCase kRoundTrips[] = {
    {"empty cell", Attribute::empty, U"", WidthState::narrow, 0, 0, false, CellKind::scalar},
    {"ascii", Attribute::empty, U"A", WidthState::narrow, 0, 0, false, CellKind::scalar},
    {"max scalar, all flags", boldRed(), U"\U0010FFFF", WidthState::zeroWidth, 0xFFFF, 6, true,
     CellKind::scalar},
    {"below surrogates", boldRed(), U"\uD7FF", WidthState::wide, 1, 1, false, CellKind::scalar},
    {"above surrogates", boldRed(), U"\uE000", WidthState::narrow, 0x8000, 5, true,
     CellKind::scalar},
    {"wide cjk", Attribute::empty, U"\u4E2D", WidthState::wide, 0, 0, false, CellKind::scalar},
    {"cluster", boldRed(), U"e\u0301", WidthState::narrow, 0xFFFF, 6, true, CellKind::grapheme},
    {"emoji zwj cluster", Attribute::empty, U"\U0001F469\u200D\U0001F4BB", WidthState::wide, 7, 0,
     false, CellKind::grapheme},
    {"palette blank", withBackground(Attribute::Color::ansi256(255)), U"", WidthState::narrow,
     0xFFFF, 6, true, CellKind::paletteBlank},
    {"palette blank 0", withBackground(Attribute::Color::ansi256(0)), U"", WidthState::narrow, 0, 0,
     false, CellKind::paletteBlank},
    {"true colour blank", withBackground(Attribute::Color::trueColor(0x12, 0x34, 0x56)), U"",
     WidthState::narrow, 3, 2, false, CellKind::trueColorBlank},
    {"white true colour blank", withBackground(Attribute::Color::trueColor(255, 255, 255)), U"",
     WidthState::zeroWidth, 0xFFFF, 6, true, CellKind::trueColorBlank},
    {"inverted default background is not compact",
     withBackground(Attribute::Color::defaultInvertedColor()), U"", WidthState::narrow, 0, 0, false,
     CellKind::scalar},
};

TEST(PackedCell, PackUnpackRoundTripKeepsEveryField) {
    CellArena arena(65535, 65535);
    for (const auto& c : kRoundTrips) {
        // Empty character strings go in as empty views; the checks below expect them to unpack as
        // code 0 with a single space as the character.
        auto cell = arena.pack(c.attribute, std::u32string_view(c.character), c.width, c.payload,
                               c.semantic, c.isProtected);
        ASSERT_TRUE(cell) << c.name;
        EXPECT_EQ(cell->kind(), c.kind) << c.name;
        EXPECT_TRUE(cell->hasValidEncoding()) << c.name;

        CharData data = arena.unpack(*cell);
        EXPECT_EQ(data.attribute, c.attribute) << c.name;
        EXPECT_EQ(data.getCharacter(), c.character.empty() ? U" " : c.character) << c.name;
        EXPECT_EQ(data.code, c.character.empty() ? 0 : int32_t(c.character[0])) << c.name;
        // Only a multi-scalar string comes back as a cluster.
        EXPECT_EQ(data.isSimpleRune(), c.character.size() <= 1) << c.name;
        // The width state code is the enum's numeric value, while width is 2, 1 or 0 for wide,
        // narrow and zero width.
        EXPECT_EQ(data.widthStateCode, uint8_t(c.width)) << c.name;
        EXPECT_EQ(data.width, c.width == WidthState::wide     ? 2
                              : c.width == WidthState::narrow ? 1
                                                              : 0)
            << c.name;
        EXPECT_EQ(data.payload.code, c.payload) << c.name;
        EXPECT_EQ(data.semanticContentCode, c.semantic) << c.name;
        EXPECT_EQ(data.isProtected, c.isProtected) << c.name;

        // Packing the unpacked form gives the same word: the print path and line copies rely
        // on cells comparing equal by their raw value.
        auto repacked = arena.pack(data);
        ASSERT_TRUE(repacked) << c.name;
        EXPECT_EQ(repacked->rawValue, cell->rawValue) << c.name;
    }
}

TEST(PackedCell, RefusesWhatItCannotRepresent) {
    CellArena arena(65535, 65535);
    // Surrogates and values past U+10FFFF cannot be stored as scalars, and semantic code 7 is
    // refused for both scalars and clusters, while 6 round-trips above.
    EXPECT_FALSE(arena.pack(Attribute::empty, U'\xD800', WidthState::narrow));
    EXPECT_FALSE(arena.pack(Attribute::empty, U'\xDFFF', WidthState::narrow));
    EXPECT_FALSE(arena.pack(Attribute::empty, char32_t(0x110000), WidthState::narrow));
    EXPECT_FALSE(arena.pack(Attribute::empty, U'A', WidthState::narrow, 0, 7));
    EXPECT_FALSE(
        arena.pack(Attribute::empty, std::u32string_view(U"e\u0301"), WidthState::narrow, 0, 7));
    CharData negative;
    negative.code = -1;
    // A negative code in CharData is rejected rather than reinterpreted as a large scalar.
    EXPECT_FALSE(arena.pack(negative));
}

TEST(PackedCell, CompactBlankOnlyForAnEmptyAttributeWithABackground) {
    CellArena arena(65535, 65535);
    auto blank =
        arena.pack(withBackground(Attribute::Color::ansi256(4)), U'\0', WidthState::narrow);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->kind(), CellKind::paletteBlank);
    EXPECT_EQ(blank->paletteIndex(), 4);
    EXPECT_EQ(blank->attributeID(), 0);
    // The low two bits hold kind tag 2 and the palette index starts at bit 2, so index 4 gives 2 |
    // 16 = 18.
    EXPECT_EQ(blank->rawValue, 2u | (4u << 2)); // the stored layout is shared with snapshots
    EXPECT_EQ(arena.attributeCount(), 1u);      // needed no attribute entry

    // Any style beyond the background forces a full scalar cell with its own attribute id.
    Attribute bold = withBackground(Attribute::Color::ansi256(4));
    bold.style = CharacterStyle::bold;
    auto styled = arena.pack(bold, U'\0', WidthState::narrow);
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->kind(), CellKind::scalar);
    EXPECT_NE(styled->attributeID(), 0);

    // A character always needs the attribute entry.
    auto letter =
        arena.pack(withBackground(Attribute::Color::ansi256(4)), U'x', WidthState::narrow);
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->kind(), CellKind::scalar);
    EXPECT_NE(letter->attributeID(), 0);

    auto rgb = arena.pack(withBackground(Attribute::Color::trueColor(0x11, 0x22, 0x33)), U'\0',
                          WidthState::narrow);
    ASSERT_TRUE(rgb);
    // The colour 0x11, 0x22, 0x33 is stored as 0x332211 above kind tag 3.
    EXPECT_EQ(rgb->rawValue, 3u | (uint64_t(0x332211) << 2)); // red in the low byte
}

TEST(PackedCell, ValidityOfRawWords) {
    struct Case {
        uint64_t raw;
        bool valid;
    };
    // Raw words, some of which pack would never produce, test the validity rule alone. Scalars are
    // valid up to 0x10FFFF outside the surrogates, cluster id 0 is invalid, and in the top three
    // bits 6 is accepted and 7 is not.
    const Case cases[] = {
        {0, true},
        {PackedCell::makeScalar(0x10FFFF, 0).rawValue, true},
        {PackedCell::makeScalar(0x110000, 0).rawValue, false},
        {PackedCell::makeScalar(0xD800, 0).rawValue, false},
        {PackedCell::makeScalar(0xDFFF, 0).rawValue, false},
        {PackedCell::makeGrapheme(0, 0, WidthState::narrow).rawValue, false},
        {PackedCell::makeGrapheme(0xFFFFFF, 0, WidthState::narrow).rawValue, true},
        {uint64_t(2) | (uint64_t(0x100) << 2), false}, // palette index needs 9 bits
        {uint64_t(3) | (uint64_t(0xFFFFFF) << 2), true},
        {uint64_t(6) << 61, true},
        {uint64_t(7) << 61, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackedCell(c.raw).hasValidEncoding(), c.valid) << std::hex << c.raw;
    }
}

TEST(PackedCell, UnpackNeverTrustsIdsTheArenaDidNotIssue) {
    CellArena arena(65535, 65535);
    // Attribute id 999 was never issued by this fresh arena, so the attribute falls back to
    // Attribute::empty.
    CharData bogusAttribute = arena.unpack(PackedCell::makeScalar(U'a', 999));
    EXPECT_EQ(bogusAttribute.attribute, Attribute::empty);
    // Cluster id 42 is unknown, so the cell reads as a single U+FFFD replacement rune.
    CharData bogusCluster = arena.unpack(PackedCell::makeGrapheme(42, 0, WidthState::narrow));
    EXPECT_EQ(bogusCluster.code, 0xFFFD);
    EXPECT_TRUE(bogusCluster.isSimpleRune());
    // Width state 3 is unused; it reads as zero width.
    CharData oddWidth = arena.unpack(PackedCell(PackedCell::makeScalar(U'a', 0).rawValue |
                                                (uint64_t(3) << PackedCell::kWidthShift)));
    // The stored value 3 is normalised to state code 2 on unpack.
    EXPECT_EQ(oddWidth.width, 0);
    EXPECT_EQ(oddWidth.widthStateCode, 2);
}

} // namespace
} // namespace orvik
