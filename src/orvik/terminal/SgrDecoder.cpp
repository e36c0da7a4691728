#include "orvik/terminal/SgrDecoder.h"

#include <algorithm>

namespace orvik {

namespace {

using Color = Attribute::Color;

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

void setUnderline(Attribute& attribute, UnderlineStyle style) {
    if (style == UnderlineStyle::none) {
        attribute.style.remove(CharacterStyle::underline);
    } else {
        attribute.style.insert(CharacterStyle::underline);
    }
    attribute.underlineStyle = style;
}

} // namespace

SgrDecoder::ExtendedColor SgrDecoder::parseExtendedColor(CsiParameters p, size_t start) noexcept {
    const size_t size = p.size();
    if (start >= size) {
        return {};
    }
    if (p.isSubParameter(start)) {
        size_t end = start + 1;
        while (end < size && p.isSubParameter(end)) {
            ++end;
        }
        const size_t items = end - start;
        ExtendedColor result{std::nullopt, items};
        if (p[start] == 5 && items >= 2) {
            result.color = Color::ansi256(limit255(p[start + 1]));
        } else if (p[start] == 2 && items == 4) {
            result.color = Color::trueColor(limit255(p[start + 1]), limit255(p[start + 2]),
                                            limit255(p[start + 3]));
        } else if (p[start] == 2 && items >= 5) {
            // 2:colour-space:r:g:b; the colour space is not used.
            result.color = Color::trueColor(limit255(p[start + 2]), limit255(p[start + 3]),
                                            limit255(p[start + 4]));
        }
        return result;
    }
    if (p[start] == 5 && start + 1 < size) {
        return {Color::ansi256(limit255(p[start + 1])), 2};
    }
    if (p[start] == 2 && start + 3 < size) {
        return {Color::trueColor(limit255(p[start + 1]), limit255(p[start + 2]),
                                 limit255(p[start + 3])),
                4};
    }
    return {std::nullopt, 1};
}

void SgrDecoder::apply(Attribute& attribute, CsiParameters p, SgrUnknownCodes* unknown) noexcept {
    const size_t size = p.size();
    if (size == 0 || (size == 1 && p[0] == 0)) {
        attribute = Attribute::empty;
        return;
    }
    size_t i = 0;
    while (i < size) {
        const int32_t code = p[i];
        size_t step = 1;
        switch (code) {
        case 0:
            attribute = Attribute::empty;
            break;
        case 1:
            attribute.style.insert(CharacterStyle::bold);
            break;
        case 2:
            attribute.style.insert(CharacterStyle::dim);
            break;
        case 3:
            attribute.style.insert(CharacterStyle::italic);
            break;
        case 4:
            if (i + 1 < size && p.isSubParameter(i + 1)) {
                const int32_t sub = p[i + 1];
                setUnderline(attribute, sub == 0 ? UnderlineStyle::none : underlineStyleFor(sub));
                step = 2;
            } else {
                setUnderline(attribute, UnderlineStyle::single);
            }
            break;
        case 5:
            attribute.style.insert(CharacterStyle::blink);
            break;
        case 7:
            attribute.style.insert(CharacterStyle::inverse);
            break;
        case 8:
            attribute.style.insert(CharacterStyle::invisible);
            break;
        case 9:
            attribute.style.insert(CharacterStyle::crossedOut);
            break;
        case 21:
            setUnderline(attribute, UnderlineStyle::double_);
            break;
        case 22:
            attribute.style.remove(CharacterStyle::bold | CharacterStyle::dim);
            break;
        case 23:
            attribute.style.remove(CharacterStyle::italic);
            break;
        case 24:
            setUnderline(attribute, UnderlineStyle::none);
            break;
        case 25:
            attribute.style.remove(CharacterStyle::blink);
            break;
        case 27:
            attribute.style.remove(CharacterStyle::inverse);
            break;
        case 28:
            attribute.style.remove(CharacterStyle::invisible);
            break;
        case 29:
            attribute.style.remove(CharacterStyle::crossedOut);
            break;
        case 39:
            attribute.fg = Color::defaultColor();
            break;
        case 49:
            attribute.bg = Color::defaultColor();
            break;
        case 59:
            attribute.underlineColor.reset();
            break;
        case 38:
        case 48:
        case 58: {
            const ExtendedColor extended = parseExtendedColor(p, i + 1);
            step += extended.consumed;
            if (extended.color) {
                if (code == 38) {
                    attribute.fg = *extended.color;
                } else if (code == 48) {
                    attribute.bg = *extended.color;
                } else {
                    attribute.underlineColor = *extended.color;
                }
            }
            break;
        }
        default:
            if (code >= 30 && code <= 37) {
                attribute.fg = Color::ansi256(uint8_t(code - 30));
            } else if (code >= 90 && code <= 97) {
                attribute.fg = Color::ansi256(uint8_t(code - 90 + 8));
            } else if (code >= 40 && code <= 47) {
                attribute.bg = Color::ansi256(uint8_t(code - 40));
            } else if (code >= 100 && code <= 107) {
                attribute.bg = Color::ansi256(uint8_t(code - 100 + 8));
            } else if (unknown) {
                unknown->add(code);
            }
            break;
        }
        i += step;
    }
}

} // namespace orvik
