/*
 * Stores and reads back the character of a cell, and every write sets the width and its state code
 * together.
 */
#include "orvik/cells/CharData.h"

#include "base/Utf8.h"

namespace orvik {

// Default-constructed: code 0 and width 1, which getCharacter reads as a space.
const CharData CharData::Null{};

void CharData::setValue(char32_t scalar, int size) {
    code = int32_t(scalar);
    graphemeScalarValues.reset();
    width = int8_t(size);
    widthStateCode = widthStateCodeFor(size);
}

void CharData::setCharacter(std::u32string_view scalars, int size) {
    // Zero or one scalar takes the single-scalar path, so a cluster is stored only for two or more
    // scalars. An empty view becomes code 0.
    if (scalars.size() <= 1) {
        setValue(scalars.empty() ? 0 : scalars.front(), size);
        return;
    }
    code = int32_t(scalars.front());
    graphemeScalarValues.emplace(scalars);
    width = int8_t(size);
    widthStateCode = widthStateCodeFor(size);
}

std::u32string CharData::getCharacter() const {
    if (graphemeScalarValues) {
        std::u32string out;
        for (char32_t s : *graphemeScalarValues) {
            // A cluster whose first scalar is 0 or invalid yields nothing and falls back to code
            // below; a cluster starting with U+D800 reads as a space.
            if (s == 0 || !isValidScalar(s)) {
                break;
            }
            out += s;
        }
        if (!out.empty()) {
            return out;
        }
    }
    char32_t scalar = char32_t(code);
    if (code <= 0 || !isValidScalar(scalar)) {
        return U" ";
    }
    return std::u32string(1, scalar);
}

std::string CharData::getText() const {
    std::string out;
    for (char32_t s : getCharacter()) {
        base::appendUtf8(out, s);
    }
    return out;
}

} // namespace orvik
