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

// An attribute as two machine words, the form the arena interns and SGR edits in place:
// word0 holds the foreground (bits 0-31) and background (32-63) colour codes, word1 the
// underline colour code (0-31), the style bits (32-39) and the underline style (40-47). A colour
// code is a tag in its low byte and the palette index or red, green, blue above it.
struct InternedAttributeKey {
    enum ColorTag : uint8_t {
        kTagDefault = 0,
        kTagDefaultInverted = 1,
        kTagAnsi256 = 2,
        kTagTrueColor = 3,
        kTagAbsent = 4, // only for the underline colour
    };
    static constexpr int kBackgroundShift = 32;
    static constexpr int kStyleShift = 32;
    static constexpr int kUnderlineStyleShift = 40;

    uint64_t word0 = 0;
    uint64_t word1 = kTagAbsent;

    static constexpr uint32_t colorCode(const Attribute::Color& color) {
        switch (color.kind()) {
        case Attribute::Color::Kind::defaultColor:
            return kTagDefault;
        case Attribute::Color::Kind::defaultInvertedColor:
            return kTagDefaultInverted;
        case Attribute::Color::Kind::ansi256:
            return kTagAnsi256 | (uint32_t(color.code()) << 8);
        case Attribute::Color::Kind::trueColor:
            return kTagTrueColor | (uint32_t(color.red()) << 8) | (uint32_t(color.green()) << 16) |
                   (uint32_t(color.blue()) << 24);
        }
        return kTagDefault;
    }
    static constexpr uint32_t ansi256Code(uint8_t index) {
        return kTagAnsi256 | (uint32_t(index) << 8);
    }
    static constexpr uint32_t trueColorCode(uint8_t red, uint8_t green, uint8_t blue) {
        return kTagTrueColor | (uint32_t(red) << 8) | (uint32_t(green) << 16) |
               (uint32_t(blue) << 24);
    }
    // Absent for kTagAbsent; unknown tags read as the default colour.
    static constexpr std::optional<Attribute::Color> color(uint32_t code) {
        const auto a = uint8_t(code >> 8);
        switch (uint8_t(code)) {
        case kTagDefaultInverted:
            return Attribute::Color::defaultInvertedColor();
        case kTagAnsi256:
            return Attribute::Color::ansi256(a);
        case kTagTrueColor:
            return Attribute::Color::trueColor(a, uint8_t(code >> 16), uint8_t(code >> 24));
        case kTagAbsent:
            return std::nullopt;
        default:
            return Attribute::Color::defaultColor();
        }
    }

    static constexpr InternedAttributeKey from(const Attribute& attribute) {
        const uint32_t underline =
            attribute.underlineColor ? colorCode(*attribute.underlineColor) : uint32_t(kTagAbsent);
        return {uint64_t(colorCode(attribute.fg)) |
                    (uint64_t(colorCode(attribute.bg)) << kBackgroundShift),
                uint64_t(underline) | (uint64_t(attribute.style.rawValue) << kStyleShift) |
                    (uint64_t(attribute.underlineStyle) << kUnderlineStyleShift)};
    }
    constexpr Attribute attribute() const {
        Attribute a;
        a.fg = color(foregroundCode()).value_or(Attribute::Color::defaultColor());
        a.bg = color(backgroundCode()).value_or(Attribute::Color::defaultColor());
        a.underlineColor = color(uint32_t(word1));
        a.style = CharacterStyle(uint8_t(word1 >> kStyleShift));
        a.underlineStyle = UnderlineStyle(uint8_t(word1 >> kUnderlineStyleShift));
        return a;
    }

    constexpr uint32_t foregroundCode() const { return uint32_t(word0); }
    constexpr uint32_t backgroundCode() const { return uint32_t(word0 >> kBackgroundShift); }
    constexpr void setForeground(uint32_t code) { word0 = (word0 & ~uint64_t(0xFFFFFFFF)) | code; }
    constexpr void setBackground(uint32_t code) {
        word0 = uint32_t(word0) | (uint64_t(code) << kBackgroundShift);
    }
    constexpr void setUnderlineColor(uint32_t code) {
        word1 = (word1 & ~uint64_t(0xFFFFFFFF)) | code;
    }
    constexpr void insertStyle(CharacterStyle style) {
        word1 |= uint64_t(style.rawValue) << kStyleShift;
    }
    constexpr void removeStyle(CharacterStyle style) {
        word1 &= ~(uint64_t(style.rawValue) << kStyleShift);
    }
    // The underline bit follows the shape, as SGR 4, 21 and 24 set them together.
    constexpr void setUnderline(UnderlineStyle style) {
        word1 &= ~((uint64_t(0xFF) << kUnderlineStyleShift) |
                   (uint64_t(CharacterStyle::underline.rawValue) << kStyleShift));
        word1 |= uint64_t(style) << kUnderlineStyleShift;
        if (style != UnderlineStyle::none) {
            word1 |= uint64_t(CharacterStyle::underline.rawValue) << kStyleShift;
        }
    }

    // Spreads both words over all bits, so the top bits can index a table. `seed` is secret
    // per process, so a program cannot choose attributes that all land on one probe chain.
    constexpr uint64_t mix(uint64_t seed) const {
        return (word0 ^ seed ^ (word1 * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    }
    constexpr bool operator==(const InternedAttributeKey&) const = default;
};

static_assert(InternedAttributeKey::from(Attribute::empty) == InternedAttributeKey{},
              "the default key is the empty attribute");

} // namespace orvik
