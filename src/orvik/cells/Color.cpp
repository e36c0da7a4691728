/*
 * Parses X11-style colour specifications in the '#' and 'rgb:' forms into 16-bit components,
 * writes a colour back in the 'rgb:' form, and offers several fixed 16-entry palettes. Both parse
 * forms split the text into three hex fields of one to four digits and widen each field to 16 bits
 * with scaleToSixteenBits. Each palette is a function-local static, built on its first call.
 */
#include "orvik/cells/Color.h"

#include <algorithm>
#include <cstdio>

namespace orvik {

namespace {

// Gives -1 for any non-hex character, so the caller can reject the whole field.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// 1-4 hex digits; nullopt for anything else.
std::optional<uint32_t> parseHexField(std::string_view digits) {
    // At most four digits, so every accepted field fits in 16 bits.
    if (digits.empty() || digits.size() > 4) {
        return std::nullopt;
    }
    uint32_t v = 0;
    for (char c : digits) {
        int d = hexValue(c);
        if (d < 0) {
            return std::nullopt;
        }
        v = (v << 4) | uint32_t(d);
    }
    return v;
}

// Widens a field of `digits` hex digits to 16 bits by repeating its bit pattern, so the
// largest value of every width maps to 0xffff ("#fff" is white, not 0xf0f0).
uint16_t scaleToSixteenBits(uint32_t v, size_t digits) {
    switch (digits) {
    case 1:
        // One digit: 0xf * 0x1111 = 0xffff, and 0x8 * 0x1111 = 0x8888.
        return uint16_t(v * 0x1111);
    case 2:
        // Two digits: 0x80 * 257 = 0x8080, and 0xff * 257 = 0xffff.
        return uint16_t(v * 257);
    case 3:
        // Three digits: the top digit is appended, so 0xabc becomes (0xabc0 | 0xa) = 0xabca.
        return uint16_t((v << 4) | (v >> 8));
    default:
        // Four digits are already 16 bits, and any other width also ends here.
        return uint16_t(v);
    }
}

Color eightBit(uint32_t rgb) {
    // Splits 0xRRGGBB into its three bytes: 0xcd0000 gives 205, 0, 0.
    return Color::fromEightBit(int(rgb >> 16), int((rgb >> 8) & 0xff), int(rgb & 0xff));
}

std::array<Color, 16> eightBitPalette(const std::array<uint32_t, 16>& rgb) {
    std::array<Color, 16> out;
    for (size_t i = 0; i < 16; ++i) {
        out[i] = eightBit(rgb[i]);
    }
    return out;
}

} // namespace

std::string Color::formatAsXcolor() const {
    char text[32];
    // Each component is zero-padded to four digits, the widest field parseColor accepts: 0x00ff
    // prints as 00ff.
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", unsigned(red), unsigned(green),
                  unsigned(blue));
    return text;
}

std::optional<Color> Color::parseColor(std::string_view bytes) {
    if (!bytes.empty() && bytes.front() == '#') {
        std::string_view digits = bytes.substr(1);
        size_t n = digits.size();
        // The digits split into three equal fields of 1 to 4 digits each. '#ff8000' gives ff, 80
        // and 00, which scale to 0xffff, 0x8080 and 0x0000.
        if (n != 3 && n != 6 && n != 9 && n != 12) {
            return std::nullopt;
        }
        size_t per = n / 3;
        uint16_t c[3];
        for (size_t i = 0; i < 3; ++i) {
            auto v = parseHexField(digits.substr(i * per, per));
            if (!v) {
                return std::nullopt;
            }
            c[i] = scaleToSixteenBits(*v, per);
        }
        return Color(c[0], c[1], c[2]);
    }
    constexpr std::string_view kRgbPrefix = "rgb:";
    if (bytes.substr(0, kRgbPrefix.size()) != kRgbPrefix) {
        return std::nullopt;
    }
    std::string_view rest = bytes.substr(kRgbPrefix.size());
    uint32_t v[3];
    size_t longest = 0;
    for (size_t i = 0; i < 3; ++i) {
        size_t slash = rest.find('/');
        bool last = i == 2;
        // There must be exactly three fields: the first two end at a slash and the last contains
        // none. 'rgb:1/2' fails on its second field and 'rgb:1/2/3/4' on its third.
        if (last != (slash == std::string_view::npos)) {
            return std::nullopt;
        }
        std::string_view field = last ? rest : rest.substr(0, slash);
        auto parsed = parseHexField(field);
        if (!parsed) {
            return std::nullopt;
        }
        v[i] = *parsed;
        // The widest field sets the scaling for all three, so 'rgb:f/ff/ff' widens its red as two
        // digits, giving 0x0f0f rather than 0xffff.
        longest = std::max(longest, field.size());
        if (!last) {
            rest = rest.substr(slash + 1);
        }
    }
    // Every field is scaled by the width of the longest one, so "rgb:ff/80/0" keeps its 0.
    return Color(scaleToSixteenBits(v[0], longest), scaleToSixteenBits(v[1], longest),
                 scaleToSixteenBits(v[2], longest));
}

