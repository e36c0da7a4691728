/*
 * Tests colour parsing, formatting and the palette builders of Color, whose components are 16-bit.
 * Text in '#' or 'rgb:' form is widened to 16 bits per component, and formatAsXcolor writes four
 * hex digits each so its output parses back unchanged. makeAnsi256Palette fills 256 entries. The
 * first 16 come from the installed colours, with missing ones taken from defaults. A 6×6×6 cube
 * starts at index 16 and a 24-step grey ramp at index 232, computed either with fixed xterm levels
 * or by running between the theme colours through Lab space.
 */
#include "orvik/cells/Color.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvik {
namespace {

// One parse input and the colour it must yield, or nullopt where parsing must fail.
struct ParseCase {
    const char* text;
    std::optional<Color> expected;
};

// Two digits repeat the byte, so '80' becomes 0x8080, and four digits are taken as they are.
// Rejected inputs include wrong digit counts, empty, missing or extra components, stray
// characters, trailing spaces and unknown prefixes.
const ParseCase kParseCases[] = {
    // One digit repeats four times, so the largest value is white, not 0xf0f0.
    {"#fff", Color(0xFFFF, 0xFFFF, 0xFFFF)},
    {"#000", Color(0, 0, 0)},
    {"#1a8", Color(0x1111, 0xAAAA, 0x8888)},
    {"#FfA", Color(0xFFFF, 0xFFFF, 0xAAAA)},
    {"#ff8000", Color(0xFFFF, 0x8080, 0)},
    // Three digits: the top digit fills the low nibble.
    {"#fff800123", Color(0xFFFF, 0x8008, 0x1231)},
    {"#123456789abc", Color(0x1234, 0x5678, 0x9ABC)},
    {"rgb:ff/80/0", Color(0xFFFF, 0x8080, 0)},
    {"rgb:f/8/0", Color(0xFFFF, 0x8888, 0)},
    {"rgb:fff/800/001", Color(0xFFFF, 0x8008, 0x0010)},
    {"rgb:ffff/0/1234", Color(0xFFFF, 0, 0x1234)},
    {"rgb:FF/aB/00", Color(0xFFFF, 0xABAB, 0)},
    {"", std::nullopt},
    {"#", std::nullopt},
    {"#ff", std::nullopt},
    {"#fffff", std::nullopt},
    {"#fffffffffffff", std::nullopt},
    {"#ggg", std::nullopt},
    {"#ff 800", std::nullopt},
    {"rgb:", std::nullopt},
    {"rgb:ff/80", std::nullopt},
    {"rgb:ff/80/00/00", std::nullopt},
    {"rgb:ff//00", std::nullopt},
    {"rgb:fffff/0/0", std::nullopt},
    {"rgb:ff/80/0x", std::nullopt},
    {"rgb:ff/80/0 ", std::nullopt},
    {"red", std::nullopt},
    {"rgbi:1/1/1", std::nullopt},
};

// Both entry points are held to the same table, so parse and parseColor must agree on every
// accepted and rejected input.
TEST(Color, ParseColor) {
    for (const auto& c : kParseCases) {
        EXPECT_EQ(Color::parseColor(c.text), c.expected) << c.text;
        EXPECT_EQ(Color::parse(c.text), c.expected) << c.text;
    }
}

TEST(Color, XcolorFormatRoundTrips) {
    // Each component is written as four lowercase hex digits, zero-padded, so 0x8080 and 0 become
    // '8080' and '0000'.
    EXPECT_EQ(Color(0xFFFF, 0x8080, 0).formatAsXcolor(), "rgb:ffff/8080/0000");
    EXPECT_EQ(Color(0x0001, 0xABCD, 0x0FF0).formatted(), "rgb:0001/abcd/0ff0");
    // Four-digit components are parsed without widening, so formatting and re-parsing returns the
    // exact 16-bit values.
    for (const Color& c : {Color(0, 0, 0), Color(0x1234, 0x5678, 0x9ABC), Color(1, 2, 3)}) {
        EXPECT_EQ(Color::parseColor(c.formatAsXcolor()), c);
    }
}

TEST(Color, EightBitComponentsAreClampedAndWidened) {
    // Each 8-bit value v is widened to v*257, so 128*257 = 0x8080. Out-of-range inputs are clamped
    // first, so 300 gives 0xFFFF and -5 gives 0.
    EXPECT_EQ(Color::fromEightBit(255, 128, 0), Color(0xFFFF, 0x8080, 0));
    EXPECT_EQ(Color::fromEightBit(300, -5, 1), Color(0xFFFF, 0, 0x0101));
}

TEST(Color, Presets) {
    EXPECT_EQ(Color::terminalAppColors()[1], Color::fromEightBit(194, 54, 33));
    EXPECT_EQ(Color::terminalAppColors()[15], Color::fromEightBit(233, 235, 235));
    EXPECT_EQ(Color::xtermColors()[4], Color::fromEightBit(0, 0, 0xee));
    EXPECT_EQ(Color::xtermColors()[12], Color::fromEightBit(0x5c, 0x5c, 0xff));
    EXPECT_EQ(Color::vgaColors()[3], Color::fromEightBit(170, 85, 0));
    EXPECT_EQ(Color::vgaColors()[9], Color::fromEightBit(255, 85, 85));
    EXPECT_EQ(Color::defaultInstalledColors()[12], Color(0x0707, 0, 0xFEFE));
    EXPECT_EQ(Color::paleColors()[15], Color::fromEightBit(0xee, 0xee, 0xec));
    EXPECT_EQ(Color::defaultForeground, Color(0x8A3D, 0x8A3D, 0x8A3D));
}

TEST(ColorPalette, XtermCubeAndGreys) {
    auto palette = Color::makeAnsi256Palette(Color::xtermColors(), Ansi256PaletteStrategy::xterm,
                                             Color::defaultForeground, Color::defaultBackground);
    struct Case {
        size_t index;
        uint32_t rgb;
    };
    // Cube index 16 + 36r + 6g + b, so 17 is b=1 at level 0x5f and 196 is r=5 at 0xff0000. Grey
    // index 232 + n has level 8 + 10n, so 244 gives 0x80 and 255 gives 0xee.
    const Case cases[] = {
        {16, 0x000000},  {17, 0x00005f},  {21, 0x0000ff},  {22, 0x005f00},  {52, 0x5f0000},
        {196, 0xff0000}, {231, 0xffffff}, {232, 0x080808}, {244, 0x808080}, {255, 0xeeeeee},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(palette[c.index], Color::fromEightBit(int(c.rgb >> 16), int((c.rgb >> 8) & 0xff),
                                                        int(c.rgb & 0xff)))
            << c.index;
    }
    // With the xterm strategy, the first 16 entries are the installed colours unchanged.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(palette[i], Color::xtermColors()[i]) << i;
    }
}

