// Raw lookups in the generated Unicode tables: one row per rule of the width classes and the
// grapheme property byte, with scalars on both sides of page boundaries so that an index or
// shift error in the two-level lookup shows.
#include "orvik/cells/UnicodeUtil.h"

#include <gtest/gtest.h>

namespace {

using orvik::GraphemeProperty;
using orvik::UnicodeUtil;
using orvik::WidthClass;

// One widthClass row: a scalar, its expected class, and the reason printed on failure.
struct WidthClassCase {
    char32_t scalar;
    WidthClass expected;
    const char* why;
};

// Rows sit on both sides of class boundaries. C0 and C1 controls and DEL are ignored while NUL is
// zero. Combining and format characters are zero. Hangul leading consonants are wide but vowel
// fillers and finals are zero. Emoji-presentation symbols are wide while text-presentation ones
// stay narrow. Surrogates, private use, unassigned BMP scalars, values past U+10FFFF and a
// negative code read as a scalar all fall back to narrow, while unassigned scalars in planes 2 and
// 3 are wide.
const WidthClassCase kWidthClassCases[] = {
    {0x0001, WidthClass::ignored, "C0 control"},
    {0x001F, WidthClass::ignored, "last C0 control"},
    {0x007F, WidthClass::ignored, "DEL"},
    {0x0080, WidthClass::ignored, "first C1 control"},
    {0x009F, WidthClass::ignored, "last C1 control"},
    {0x0000, WidthClass::zero, "NUL is an empty cell, not a control to drop"},
    {0x0020, WidthClass::narrow, "space"},
    {0x007E, WidthClass::narrow, "tilde"},
    {0x00A0, WidthClass::narrow, "no-break space"},
    {0x00AD, WidthClass::zero, "soft hyphen is a format character"},
    {0x0301, WidthClass::zero, "nonspacing mark"},
    {0x20E3, WidthClass::zero, "enclosing mark (keycap)"},
    {0x093F, WidthClass::zero, "spacing combining mark"},
    {0x0600, WidthClass::narrow, "prepended concatenation mark is not a zero-width format"},
    {0x110BD, WidthClass::narrow, "prepended concatenation mark outside the BMP"},
    {0x0606, WidthClass::narrow, "Arabic-Indic cube root, next to the marks"},
    {0x200B, WidthClass::zero, "zero width space"},
    {0x200D, WidthClass::zero, "zero width joiner"},
    {0x200F, WidthClass::zero, "right-to-left mark"},
    {0x2028, WidthClass::zero, "line separator"},
    {0x2029, WidthClass::zero, "paragraph separator"},
    {0x2060, WidthClass::zero, "word joiner"},
    {0x2064, WidthClass::zero, "invisible plus"},
    {0xFEFF, WidthClass::zero, "byte order mark"},
    {0xFFF9, WidthClass::zero, "interlinear annotation anchor"},
    {0xFFFD, WidthClass::narrow, "replacement character"},
    {0x10FF, WidthClass::narrow, "last scalar before the Hangul jamo page"},
    {0x1100, WidthClass::wide, "Hangul leading consonant, first of its page"},
    {0x115F, WidthClass::wide, "Hangul choseong filler"},
    {0x1160, WidthClass::zero, "Hangul medial vowel filler"},
    {0x11FF, WidthClass::zero, "last Hangul final consonant, end of its page"},
    {0x1200, WidthClass::narrow, "Ethiopic, first of the next page"},
    {0xD7A3, WidthClass::wide, "last Hangul syllable"},
    {0xD7B0, WidthClass::zero, "Hangul jamo extended-B vowel"},
    {0xD7FF, WidthClass::zero, "end of Hangul jamo extended-B, unassigned"},
    {0xD800, WidthClass::narrow, "surrogate"},
    {0xE000, WidthClass::narrow, "private use"},
    {0x0378, WidthClass::narrow, "unassigned"},
    {0xFE00, WidthClass::zero, "variation selector 1"},
    {0xFE0F, WidthClass::zero, "variation selector 16"},
    {0xE0100, WidthClass::zero, "variation selector 17"},
    {0xE01EF, WidthClass::zero, "variation selector 256, last zero-width scalar"},
    {0xE0001, WidthClass::zero, "language tag"},
    {0xE0067, WidthClass::zero, "tag letter"},
    {0xE007F, WidthClass::zero, "cancel tag"},
    {0x3000, WidthClass::wide, "ideographic space (fullwidth)"},
    {0x4DBF, WidthClass::wide, "last CJK extension A ideograph"},
    {0x4DC0, WidthClass::narrow, "Yijing hexagram symbol"},
    {0x4E00, WidthClass::wide, "CJK ideograph"},
    {0xFF01, WidthClass::wide, "fullwidth exclamation mark"},
    {0xFF61, WidthClass::narrow, "halfwidth ideographic full stop"},
    {0x20000, WidthClass::wide, "CJK extension B"},
    {0x2FFFD, WidthClass::wide, "unassigned in plane 2"},
    {0x3FFFD, WidthClass::wide, "unassigned in plane 3"},
    {0x40000, WidthClass::narrow, "plane 4"},
    {0x231A, WidthClass::wide, "watch: emoji presentation"},
    {0x2764, WidthClass::narrow, "heavy black heart: text presentation"},
    {0x1F600, WidthClass::wide, "grinning face"},
    {0x1F1E6, WidthClass::wide, "regional indicator A"},
    {0x1F3FB, WidthClass::wide, "skin tone modifier"},
    {0xF0000, WidthClass::narrow, "supplementary private use"},
    {0x10FFFF, WidthClass::narrow, "last code point"},
    {0x110000, WidthClass::narrow, "beyond Unicode"},
    {0xFFFFFFFF, WidthClass::narrow, "a negative code read as a scalar"},
};

// Each failure prints the scalar in hex with its reason, so a broken row is named without stepping
// through the loop.
TEST(UnicodeTables, WidthClassOfEachRule) {
    for (const auto& c : kWidthClassCases) {
        EXPECT_EQ(UnicodeUtil::widthClass(c.scalar), c.expected)
            << std::hex << "U+" << uint32_t(c.scalar) << ": " << c.why;
    }
}

namespace gp {
using namespace orvik::unicode;
// Combining marks such as U+0301 carry both the extend bit and the conjunct-extend bit, so their
// expected byte is the union.
constexpr uint8_t kMarkAndConjunctExtend = kGraphemeExtend | kGraphemeConjunctExtend;
// A virama in a linking script sets the extend bit plus the conjunct-linker bit.
constexpr uint8_t kLinker = kGraphemeExtend | kGraphemeConjunctLinker;
} // namespace gp

// One graphemeProperty row: a scalar, the exact property byte expected, and the reason printed on
// failure.
struct GraphemeCase {
    char32_t scalar;
    uint8_t expected;
    const char* why;
};

// Each row fixes the whole byte rather than one flag, so a stray extra bit fails. Controls include
// U+200B and the line separator. Hangul jamo and syllables get their L, V, T, LV or LVT class.
// Viramas in linking scripts add the linker bit, while the Gurmukhi virama gets only extend and
// conjunct extend. Consonants in linking scripts get the consonant class, but Gurmukhi and Tamil
// ka get nothing. Regional indicators and out-of-range values read as 0.
const GraphemeCase kGraphemeCases[] = {
    {U'a', 0, "letter"},
    {0x00E9, 0, "precomposed letter"},
    {0x0000, orvik::unicode::kGraphemeControl, "NUL"},
    {0x000A, orvik::unicode::kGraphemeControl, "line feed"},
    {0x0085, orvik::unicode::kGraphemeControl, "next line"},
    {0x200B, orvik::unicode::kGraphemeControl, "zero width space"},
    {0x2028, orvik::unicode::kGraphemeControl, "line separator"},
    {0x1100, orvik::unicode::kGraphemeHangulL, "choseong kiyeok"},
    {0xA960, orvik::unicode::kGraphemeHangulL, "extended-A leading consonant"},
    {0x1161, orvik::unicode::kGraphemeHangulV, "jungseong a"},
    {0xD7B0, orvik::unicode::kGraphemeHangulV, "extended-B vowel"},
    {0x11A8, orvik::unicode::kGraphemeHangulT, "jongseong kiyeok"},
    {0xD7CB, orvik::unicode::kGraphemeHangulT, "extended-B final consonant"},
    {0xAC00, orvik::unicode::kGraphemeHangulLV, "syllable ga"},
    {0xAC01, orvik::unicode::kGraphemeHangulLVT, "syllable gag"},
    {0xD7A3, orvik::unicode::kGraphemeHangulLVT, "last syllable"},
    {0x0600, orvik::unicode::kGraphemePrepend, "Arabic number sign"},
    {0x0D4E, orvik::unicode::kGraphemePrepend, "Malayalam dot reph (a letter)"},
    {0x0301, gp::kMarkAndConjunctExtend, "combining acute: extend, conjunct extend"},
    {0x093C, gp::kMarkAndConjunctExtend, "Devanagari nukta"},
    {0x0A4D, gp::kMarkAndConjunctExtend, "Gurmukhi virama: no linker outside the six scripts"},
    {0x200D, gp::kMarkAndConjunctExtend, "zero width joiner"},
    {0x200C, orvik::unicode::kGraphemeExtend, "zero width non-joiner (class 0)"},
    {0x0941, orvik::unicode::kGraphemeExtend, "Devanagari vowel sign u (class 0)"},
    {0xFE0F, orvik::unicode::kGraphemeExtend, "variation selector 16"},
    {0x1F3FB, orvik::unicode::kGraphemeExtend, "skin tone modifier"},
    {0xE0061, orvik::unicode::kGraphemeExtend, "tag letter"},
    {0x09BE, orvik::unicode::kGraphemeExtend, "Bengali vowel sign aa: an Mc that extends"},
    {0x093F, orvik::unicode::kGraphemeSpacingMark, "Devanagari vowel sign i"},
    {0x0E33, orvik::unicode::kGraphemeSpacingMark, "Thai sara am (a letter)"},
    {0x094D, gp::kLinker, "Devanagari virama"},
    {0x09CD, gp::kLinker, "Bengali virama"},
    {0x0D4D, gp::kLinker, "Malayalam virama"},
    {0x0915, orvik::unicode::kGraphemeConjunctConsonant, "Devanagari ka"},
    {0x0995, orvik::unicode::kGraphemeConjunctConsonant, "Bengali ka"},
    {0x0C15, orvik::unicode::kGraphemeConjunctConsonant, "Telugu ka"},
    {0x0A15, 0, "Gurmukhi ka: not a linking script"},
    {0x0B95, 0, "Tamil ka: not a linking script"},
    {0x1F1E6, 0, "regional indicators have their own set"},
    {0x10FFFF, 0, "last code point"},
    {0x110000, 0, "beyond Unicode"},
};

// Comparing as int makes a mismatch print numbers rather than raw bytes.
TEST(UnicodeTables, GraphemePropertyOfEachRule) {
    for (const auto& c : kGraphemeCases) {
        EXPECT_EQ(int(UnicodeUtil::graphemeProperty(c.scalar).bits), int(c.expected))
            << std::hex << "U+" << uint32_t(c.scalar) << ": " << c.why;
    }
}

// The accessors decode one byte. hangul() names the jamo class, conjunct() the conjunct role, and
// the flag accessors each test their own bit, so fields set on one scalar must not leak into the
// others.
TEST(UnicodeTables, GraphemePropertyDecodesItsFields) {
    using Hangul = GraphemeProperty::Hangul;
    using Conjunct = GraphemeProperty::Conjunct;
    EXPECT_EQ(UnicodeUtil::graphemeProperty(0xAC01).hangul(), Hangul::lvt);
    EXPECT_EQ(UnicodeUtil::graphemeProperty(0x1161).hangul(), Hangul::v);
    EXPECT_EQ(UnicodeUtil::graphemeProperty(0x000A).hangul(), Hangul::none);
    EXPECT_TRUE(UnicodeUtil::graphemeProperty(0x000A).isControl());
    EXPECT_FALSE(UnicodeUtil::graphemeProperty(0xAC01).isControl());
    EXPECT_TRUE(UnicodeUtil::graphemeProperty(0x0600).isPrepend());

    // U+094D has the extend and linker bits set, so it must report extend and the linker role and
    // nothing else.
    const GraphemeProperty virama = UnicodeUtil::graphemeProperty(0x094D);
    EXPECT_TRUE(virama.isExtend());
    EXPECT_FALSE(virama.isSpacingMark());
    EXPECT_EQ(virama.conjunct(), Conjunct::linker);
    EXPECT_EQ(virama.hangul(), Hangul::none);
    EXPECT_FALSE(virama.isPrepend());

    // U+093F is a spacing mark, which excludes the extend flag and any conjunct role.
    const GraphemeProperty sign = UnicodeUtil::graphemeProperty(0x093F);
    EXPECT_TRUE(sign.isSpacingMark());
    EXPECT_FALSE(sign.isExtend());
    EXPECT_EQ(sign.conjunct(), Conjunct::none);
    EXPECT_EQ(UnicodeUtil::graphemeProperty(0x0915).conjunct(), Conjunct::consonant);
    EXPECT_EQ(UnicodeUtil::graphemeProperty(0x0301).conjunct(), Conjunct::extend);
}

// A named set, its membership predicate, scalars that must be inside and scalars that must be
// outside.
struct SetCase {
    const char* set;
    bool (*contains)(char32_t);
    std::vector<char32_t> members;
    std::vector<char32_t> others;
};

TEST(UnicodeTables, SetMembershipAtTheEdgesOfEachSet) {
    // Members and non-members are chosen at the set edges. U+1F3FB and U+1F3FF bound the emoji
    // modifiers, with U+1F3FA and U+1F400 just outside. Regional indicators run from U+1F1E6 to
    // U+1F1FF. U+2764 is a text-default emoji and a variation-sequence base but not emoji
    // presentation. U+A9C0 belongs to both the spacing-mark and virama sets. U+0A4D is a virama
    // here although the grapheme table gives it no linker bit.
    const SetCase cases[] = {
        {"emoji presentation",
         UnicodeUtil::isEmojiPresentation,
         {0x231A, 0x1F1E6, 0x1F600, 0x1F3FB, 0x1FAF8},
         {0x2764, U'#', 0x00A9, 0x1F6F3, U'a'}},
        {"text-default emoji",
         UnicodeUtil::isTextDefaultEmoji,
         {U'#', U'0', 0x00A9, 0x2764, 0x263A, 0x1F6F3},
         {0x231A, 0x1F600, U'a', 0x2765}},
        {"emoji modifier",
         UnicodeUtil::isEmojiModifier,
         {0x1F3FB, 0x1F3FF},
         {0x1F3FA, 0x1F400, 0x0301}},
        {"emoji modifier base",
         UnicodeUtil::isEmojiModifierBase,
         {0x261D, 0x270A, 0x1F44D, 0x1F9D1, 0x1FAF8},
         {0x1F600, 0x2764, U'A'}},
        {"regional indicator",
         UnicodeUtil::isRegionalIndicator,
         {0x1F1E6, 0x1F1FA, 0x1F1FF},
         {0x1F1E5, 0x1F200, U'U'}},
        {"variation-sequence base",
         UnicodeUtil::isVariationSequenceBase,
         {U'#', U'*', U'0', U'9', 0x00A9, 0x00AE, 0x2764, 0x231A, 0x1F6F3},
         {U'A', U'+', 0x1F600, 0x1F6F4, 0x2765}},
        {"spacing mark",
         UnicodeUtil::isSpacingMark,
         {0x0903, 0x093B, 0x093E, 0x0940, 0x09BE, 0xA9C0},
         {0x093C, 0x0941, 0x0301, 0x0E33}},
        {"virama",
         UnicodeUtil::isVirama,
         {0x094D, 0x09CD, 0x0A4D, 0x0D4D, 0xA9C0, 0x1134D},
         {0x0915, 0x093F, 0x0301}},
        {"prepended concatenation mark",
         UnicodeUtil::isPrependedConcatenationMark,
         {0x0600, 0x0605, 0x06DD, 0x070F, 0x08E2, 0x110BD, 0x110CD},
         {0x0606, 0x05FF, 0x200B}},
    };
    // Failures name the set and the scalar in hex.
    for (const auto& c : cases) {
        for (char32_t m : c.members) {
            EXPECT_TRUE(c.contains(m)) << c.set << std::hex << " should hold U+" << uint32_t(m);
        }
        for (char32_t o : c.others) {
            EXPECT_FALSE(c.contains(o))
                << c.set << std::hex << " should not hold U+" << uint32_t(o);
        }
    }
}

// The lookups run at compile time too, so callers can fold them into constants.
static_assert(UnicodeUtil::widthClass(0x4E00) == WidthClass::wide);
// Both the grapheme lookup and its conjunct() decoding must be constexpr for this to compile.
static_assert(UnicodeUtil::graphemeProperty(0x094D).conjunct() ==
              GraphemeProperty::Conjunct::linker);
// Set-membership predicates are held to the same compile-time rule.
static_assert(UnicodeUtil::isRegionalIndicator(0x1F1FA));

} // namespace
