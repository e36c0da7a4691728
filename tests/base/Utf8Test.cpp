/*
 * Tests the UTF-8 helpers against a table of well-formed and ill-formed inputs. Each input must
 * decode to the expected code points, with one U+FFFD per maximal ill-formed subpart. repairUtf8
 * must give the same text re-encoded and valid. isValidUtf8 must be true exactly when the expected
 * text holds no replacement. Further tests cover how decodeUtf8 tells a truncated prefix from an
 * invalid sequence, UTF-16 round trips and lone surrogates, and the append helpers replacing
 * values that are not scalar values.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace {

struct RepairCase {
    const char* name;
    std::string input;
    std::u32string expected;
};

// Cases from Unicode's "U+FFFD substitution of maximal subparts" examples and the edges of
// each lead byte's second-byte range.
const RepairCase kRepairCases[] = {
    {"ascii", "abc", U"abc"},
    {"two byte", "\xC3\xA9", U"\u00E9"},
    {"three byte", "\xE2\x82\xAC", U"\u20AC"},
    {"four byte", "\xF0\x9F\x98\x80", U"\U0001F600"},
    {"overlong C0", "\xC0\xAF", U"\uFFFD\uFFFD"},
    {"overlong E0", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
    {"surrogate ED", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"above max F4", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"F5 lead", "\xF5\x80", U"\uFFFD\uFFFD"},
    {"truncated three then ascii",
     "\xE2\x82"
     "a",
     U"\uFFFDa"},
    {"truncated four then ascii",
     "\xF0\x9F\x98"
     "a",
     U"\uFFFDa"},
    {"lone continuation", "\x80x", U"\uFFFDx"},
    {"truncated at end", "a\xF0\x9F", U"a\uFFFD"},
    {"unicode example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"range edges", "\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     U"\u0800\uD7FF\U00010000\U0010FFFF"},
};

TEST(Utf8, RepairsEachMaximalSubpartToOneReplacement) {
    for (const auto& c : kRepairCases) {
        EXPECT_EQ(base::utf8ToUtf32(c.input), c.expected) << c.name;
        std::string expectedUtf8;
        // Builds the expected repaired bytes by encoding each expected code point, so repairUtf8
        // must agree with utf8ToUtf32 case by case.
        for (char32_t s : c.expected) {
            base::appendUtf8(expectedUtf8, s);
        }
        EXPECT_EQ(base::repairUtf8(c.input), expectedUtf8) << c.name;
        EXPECT_TRUE(base::isValidUtf8(base::repairUtf8(c.input))) << c.name;
        EXPECT_EQ(base::isValidUtf8(c.input), c.expected.find(U'\uFFFD') == std::u32string::npos)
            << c.name;
    }
}

TEST(Utf8, DecodeReportsIncompletePrefixSeparatelyFromInvalid) {
    // decodeUtf8 looks at one sequence. A valid prefix cut off at the end of input is incomplete,
    // and its length counts all 3 bytes it saw.
    auto d = base::decodeUtf8("\xF0\x9F\x98");
    EXPECT_EQ(d.status, base::Utf8Status::incomplete);
    EXPECT_EQ(d.length, 3u);

    // An ASCII byte where a continuation byte was due makes the sequence invalid. The length
    // covers the 2 bytes before it, so the ASCII byte is decoded next.
    d = base::decodeUtf8("\xF0\x9F\x41");
    EXPECT_EQ(d.status, base::Utf8Status::invalid);
    EXPECT_EQ(d.length, 2u);

    // The second byte may not follow this lead byte, so the invalid part is the lead byte alone.
    d = base::decodeUtf8("\xE0\x9F");
    EXPECT_EQ(d.status, base::Utf8Status::invalid);
    EXPECT_EQ(d.length, 1u);
}

TEST(Utf8, Utf16RoundTripAndLoneSurrogates) {
    const std::string text = "a\u00E9\u20AC\U0001F600z";
    const std::u16string utf16 = base::utf8ToUtf16(text);
    EXPECT_EQ(utf16, u"a\u00E9\u20AC\U0001F600z");
    // The size is 6 units: a, é, € and z take one each, and the emoji takes a surrogate pair.
    EXPECT_EQ(utf16.size(), 6u);
    EXPECT_EQ(base::utf16ToUtf8(utf16), text);

    // A high surrogate followed by 'b', and a low surrogate with no high one before it. Each
    // becomes one U+FFFD.
    const std::u16string lone = {u'a', 0xD83D, u'b', 0xDE00};
    EXPECT_EQ(base::utf16ToUtf8(lone), "a\uFFFDb\uFFFD");
}

TEST(Utf8, AppendReplacesNonScalars) {
    std::string out;
    // A surrogate and a value above U+10FFFF are both written as U+FFFD.
    base::appendUtf8(out, 0xD800);
    base::appendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\uFFFD\uFFFD");
    std::u16string out16;
    base::appendUtf16(out16, 0xDFFF);
    EXPECT_EQ(out16, u"\uFFFD");
}

} // namespace
