#pragma once
// One screen cell in a 64-bit word. A line is a flat array of these: the character (or the id
// of an interned grapheme cluster), the id of an interned attribute, and the per-cell flags.
// Erased cells that only carry a background colour encode it inline and need no attribute.
//
//   bits  0-1   kind
//   bits  2-25  kind 0: scalar (0 = empty); kind 1: grapheme id (>= 1);
//               kind 2: palette index (bits 2-9); kind 3: 24-bit RGB, red in the low byte
//   bits 26-41  attribute id (kinds 0 and 1; 0 = Attribute::empty)
//   bits 42-43  width state
//   bit  44     protected
//   bits 45-60  payload atom code
//   bits 61-63  semantic content code (0-6)

#include <cstdint>

namespace orvik {

enum class CellKind : uint8_t {
    scalar = 0,
    grapheme = 1,
    paletteBlank = 2,
    trueColorBlank = 3,
};

enum class WidthState : uint8_t {
    narrow = 0,
    wide = 1,
    zeroWidth = 2,
};

struct PackedCell {
    uint64_t rawValue = 0;

    static constexpr int kContentShift = 2;
    static constexpr int kAttributeShift = 26;
    static constexpr int kWidthShift = 42;
    static constexpr int kProtectedShift = 44;
    static constexpr int kPayloadShift = 45;
    static constexpr int kSemanticShift = 61;

    static constexpr uint64_t kKindMask = 0x3;
    static constexpr uint64_t kContentMask = uint64_t(0xFFFFFF) << kContentShift;
    static constexpr uint64_t kAttributeMask = uint64_t(0xFFFF) << kAttributeShift;
    static constexpr uint64_t kWidthMask = uint64_t(0x3) << kWidthShift;
    static constexpr uint64_t kProtectedMask = uint64_t(1) << kProtectedShift;
    static constexpr uint64_t kPayloadMask = uint64_t(0xFFFF) << kPayloadShift;
    static constexpr uint64_t kSemanticMask = uint64_t(0x7) << kSemanticShift;
    // Everything but the character and the attribute.
    static constexpr uint64_t kFlagsMask =
        kWidthMask | kProtectedMask | kPayloadMask | kSemanticMask;

    static constexpr uint32_t kMaxGraphemeID = 0xFFFFFF;
    static constexpr uint8_t kMaxSemanticCode = 6;

    constexpr PackedCell() = default;
    constexpr explicit PackedCell(uint64_t raw) : rawValue(raw) {}

    // The builders below place their fields unchecked; the print path uses them with values it
    // has already validated. CellArena::pack is the checked entry.
    static constexpr uint64_t flagBits(WidthState width, uint16_t payload, uint8_t semantic,
                                       bool isProtected) {
        return (uint64_t(uint8_t(width) & 0x3) << kWidthShift) |
               (uint64_t(isProtected) << kProtectedShift) | (uint64_t(payload) << kPayloadShift) |
               (uint64_t(semantic & 0x7) << kSemanticShift);
    }
    static constexpr PackedCell makeScalar(char32_t scalar, uint16_t attributeID,
                                           WidthState width = WidthState::narrow,
                                           uint16_t payload = 0, uint8_t semantic = 0,
                                           bool isProtected = false) {
        return PackedCell((uint64_t(scalar & 0xFFFFFF) << kContentShift) |
                          (uint64_t(attributeID) << kAttributeShift) |
                          flagBits(width, payload, semantic, isProtected));
    }
    static constexpr PackedCell makeGrapheme(uint32_t graphemeID, uint16_t attributeID,
                                             WidthState width, uint16_t payload = 0,
                                             uint8_t semantic = 0, bool isProtected = false) {
        return PackedCell(uint64_t(CellKind::grapheme) |
                          (uint64_t(graphemeID & kMaxGraphemeID) << kContentShift) |
                          (uint64_t(attributeID) << kAttributeShift) |
                          flagBits(width, payload, semantic, isProtected));
    }
    static constexpr PackedCell makePaletteBlank(uint8_t index,
                                                 WidthState width = WidthState::narrow,
                                                 uint16_t payload = 0, uint8_t semantic = 0,
                                                 bool isProtected = false) {
        return PackedCell(uint64_t(CellKind::paletteBlank) | (uint64_t(index) << kContentShift) |
                          flagBits(width, payload, semantic, isProtected));
    }
    static constexpr PackedCell makeTrueColorBlank(uint8_t red, uint8_t green, uint8_t blue,
                                                   WidthState width = WidthState::narrow,
                                                   uint16_t payload = 0, uint8_t semantic = 0,
                                                   bool isProtected = false) {
        uint32_t rgb = uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16);
        return PackedCell(uint64_t(CellKind::trueColorBlank) | (uint64_t(rgb) << kContentShift) |
                          flagBits(width, payload, semantic, isProtected));
    }

