/*
 * Checks the DECSCUSR parameter mapping and the names of each cursor style. Parameter 0 means the
 * configured style, 1 to 6 alternate blinking and steady block, underline and bar, and larger
 * values give no style. Tag names must parse back to their style.
 */
#include "orvik/terminal/CursorStyle.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(CursorStyleTest, DecscusrParameters) {
    const CursorStyle configured = CursorStyle::steadyBar;
    const struct {
        int parameter;
        std::optional<CursorStyle> style;
    } cases[] = {
        {0, configured},
        {1, CursorStyle::blinkBlock},
        {2, CursorStyle::steadyBlock},
        {3, CursorStyle::blinkUnderline},
        {4, CursorStyle::steadyUnderline},
        {5, CursorStyle::blinkBar},
        {6, CursorStyle::steadyBar},
        {7, std::nullopt},
        {65535, std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(cursorStyleForDecscusr(row.parameter, configured), row.style) << row.parameter;
    }
}

TEST(CursorStyleTest, NamesRoundTrip) {
    for (CursorStyle style : kAllCursorStyles) {
        EXPECT_EQ(cursorStyleFromTagName(tagName(style)), style) << tagName(style);
        // Blinking is checked against the display name, so every blinking style's display name
        // must start with "Blinking" and no steady style's may.
        EXPECT_EQ(cursorStyleBlinks(style), displayName(style).starts_with("Blinking"));
    }
    EXPECT_EQ(tagName(CursorStyle::steadyUnderline), "steadyUnderline");
    EXPECT_EQ(displayName(CursorStyle::blinkBar), "Blinking Bar");
    // Only tag names parse; a display name or empty text gives nullopt.
    EXPECT_EQ(cursorStyleFromTagName("Blinking Bar"), std::nullopt);
    EXPECT_EQ(cursorStyleFromTagName(""), std::nullopt);
}

} // namespace
} // namespace orvik
