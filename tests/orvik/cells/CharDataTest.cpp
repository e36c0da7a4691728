/*
 * Covers how CharData derives its width state from a width, when it holds a single scalar versus a
 * grapheme cluster, how getText renders empty, invalid and cluster cells, and what the Null cell
 * holds.
 */
#include "orvik/cells/CharData.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(CharData, SettingACharacterDerivesTheWidthState) {
    struct Case {
        int width;
        uint8_t state;
    };
    // Width 1 maps to state 0, width 2 to state 1 and width 0 to state 2.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{0, 2}}) {
        CharData d;
        d.setValue(U'x', c.width);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.widthStateCode, c.state);
        d.setCharacter(U"e\u0301", c.width);
        EXPECT_EQ(d.widthStateCode, c.state);
        EXPECT_FALSE(d.isSimpleRune());
        d.setValue(U'y', c.width);
        EXPECT_TRUE(d.isSimpleRune()); // a scalar replaces the cluster
        EXPECT_EQ(d.code, U'y');
    }
    // A one-scalar string passed as a character is stored as a plain rune, not as a cluster.
    CharData single;
    single.setCharacter(U"z", 1);
    EXPECT_TRUE(single.isSimpleRune());
    EXPECT_EQ(single.code, U'z');
}

TEST(CharData, TextOfEmptyInvalidAndClusterCells) {
    struct Case {
        const char* name;
        int32_t code;
        std::optional<std::u32string> cluster;
        std::string text;
    };
    // Codes that are not Unicode scalar values render as a single space, and a cluster's text
    // stops before its first invalid scalar.
    const Case cases[] = {
        {"empty", 0, std::nullopt, " "},
        {"negative", -5, std::nullopt, " "},
        {"surrogate", 0xD800, std::nullopt, " "},
        {"beyond unicode", 0x110000, std::nullopt, " "},
        {"scalar", 0x20AC, std::nullopt, "\u20AC"},
        {"cluster", U'e', U"e\u0301", "e\u0301"},
        {"cluster cut at invalid", U'e', std::u32string{U'e', U'\u0301', char32_t(0xDC00), U'x'},
         "e\u0301"},
    };
    for (const auto& c : cases) {
        CharData d;
        d.code = c.code;
        d.graphemeScalarValues = c.cluster;
        EXPECT_EQ(d.getText(), c.text) << c.name;
    }
}

TEST(CharData, NullIsAnEmptyNarrowCell) {
    EXPECT_EQ(CharData::Null.code, 0);
    EXPECT_EQ(CharData::Null.width, 1);
    EXPECT_EQ(CharData::Null.payload.code, 0);
    EXPECT_EQ(CharData::Null.attribute, Attribute::empty);
    CharData odd;
    odd.semanticContentCode = 7;
    // The raw field keeps 7, but the effective accessor reads it as 0.
    EXPECT_EQ(odd.effectiveSemanticContentCode(), 0);
}

} // namespace
} // namespace orvik