    constexpr CellKind kind() const { return CellKind(rawValue & kKindMask); }
    // The 24-bit content field: scalar, grapheme id, palette index or RGB depending on kind.
    constexpr uint32_t content() const {
        return uint32_t((rawValue & kContentMask) >> kContentShift);
    }
    constexpr char32_t scalar() const { return char32_t(content()); }
    constexpr uint32_t graphemeID() const { return content(); }
    constexpr uint8_t paletteIndex() const { return uint8_t(content()); }
    constexpr uint8_t red() const { return uint8_t(content()); }
    constexpr uint8_t green() const { return uint8_t(content() >> 8); }
    constexpr uint8_t blue() const { return uint8_t(content() >> 16); }
    constexpr uint16_t attributeID() const {
        return uint16_t((rawValue & kAttributeMask) >> kAttributeShift);
    }
    constexpr uint8_t widthStateCode() const {
        return uint8_t((rawValue & kWidthMask) >> kWidthShift);
    }
    // Columns the cell occupies: 1, 2, or 0 for zero width (and for the unused state 3).
    constexpr int width() const {
        switch (widthStateCode()) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 0;
        }
    }
    constexpr bool isProtected() const { return (rawValue & kProtectedMask) != 0; }
    constexpr uint16_t payloadCode() const {
        return uint16_t((rawValue & kPayloadMask) >> kPayloadShift);
    }
    constexpr uint8_t semanticContentCode() const { return uint8_t(rawValue >> kSemanticShift); }

    // True for a scalar or a grapheme cluster; false for empty and colour-only blank cells.
    constexpr bool hasCharacter() const {
        return kind() == CellKind::grapheme || (kind() == CellKind::scalar && scalar() != 0);
    }
    constexpr bool isBlankWithColor() const {
        return kind() == CellKind::paletteBlank || kind() == CellKind::trueColorBlank;
    }

    constexpr bool hasValidEncoding() const {
        if (semanticContentCode() > kMaxSemanticCode) {
            return false;
        }
        switch (kind()) {
        case CellKind::scalar: {
            char32_t s = scalar();
            return s <= 0x10FFFF && (s < 0xD800 || s > 0xDFFF);
        }
        case CellKind::grapheme:
            return graphemeID() != 0;
        case CellKind::paletteBlank:
            return content() <= 0xFF;
        case CellKind::trueColorBlank:
            return true;
        }
        return false;
    }

    constexpr PackedCell withWidthState(WidthState width) const {
        return PackedCell((rawValue & ~kWidthMask) |
                          (uint64_t(uint8_t(width) & 0x3) << kWidthShift));
    }
    constexpr PackedCell withProtected(bool on) const {
        return PackedCell((rawValue & ~kProtectedMask) | (uint64_t(on) << kProtectedShift));
    }
    constexpr PackedCell withPayload(uint16_t code) const {
        return PackedCell((rawValue & ~kPayloadMask) | (uint64_t(code) << kPayloadShift));
    }
    // Codes above 6 are not representable; callers check with CellArena::pack's rule.
    constexpr PackedCell withSemanticContentCode(uint8_t code) const {
        return PackedCell((rawValue & ~kSemanticMask) | (uint64_t(code & 0x7) << kSemanticShift));
    }
    // Only meaningful for kinds 0 and 1.
    constexpr PackedCell withAttributeID(uint16_t id) const {
        return PackedCell((rawValue & ~kAttributeMask) | (uint64_t(id) << kAttributeShift));
    }

    constexpr bool operator==(const PackedCell&) const = default;
};

static_assert(sizeof(PackedCell) == 8, "a cell must stay one 64-bit word");

} // namespace orvik
