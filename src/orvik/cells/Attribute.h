#pragma once
// The attribute of a cell: foreground, background, style bits, underline shape and colour.
// Cells do not hold it directly; a CellArena interns it and the cell keeps a 16-bit id.

#include "orvik/cells/CharacterStyle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

struct Attribute {
    // A colour as a cell refers to it: a palette slot, an RGB triple, or one of the two
    // default colours that the view resolves at draw time.
    class Color {
    public:
        enum class Kind : uint8_t { defaultColor, defaultInvertedColor, ansi256, trueColor };

        constexpr Color() = default;

        static constexpr Color defaultColor() { return Color(Kind::defaultColor, 0, 0, 0); }
        // The default colour in the opposite role, for inverse video of default colours.
        static constexpr Color defaultInvertedColor() {
            return Color(Kind::defaultInvertedColor, 0, 0, 0);
        }
        static constexpr Color ansi256(uint8_t code) { return Color(Kind::ansi256, code, 0, 0); }
        static constexpr Color trueColor(uint8_t red, uint8_t green, uint8_t blue) {
            return Color(Kind::trueColor, red, green, blue);
        }

        constexpr Kind kind() const { return _kind; }
        // Valid for ansi256 only.
        constexpr uint8_t code() const { return _a; }
        // Valid for trueColor only.
        constexpr uint8_t red() const { return _a; }
        constexpr uint8_t green() const { return _b; }
        constexpr uint8_t blue() const { return _c; }

        // Factories zero the unused bytes, so member-wise equality is value equality.
        constexpr bool operator==(const Color&) const = default;

    private:
        constexpr Color(Kind kind, uint8_t a, uint8_t b, uint8_t c)
            : _kind(kind), _a(a), _b(b), _c(c) {}

        Kind _kind = Kind::defaultColor;
        uint8_t _a = 0;
        uint8_t _b = 0;
        uint8_t _c = 0;
    };

    Color fg = Color::defaultColor();
    Color bg = Color::defaultColor();
    CharacterStyle style;
    UnderlineStyle underlineStyle = UnderlineStyle::none;
    // Absent: the underline follows the foreground.
    std::optional<Color> underlineColor;

    static const Attribute empty;

    bool operator==(const Attribute&) const = default;

    // The SGR parameters that recreate this attribute from a reset ("0;1;4:3;31"), as
    // DECRQSS reports them.
    std::string sgrParameters() const;
    // ESC [ + sgrParameters() + m.
    std::string sgrSequence() const;
};

inline constexpr Attribute Attribute::empty{};

} // namespace orvik
