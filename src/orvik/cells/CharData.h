#pragma once
// The unpacked form of one cell: what the print path builds and what hosts, selection and
// search read. Lines store PackedCell; CellArena converts between the two.

#include "orvik/cells/Attribute.h"
#include "orvik/cells/TinyAtom.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

struct CharData {
    // The first (or only) scalar of the cell; 0 = empty cell.
    int32_t code = 0;
    // Every scalar of a multi-scalar grapheme cluster; absent for a single scalar.
    std::optional<std::u32string> graphemeScalarValues;
    // 1, 2 (wide), or 0 (right half of a wide character, or zero-width content).
    int8_t width = 1;
    TinyAtom payload;
    // 0 none, 1-4 prompt (initial, right, continuation, secondary), 5 input, 6 output; other
    // values read as none.
    uint8_t semanticContentCode = 0;
    // 0 narrow, 1 wide, 2 zero width; kept equal to what `width` implies.
    uint8_t widthStateCode = 0;
    bool isProtected = false;
    Attribute attribute;

    static const CharData Null;

    CharData() = default;
    CharData(const Attribute& attr, char32_t scalar, int size = 1) : attribute(attr) {
        setValue(scalar, size);
    }

    bool operator==(const CharData&) const = default;

    // Replaces the character with one scalar and sets the width.
    void setValue(char32_t scalar, int size);
    // Replaces the character with a cluster (a single scalar is stored as one) and sets the
    // width.
    void setCharacter(std::u32string_view scalars, int size);

    bool isSimpleRune() const { return !graphemeScalarValues.has_value(); }
    // semanticContentCode with values above 6 read as 0 (none).
    uint8_t effectiveSemanticContentCode() const {
        return semanticContentCode <= 6 ? semanticContentCode : 0;
    }

    // The cell's scalars: the cluster up to its first invalid scalar, or the single scalar;
    // an empty or invalid cell reads as one space.
    std::u32string getCharacter() const;
    // getCharacter() as UTF-8.
    std::string getText() const;

    static constexpr uint8_t widthStateCodeFor(int width) {
        return width == 0 ? 2 : width == 2 ? 1 : 0;
    }
    static constexpr bool isValidScalar(char32_t c) {
        return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    }
};

} // namespace orvik