// These components are given as 0-255 values through fromEightBit.
const std::array<Color, 16>& Color::terminalAppColors() {
    static const std::array<Color, 16> colors = {
        fromEightBit(0, 0, 0),       fromEightBit(194, 54, 33),   fromEightBit(37, 188, 36),
        fromEightBit(173, 173, 39),  fromEightBit(73, 46, 225),   fromEightBit(211, 56, 211),
        fromEightBit(51, 187, 200),  fromEightBit(203, 204, 205), fromEightBit(129, 131, 131),
        fromEightBit(252, 57, 31),   fromEightBit(49, 231, 34),   fromEightBit(234, 236, 35),
        fromEightBit(88, 51, 255),   fromEightBit(249, 53, 248),  fromEightBit(20, 240, 240),
        fromEightBit(233, 235, 235),
    };
    return colors;
}

const std::array<Color, 16>& Color::xtermColors() {
    // Each entry is 0xRRGGBB and is widened through eightBit.
    static const std::array<Color, 16> colors = eightBitPalette({
        0x000000,
        0xcd0000,
        0x00cd00,
        0xcdcd00,
        0x0000ee,
        0xcd00cd,
        0x00cdcd,
        0xe5e5e5,
        0x7f7f7f,
        0xff0000,
        0x00ff00,
        0xffff00,
        0x5c5cff,
        0xff00ff,
        0x00ffff,
        0xffffff,
    });
    return colors;
}

const std::array<Color, 16>& Color::vgaColors() {
    static const std::array<Color, 16> colors = eightBitPalette({
        0x000000,
        0xaa0000,
        0x00aa00,
        0xaa5500,
        0x0000aa,
        0xaa00aa,
        0x00aaaa,
        0xaaaaaa,
        0x555555,
        0xff5555,
        0x55ff55,
        0xffff55,
        0x5555ff,
        0xff55ff,
        0x55ffff,
        0xffffff,
    });
    return colors;
}

const std::array<Color, 16>& Color::defaultInstalledColors() {
    // Unlike the other palettes, these entries are given directly as 16-bit components rather than
    // widened from bytes.
    static const std::array<Color, 16> colors = {
        Color(0x0000, 0x0000, 0x0000), Color(0x9999, 0x0000, 0x0101), Color(0x0000, 0xa6a6, 0x0303),
        Color(0x9999, 0x9999, 0x0000), Color(0x0303, 0x0000, 0xb2b2), Color(0xb2b2, 0x0000, 0xb2b2),
        Color(0x0000, 0xa5a5, 0xb2b2), Color(0xbfbf, 0xbfbf, 0xbfbf), Color(0x8a8a, 0x8989, 0x8a8a),
        Color(0xe5e5, 0x0000, 0x0101), Color(0x0000, 0xd8d8, 0x0000), Color(0xe5e5, 0xe5e5, 0x0000),
        Color(0x0707, 0x0000, 0xfefe), Color(0xe5e5, 0x0000, 0xe5e5), Color(0x0000, 0xe5e5, 0xe5e5),
        Color(0xe5e5, 0xe5e5, 0xe5e5),
    };
    return colors;
}

const std::array<Color, 16>& Color::paleColors() {
    // Same 0xRRGGBB form as the xterm and VGA tables, widened the same way.
    static const std::array<Color, 16> colors = eightBitPalette({
        0x2e3436,
        0xcc0000,
        0x4e9a06,
        0xc4a000,
        0x3465a4,
        0x75507b,
        0x06989a,
        0xd3d7cf,
        0x555753,
        0xef2929,
        0x8ae234,
        0xfce94f,
        0x729fcf,
        0xad7fa8,
        0x34e2e2,
        0xeeeeec,
    });
    return colors;
}

} // namespace orvik
