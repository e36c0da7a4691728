#pragma once
// RGB colours with 16-bit components, their X11 text forms ("rgb:ffff/8080/0000", "#fff"),
// the built-in 16-colour palettes and the derivation of the 256-colour palette.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvik {

// How palette entries 16-255 are derived from the installed 16 colours.
enum class Ansi256PaletteStrategy : uint8_t {
    // The fixed xterm cube and grey ramp.
    xterm,
    // A cube interpolated in CIELAB between the installed colours, with the default
    // background and foreground as its dark and light corners (swapped if the theme is light).
    base16Lab,
    // As base16Lab, but the background corner stays first even on light themes.
    base16LabHarmonious,
};

struct Color {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    constexpr Color() = default;
    constexpr Color(uint16_t r, uint16_t g, uint16_t b) : red(r), green(g), blue(b) {}

    // 8-bit components, clamped to 0-255 and widened by 257 (0xff becomes 0xffff).
    static constexpr Color fromEightBit(int r, int g, int b) {
        return Color(widen(r), widen(g), widen(b));
    }

    constexpr bool operator==(const Color&) const = default;

    // "rgb:" + four lower-case hex digits per component, as xterm's colour queries answer.
    std::string formatAsXcolor() const;
    std::string formatted() const { return formatAsXcolor(); }

    // "#" + 3, 6, 9 or 12 hex digits, or "rgb:" + three "/"-separated fields of 1-4 hex
    // digits. Anything else is not a colour.
    static std::optional<Color> parseColor(std::string_view bytes);
    static std::optional<Color> parse(std::string_view text) { return parseColor(text); }

    static const Color defaultForeground;
    static const Color defaultBackground;

    // The 16-colour presets.
    static const std::array<Color, 16>& terminalAppColors();
    static const std::array<Color, 16>& xtermColors();
    static const std::array<Color, 16>& vgaColors();
    static const std::array<Color, 16>& defaultInstalledColors();
    static const std::array<Color, 16>& paleColors();

    // The full 256-colour palette: entries 0-15 are `installed` (missing ones are taken from
    // terminalAppColors), entries 16-255 come from `strategy`. The Lab strategies use the
    // default colours as the cube's dark and light corners.
    static std::array<Color, 256> makeAnsi256Palette(std::span<const Color> installed,
                                                     Ansi256PaletteStrategy strategy,
                                                     Color defaultForeground,
                                                     Color defaultBackground);

private:
    static constexpr uint16_t widen(int v) {
        return uint16_t((v < 0 ? 0 : v > 255 ? 255 : v) * 257);
    }
};

inline constexpr Color Color::defaultForeground{0x8A3D, 0x8A3D, 0x8A3D};
inline constexpr Color Color::defaultBackground{0, 0, 0};

} // namespace orvik
