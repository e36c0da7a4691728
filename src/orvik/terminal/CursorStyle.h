#pragma once
// The shape of the text cursor: block, underline or bar, blinking or steady. DECSCUSR picks one
// for the running program; the user's configured style stays apart so that a reset returns to it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik {

// The order is the DECSCUSR order (parameters 1-6) and never changes.
enum class CursorStyle : uint8_t {
    blinkBlock,
    steadyBlock,
    blinkUnderline,
    steadyUnderline,
    blinkBar,
    steadyBar,
};

inline constexpr std::array<CursorStyle, 6> kAllCursorStyles = {
    CursorStyle::blinkBlock,      CursorStyle::steadyBlock, CursorStyle::blinkUnderline,
    CursorStyle::steadyUnderline, CursorStyle::blinkBar,    CursorStyle::steadyBar,
};

// "blinkBlock", ...: the case name, as settings store it.
std::string_view tagName(CursorStyle style);
// "Blinking Block", ...: what the settings form shows.
std::string_view displayName(CursorStyle style);
// The style named by a tag name; anything else is none.
std::optional<CursorStyle> cursorStyleFromTagName(std::string_view tag);

constexpr bool cursorStyleBlinks(CursorStyle style) {
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline ||
           style == CursorStyle::blinkBar;
}

// DECSCUSR: 0 (or no parameter) asks for the configured style, 1-6 name a style, anything else
// asks for nothing.
constexpr std::optional<CursorStyle> cursorStyleForDecscusr(int parameter, CursorStyle configured) {
    if (parameter == 0) {
        return configured;
    }
    if (parameter >= 1 && parameter <= 6) {
        return kAllCursorStyles[size_t(parameter - 1)];
    }
    return std::nullopt;
}

} // namespace orvik
