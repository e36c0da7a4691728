/*
 * Keeps the tag and display name of each cursor style in one table whose rows follow the enum
 * order, so the enum value is the row index in both directions.
 */
#include "orvik/terminal/CursorStyle.h"

namespace orvik {

namespace {

struct CursorStyleNames {
    std::string_view tag;
    std::string_view display;
};

constexpr std::array<CursorStyleNames, 6> kNames = {{
    {"blinkBlock", "Blinking Block"},
    {"steadyBlock", "Steady Block"},
    {"blinkUnderline", "Blinking Underline"},
    {"steadyUnderline", "Steady Underline"},
    {"blinkBar", "Blinking Bar"},
    {"steadyBar", "Steady Bar"},
}};

} // namespace

std::string_view tagName(CursorStyle style) {
    // The modulo keeps a stray enum value inside the table; for example, 7 reads row 1.
    return kNames[size_t(style) % kNames.size()].tag;
}

std::string_view displayName(CursorStyle style) {
    return kNames[size_t(style) % kNames.size()].display;
}

std::optional<CursorStyle> cursorStyleFromTagName(std::string_view tag) {
    for (CursorStyle style : kAllCursorStyles) {
        // The comparison is exact and case-sensitive.
        if (kNames[size_t(style)].tag == tag) {
            return style;
        }
    }
    return std::nullopt;
}

} // namespace orvik
