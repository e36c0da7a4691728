/*
 * Decodes the parameters of one SGR sequence into edits of an InternedAttributeKey. apply walks
 * the codes left to right. It handles 4 with a sub-parameter itself, sends the colour introducers
 * 38, 48 and 58 through extendedColorCode, and passes every other code to applyRendition, whose
 * misses go to the optional SgrUnknownCodes. parseExtendedColor uses the same colour reader and
 * only wraps its code as a colour.
 */
#include "orvik/terminal/SgrDecoder.h"

#include <algorithm>

namespace orvik {

namespace {

// Out-of-range components and palette indexes saturate, so 300 becomes 255.
constexpr uint8_t limit255(int32_t value) {
    return uint8_t(std::clamp<int32_t>(value, 0, 255));
}

constexpr UnderlineStyle underlineStyleFor(int32_t subParameter) {
    switch (subParameter) {
    case 2:
        return UnderlineStyle::double_;
    case 3:
        return UnderlineStyle::curly;
    case 4:
        return UnderlineStyle::dotted;
    case 5:
        return UnderlineStyle::dashed;
    default:
        return UnderlineStyle::single;
    }
}

// The colour code that follows 38, 48 or 58 at `start`, as parseExtendedColor reads it, without
// building an optional colour: `consumed` as there, and false when the group names no colour.
inline bool extendedColorCode(CsiParameters p, size_t start, uint32_t& code, size_t& consumed) {
    const size_t size = p.size();
    if (start >= size) {
        consumed = 0;
        return false;
    }
    // In colon form the group is every sub-parameter from start on, and all of it is consumed even
    // when it names no colour. Example: 38:2:1:10:20:30 has five items, so red is read from start
    // + 2 and the colour space 1 is skipped.
    if (p.isSubParameter(start)) {
        size_t end = start + 1;
        while (end < size && p.isSubParameter(end)) {
            ++end;
        }
        const size_t items = end - start;
        consumed = items;
        if (p[start] == 5 && items >= 2) {
            code = InternedAttributeKey::ansi256Code(limit255(p[start + 1]));
            return true;
        }
        if (p[start] == 2 && (items == 4 || items >= 5)) {
            // 2:colour-space:r:g:b; the colour space is not used.
            const size_t rgb = items == 4 ? start + 1 : start + 2;
            code = InternedAttributeKey::trueColorCode(limit255(p[rgb]), limit255(p[rgb + 1]),
                                                       limit255(p[rgb + 2]));
            return true;
        }
        return false;
    }
    if (p[start] == 5 && start + 1 < size) {
        code = InternedAttributeKey::ansi256Code(limit255(p[start + 1]));
        consumed = 2;
        return true;
    }
    if (p[start] == 2 && start + 3 < size) {
        code = InternedAttributeKey::trueColorCode(limit255(p[start + 1]), limit255(p[start + 2]),
                                                   limit255(p[start + 3]));
        consumed = 4;
        return true;
    }
    // Only the selector is taken, so with 38;2;10;20 and nothing after it, 10 and 20 are then read
    // as ordinary codes.
    consumed = 1;
    return false;
}

} // namespace

SgrDecoder::ExtendedColor SgrDecoder::parseExtendedColor(CsiParameters p, size_t start) noexcept {
    uint32_t code = 0;
    ExtendedColor result;
    if (extendedColorCode(p, start, code, result.consumed)) {
        result.color = InternedAttributeKey::color(code);
    }
    return result;
}

void SgrDecoder::apply(InternedAttributeKey& key, CsiParameters p,
                       SgrUnknownCodes* unknown) noexcept {
    const size_t size = p.size();
    if (size == 0 || (size == 1 && p[0] == 0)) {
        key = InternedAttributeKey{};
        return;
    }
    size_t i = 0;
    while (i < size) {
        const int32_t code = p[i];
        size_t step = 1;
        switch (code) {
        case 4:
            // A colon sub-parameter after 4 picks the underline style: 4:0 removes it, 4:3 is
            // curly, and an unknown style falls back to single.
            if (i + 1 < size && p.isSubParameter(i + 1)) {
                const int32_t sub = p[i + 1];
                key.setUnderline(sub == 0 ? UnderlineStyle::none : underlineStyleFor(sub));
                step = 2;
            } else {
                key.setUnderline(UnderlineStyle::single);
            }
            break;
        case 38:
        case 48:
        case 58: {
            uint32_t color = 0;
            size_t consumed = 0;
            const bool named = extendedColorCode(p, i + 1, color, consumed);
            // The step counts the code plus what the colour reader took, so 38;5;196 advances by 3
            // whether or not a colour was named.
            step += consumed;
            if (named) {
                if (code == 38) {
                    key.setForeground(color);
                } else if (code == 48) {
                    key.setBackground(color);
                } else {
                    key.setUnderlineColor(color);
                }
            }
            break;
        }
        default:
            // Codes that no rendition answers to are recorded only when the caller passed a
            // collector.
            if (!applyRendition(key, code) && unknown) {
                unknown->add(code);
            }
            break;
        }
        i += step;
    }
}

} // namespace orvik
