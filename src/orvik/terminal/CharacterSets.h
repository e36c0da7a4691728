#pragma once
// The 94-character sets a program can designate into G0-G3 (SCS): DEC Special Graphics (line
// drawing), the United Kingdom set and the DEC national replacement sets. Each maps some of the
// bytes 0x20-0x7E to other characters; plain ASCII needs no map. The tables are constant and
// shared by every terminal.

#include <array>
#include <cstdint>
#include <optional>

namespace orvik {

struct CharacterSetMap {
    // Index byte - 0x20; 0 leaves the byte as it is.
    std::array<char32_t, 95> glyphs{};

    // The character a byte below 0x7F prints as.
    constexpr char32_t translate(uint8_t byte) const {
        if (byte < 0x20 || byte > 0x7E) {
            return byte;
        }
        char32_t mapped = glyphs[byte - 0x20];
        return mapped ? mapped : char32_t(byte);
    }
};

struct CharacterSets {
    // The set a designation final byte names: a map, null for US-ASCII ('B'), or absent for a
    // final byte no set has.
    static std::optional<const CharacterSetMap*> forFinal(uint8_t final);

    static const CharacterSetMap decSpecialGraphics;
    static const CharacterSetMap unitedKingdom;
};

} // namespace orvik
