/*
 * Checks how Attribute renders itself as SGR parameters, how its equality treats each field, and
 * how CharacterStyle reads a legacy attribute word. Each SGR case is a row of name, attribute and
 * expected parameter string. One loop checks both the bare parameter list and the full escape
 * sequence built from it, so the two can never disagree.
 */
#include "orvik/cells/Attribute.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using C = Attribute::Color;

// Every field is assigned, so each case depends only on what it passes. Unset arguments fall back
// to default colours, no underline style and no underline colour.
Attribute make(CharacterStyle style, C fg = C::defaultColor(), C bg = C::defaultColor(),
               UnderlineStyle underline = UnderlineStyle::none,
               std::optional<C> underlineColor = std::nullopt) {
    Attribute a;
    a.style = style;
    a.fg = fg;
    a.bg = bg;
    a.underlineStyle = underline;
    a.underlineColor = underlineColor;
    return a;
}

struct SgrCase {
    const char* name;
    Attribute attribute;
    const char* parameters;
};

// Every expected string starts with the reset "0", then comes a fixed order: style codes
// ascending, underline style, foreground, background, underline colour. Traced on "everything in
// order": dim 2, single underline 4, blink 5, bright palette 12 as 90+12-8 = 94, true-colour
// background 48;2;9;8;7, underline colour 58;5;3. Palette 0 to 7 map to 30+n and 40+n, 8 to 15 to
// 90+n-8 and 100+n-8 (15 gives 107), and 16 to 255 use 38;5;n and 48;5;n. A style bit and a
// matching underline style write one 4, not two.
const SgrCase kSgrCases[] = {
    {"empty", Attribute::empty, "0"},
    {"bold red curly",
     make(CharacterStyle::bold, C::ansi256(1), C::defaultColor(), UnderlineStyle::curly),
     "0;1;4:3;31"},
    {"style order", make(CharacterStyle(0xFF)), "0;1;2;3;4;5;7;8;9"},
    {"underline bit alone", make(CharacterStyle::underline), "0;4"},
    {"single underline",
     make(CharacterStyle::underline, C::defaultColor(), C::defaultColor(), UnderlineStyle::single),
     "0;4"},
    {"underline style without bit",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::double_),
     "0;4:2"},
    {"dotted",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::dotted),
     "0;4:4"},
    {"dashed",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::dashed),
     "0;4:5"},
    {"palette edges", make(CharacterStyle::none, C::ansi256(7), C::ansi256(0)), "0;37;40"},
    {"bright", make(CharacterStyle::none, C::ansi256(8), C::ansi256(15)), "0;90;107"},
    {"256", make(CharacterStyle::none, C::ansi256(16), C::ansi256(255)), "0;38;5;16;48;5;255"},
    {"true colour", make(CharacterStyle::none, C::trueColor(255, 0, 128), C::trueColor(0, 0, 0)),
     "0;38;2;255;0;128;48;2;0;0;0"},
    {"inverted default writes nothing",
     make(CharacterStyle::inverse, C::defaultInvertedColor(), C::defaultInvertedColor()), "0;7"},
    {"underline palette colour",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::none,
          C::ansi256(196)),
     "0;58;5;196"},
    {"underline rgb colour",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::none,
          C::trueColor(1, 2, 3)),
     "0;58;2;1;2;3"},
    {"underline default colour",
     make(CharacterStyle::none, C::defaultColor(), C::defaultColor(), UnderlineStyle::none,
          C::defaultColor()),
     "0;59"},
    {"everything in order",
     make(CharacterStyle::blink | CharacterStyle::dim, C::ansi256(12), C::trueColor(9, 8, 7),
          UnderlineStyle::single, C::ansi256(3)),
     "0;2;4;5;94;48;2;9;8;7;58;5;3"},
};

TEST(Attribute, SgrParameters) {
    for (const auto& c : kSgrCases) {
        EXPECT_EQ(c.attribute.sgrParameters(), c.parameters) << c.name;
        EXPECT_EQ(c.attribute.sgrSequence(), std::string("\x1b[") + c.parameters + "m") << c.name;
    }
}

// Each of the five copies differs from base in exactly one field, so a field left out of the
// comparison fails one case.
TEST(Attribute, EqualityCoversEveryField) {
    Attribute base = make(CharacterStyle::bold, C::ansi256(1), C::ansi256(2),
                          UnderlineStyle::single, C::ansi256(3));
    Attribute changed[5] = {base, base, base, base, base};
    changed[0].fg = C::ansi256(9);
    changed[1].bg = C::trueColor(0, 0, 2);
    changed[2].style = CharacterStyle::italic;
    changed[3].underlineStyle = UnderlineStyle::curly;
    // An absent underline colour must differ from an explicit default one, which renders as 59
    // rather than nothing.
    changed[4].underlineColor.reset();
    for (const auto& a : changed) {
        EXPECT_NE(a, base);
    }
    // Colours of different kinds stay unequal even when their numbers coincide: palette 0 against
    // default, black true colour against palette 0.
    EXPECT_NE(C::ansi256(0), C::defaultColor());
    EXPECT_NE(C::trueColor(0, 0, 0), C::ansi256(0));
    EXPECT_NE(C::defaultColor(), C::defaultInvertedColor());
}

// The low 18 bits are all set here and must be ignored. Only the bits shifted up by 18 count, and
// 0x01 and 0x40 there come back as bold and italic.
TEST(CharacterStyle, LegacyAttributeKeepsBitsFrom18Up) {
    EXPECT_EQ(CharacterStyle::fromLegacyAttribute((0x01u | 0x40u) << 18 | 0x3FFFF),
              CharacterStyle::bold | CharacterStyle::italic);
    EXPECT_EQ(CharacterStyle::fromLegacyAttribute(0x80u << 18), CharacterStyle::crossedOut);
}

} // namespace
} // namespace orvik