// Divides each 16-bit component by 257 to return to the 8-bit scale, then sums the absolute
// differences, so 0 means equal at 8-bit precision.
int eightBitDistance(const Color& a, const Color& b) {
    return std::abs(a.red / 257 - b.red / 257) + std::abs(a.green / 257 - b.green / 257) +
           std::abs(a.blue / 257 - b.blue / 257);
}

// Sum of the three 8-bit components, from 0 for black to 765 for white, used only to order colours
// by brightness.
int lightness(const Color& c) {
    return c.red / 257 + c.green / 257 + c.blue / 257;
}

TEST(ColorPalette, LabCubeRunsFromBackgroundToForeground) {
    const auto& installed = Color::xtermColors();
    Color dark = Color::fromEightBit(0x10, 0x10, 0x18);
    Color light = Color::fromEightBit(0xf0, 0xf0, 0xe8);

    // Dark theme: both Lab strategies agree. The cube's corners are the theme colours and the
    // installed primaries, exactly (they survive the trip through Lab).
    for (auto strategy :
         {Ansi256PaletteStrategy::base16Lab, Ansi256PaletteStrategy::base16LabHarmonious}) {
        // Here light is passed as the foreground and dark as the background.
        auto p = Color::makeAnsi256Palette(installed, strategy, light, dark);
        EXPECT_EQ(p[16], dark);
        EXPECT_EQ(p[231], light);
        // Index 196 is r=5 in the cube, 46 is g=5, 21 is b=5 and 226 is r=g=5, and each must equal
        // an installed base colour.
        EXPECT_EQ(p[16 + 36 * 5], installed[1]); // red corner
        EXPECT_EQ(p[16 + 6 * 5], installed[2]);  // green corner
        EXPECT_EQ(p[16 + 5], installed[4]);      // blue corner
        EXPECT_EQ(p[16 + 36 * 5 + 6 * 5], installed[3]);
        // The grey ramp must get strictly lighter from 232 to 255, and its first step must sit
        // closer to the dark background than its last.
        for (size_t i = 233; i < 256; ++i) {
            EXPECT_GT(lightness(p[i]), lightness(p[i - 1])) << i;
        }
        EXPECT_LT(eightBitDistance(p[232], dark), eightBitDistance(p[255], dark));
    }

    // Light theme (dark foreground on a light background).
    auto lab = Color::makeAnsi256Palette(installed, Ansi256PaletteStrategy::base16Lab, dark, light);
    EXPECT_EQ(lab[16], dark); // swapped: the cube still starts dark
    EXPECT_EQ(lab[231], light);
    // With a light background, base16Lab still runs the greys from dark to light.
    EXPECT_LT(lightness(lab[232]), lightness(lab[255]));
    auto harmonious = Color::makeAnsi256Palette(
        installed, Ansi256PaletteStrategy::base16LabHarmonious, dark, light);
    EXPECT_EQ(harmonious[16], light); // not swapped: the cube starts at the background
    EXPECT_EQ(harmonious[231], dark);
    // The harmonious ramp runs from the light background toward the dark foreground, so the greys
    // darken along it.
    EXPECT_GT(lightness(harmonious[232]), lightness(harmonious[255]));
}

TEST(ColorPalette, LabFallsBackToXtermWithFewInstalledColours) {
    std::array<Color, 7> few;
    few.fill(Color::fromEightBit(1, 2, 3));
    // Seven installed colours are too few for the Lab strategy, so the cube and grey values
    // checked below are the fixed xterm ones.
    auto p = Color::makeAnsi256Palette(few, Ansi256PaletteStrategy::base16Lab,
                                       Color::defaultForeground, Color::defaultBackground);
    EXPECT_EQ(p[0], few[0]);
    EXPECT_EQ(p[7], Color::terminalAppColors()[7]); // missing entries come from the defaults
    EXPECT_EQ(p[196], Color::fromEightBit(255, 0, 0));
    EXPECT_EQ(p[232], Color::fromEightBit(8, 8, 8));
}

} // namespace
} // namespace orvik
