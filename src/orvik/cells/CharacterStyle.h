#pragma once
// The style bits of a cell (bold, underline, ...) and its underline shape. Both are one byte
// so that an interned attribute stays 14 bytes.

#include <cstdint>

namespace orvik {

// An option set of SGR renditions. The bit values are stored in interned attributes and in
// legacy packed attributes, so they never change.
struct CharacterStyle {
    uint8_t rawValue = 0;

    constexpr CharacterStyle() = default;
    constexpr explicit CharacterStyle(uint8_t raw) : rawValue(raw) {}

    // Legacy 32-bit packed attributes keep the style from bit 18 upwards.
    static constexpr CharacterStyle fromLegacyAttribute(uint32_t attribute) {
        return CharacterStyle(uint8_t(attribute >> 18));
    }

    static const CharacterStyle none;
    static const CharacterStyle bold;
    static const CharacterStyle underline;
    static const CharacterStyle blink;
    static const CharacterStyle inverse;
    static const CharacterStyle invisible;
    static const CharacterStyle dim;
    static const CharacterStyle italic;
    static const CharacterStyle crossedOut;

    constexpr bool contains(CharacterStyle other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(CharacterStyle other) { rawValue |= other.rawValue; }
    constexpr void remove(CharacterStyle other) { rawValue &= uint8_t(~other.rawValue); }

    constexpr CharacterStyle operator|(CharacterStyle other) const {
        return CharacterStyle(uint8_t(rawValue | other.rawValue));
    }
    constexpr CharacterStyle operator&(CharacterStyle other) const {
        return CharacterStyle(uint8_t(rawValue & other.rawValue));
    }
    constexpr bool operator==(const CharacterStyle&) const = default;
};

inline constexpr CharacterStyle CharacterStyle::none{0x00};
inline constexpr CharacterStyle CharacterStyle::bold{0x01};
inline constexpr CharacterStyle CharacterStyle::underline{0x02};
inline constexpr CharacterStyle CharacterStyle::blink{0x04};
inline constexpr CharacterStyle CharacterStyle::inverse{0x08};
inline constexpr CharacterStyle CharacterStyle::invisible{0x10};
inline constexpr CharacterStyle CharacterStyle::dim{0x20};
inline constexpr CharacterStyle CharacterStyle::italic{0x40};
inline constexpr CharacterStyle CharacterStyle::crossedOut{0x80};

// `double_` carries a trailing underscore because `double` is a keyword.
enum class UnderlineStyle : uint8_t {
    none = 0,
    single = 1,
    double_ = 2,
    curly = 3,
    dotted = 4,
    dashed = 5,
};

} // namespace orvik
