#pragma once
// SGR (CSI ... m) as a pure function: the parameters of one sequence, semicolon and colon forms
// alike, change a working attribute. The terminal interns the result and logs the codes it did
// not know; nothing here touches terminal state. The work is done on the attribute's two-word
// key, which the terminal interns without converting it.

#include "orvik/cells/Attribute.h"
#include "orvik/parser/ByteRunScanner.h"
#include "orvik/parser/CsiParameters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik {

// The codes of one sequence that no rendition answers to, in order, for the caller's log.
struct SgrUnknownCodes {
    // Only the first `count` are written: SGR runs for every cell of a busy screen.
    std::array<uint16_t, kMaximumCsiParameters> codes;
    uint8_t count = 0;

    void add(int32_t code) noexcept {
        if (count < codes.size()) {
            codes[count++] = uint16_t(code);
        }
    }
};

// One code without sub-parameters or a colour after it (everything but 38, 48 and 58, and 4
// only as a plain 4). False, with the key untouched, for a code no rendition answers to.
constexpr bool applyRendition(InternedAttributeKey& key, int32_t code) noexcept {
    using S = CharacterStyle;
    using K = InternedAttributeKey;
    switch (code) {
    case 0:
        key = K{};
        return true;
    case 1:
        key.insertStyle(S::bold);
        return true;
    case 2:
        key.insertStyle(S::dim);
        return true;
    case 3:
        key.insertStyle(S::italic);
        return true;
    case 4:
        key.setUnderline(UnderlineStyle::single);
        return true;
    case 5:
        key.insertStyle(S::blink);
        return true;
    case 7:
        key.insertStyle(S::inverse);
        return true;
    case 8:
        key.insertStyle(S::invisible);
        return true;
    case 9:
        key.insertStyle(S::crossedOut);
        return true;
    case 21:
        key.setUnderline(UnderlineStyle::double_);
        return true;
    case 22:
        key.removeStyle(S::bold | S::dim);
        return true;
    case 23:
        key.removeStyle(S::italic);
        return true;
    case 24:
        key.setUnderline(UnderlineStyle::none);
        return true;
    case 25:
        key.removeStyle(S::blink);
        return true;
    case 27:
        key.removeStyle(S::inverse);
        return true;
    case 28:
        key.removeStyle(S::invisible);
        return true;
    case 29:
        key.removeStyle(S::crossedOut);
        return true;
    case 39:
        key.setForeground(K::kTagDefault);
        return true;
    case 49:
        key.setBackground(K::kTagDefault);
        return true;
    case 59:
        key.setUnderlineColor(K::kTagAbsent);
        return true;
    default:
        break;
    }
    if (code >= 30 && code <= 37) {
        key.setForeground(K::ansi256Code(uint8_t(code - 30)));
    } else if (code >= 90 && code <= 97) {
        key.setForeground(K::ansi256Code(uint8_t(code - 90 + 8)));
    } else if (code >= 40 && code <= 47) {
        key.setBackground(K::ansi256Code(uint8_t(code - 40)));
    } else if (code >= 100 && code <= 107) {
        key.setBackground(K::ansi256Code(uint8_t(code - 100 + 8)));
    } else {
        return false;
    }
    return true;
}

namespace sgredits {

// A rendition as masks on the key's two words: applyRendition changes each bit either to a
// constant or not at all, so keeping the bits it keeps and setting the ones it sets is the same
// edit without a branch per code.
struct Edit {
    enum Kind : uint8_t { rendition, extendedColor, unknown };
    uint64_t keep0 = 0;
    uint64_t set0 = 0;
    uint64_t keep1 = 0;
    uint64_t set1 = 0;
    Kind kind = unknown;
};

inline constexpr size_t kCodes = 108; // 0-107: every code with a meaning

constexpr std::array<Edit, kCodes> makeEdits() noexcept {
    std::array<Edit, kCodes> edits{};
    for (size_t code = 0; code < kCodes; ++code) {
        InternedAttributeKey zeros{0, 0};
        InternedAttributeKey ones{~uint64_t(0), ~uint64_t(0)};
        if (applyRendition(zeros, int32_t(code))) {
            applyRendition(ones, int32_t(code));
            edits[code] = {ones.word0, zeros.word0, ones.word1, zeros.word1, Edit::rendition};
        } else if (code == 38 || code == 48 || code == 58) {
            edits[code].kind = Edit::extendedColor;
        }
    }
    return edits;
}

inline constexpr std::array<Edit, kCodes> kEdits = makeEdits();

// The one-digit codes' masks, and at 10-15 an edit that changes nothing.
struct Masks {
    uint64_t keep0 = ~uint64_t(0);
    uint64_t set0 = 0;
    uint64_t keep1 = ~uint64_t(0);
    uint64_t set1 = 0;
};

constexpr std::array<Masks, 16> makeDigitEdits() noexcept {
    std::array<Masks, 16> edits{};
    for (size_t code = 0; code < 10; ++code) {
        edits[code] = {kEdits[code].keep0, kEdits[code].set0, kEdits[code].keep1,
                       kEdits[code].set1};
    }
    return edits;
}

inline constexpr std::array<Masks, 16> kDigitEdits = makeDigitEdits();
inline constexpr uint8_t kUnknownDigit = 6;
static_assert(kEdits[kUnknownDigit].kind == Edit::unknown);
static_assert(std::ranges::count(kEdits.begin(), kEdits.begin() + 10, Edit::rendition,
                                 &Edit::kind) == 9,
              "every other one-digit code is a rendition");

} // namespace sgredits

class SgrDecoder {
public:
    struct ExtendedColor {
        // Absent: the group named no colour; the target stays as it was.
        std::optional<Attribute::Color> color;
        // Parameters taken, counted from `start`; at least 1 whenever one remains.
        size_t consumed = 0;
    };

    // Walks every parameter left to right. A lone 0 (or no parameter at all) resets at once.
    static void apply(InternedAttributeKey& key, CsiParameters parameters,
                      SgrUnknownCodes* unknown = nullptr) noexcept;
    static void apply(Attribute& attribute, CsiParameters parameters,
                      SgrUnknownCodes* unknown = nullptr) noexcept {
        InternedAttributeKey key = InternedAttributeKey::from(attribute);
        apply(key, parameters, unknown);
        attribute = key.attribute();
    }

    // The colour that follows 38, 48 or 58; `start` is the index just after that code.
    // Colon form (38:5:n, 38:2:r:g:b, 38:2:cs:r:g:b) takes the whole colon group; semicolon form
    // takes 5;n or 2;r;g;b when complete, else only the selector, so what follows is read as
    // ordinary codes. Components and palette indexes are limited to 255.
    static ExtendedColor parseExtendedColor(CsiParameters parameters, size_t start) noexcept;

    // SGR read straight from the bytes of a sequence, for the forms busy screens send for nearly
    // every cell: `bytes` is just after "ESC [", and when the sequence is made of renditions and
    // semicolon colour forms (5;n and 2;r;g;b, complete), numbers of at most three digits and
    // ';', ending in 'm' within [bytes, end), it is applied to `key` exactly as apply() would
    // apply its parameters, and the byte after the 'm' is returned. Anything else (another final
    // byte, a colon, an intermediate or control, an unknown code, an incomplete colour, too many
    // parameters, fewer than eight bytes left to read at any number) returns null with `key`
    // untouched, for the parser's general route to read afresh.
    // Inline: it runs for nearly every cell of a busy screen, and a call would pass the key
    // through memory.
    [[gnu::always_inline]] static const uint8_t*
    applyBytes(const uint8_t* bytes, const uint8_t* end, InternedAttributeKey& key) noexcept;

private:
#if defined(__SSE2__)
    // A colour's r;g;b from the 16 bytes at `s` in one step, for the colours painting programs
    // send per cell: the three numbers end at the first three bytes that are no digit, and each
    // is read where it ends from the values of the number ending at every byte (the digit plus
    // ten times the one before and a hundred times the one before that). False, with nothing
    // moved, for anything the one-number read would not take (a component of four digits or
    // more, a separator other than ';' before the last) and for an empty red, which it would.
    static bool readRgb(const uint8_t*& s, uint32_t& red, uint32_t& green, uint32_t& blue,
                        uint8_t& next) noexcept {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const __m128i isDigit =
            _mm_cmpeq_epi8(_mm_subs_epu8(digits, _mm_set1_epi8(9)), _mm_setzero_si128());
        const auto nonDigit = unsigned(_mm_movemask_epi8(isDigit)) ^ 0xFFFF;
        const unsigned rest = nonDigit & (nonDigit - 1);
        const unsigned last = rest & (rest - 1);
        if (last == 0) {
            return false;
        }
        const unsigned redEnd = unsigned(std::countr_zero(nonDigit));
        const unsigned greenEnd = unsigned(std::countr_zero(rest));
        const unsigned blueEnd = unsigned(std::countr_zero(last));
        const auto semicolons =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'))));
        if (redEnd - 1 > 2 || greenEnd - redEnd > 4 || blueEnd - greenEnd > 4 ||
            ((semicolons >> redEnd) & (semicolons >> greenEnd) & 1) == 0) {
            return false;
        }
        // The bytes before `s` ("2;") shift in as zeros: no number reaches back past the ';'.
        const __m128i digit = _mm_and_si128(digits, isDigit);
        const __m128i digitBefore = _mm_slli_si128(isDigit, 1);
        const __m128i twoDigits = _mm_and_si128(isDigit, digitBefore);
        const __m128i tens = _mm_and_si128(_mm_slli_si128(digits, 1), twoDigits);
        // A tens digit is at most 9, so shifting 16-bit lanes cannot carry across bytes.
        alignas(16) uint8_t lastTwo[16];
        alignas(16) uint8_t first[16];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(lastTwo),
            _mm_add_epi8(digit, _mm_add_epi8(_mm_slli_epi16(tens, 3), _mm_add_epi8(tens, tens))));
        _mm_store_si128(reinterpret_cast<__m128i*>(first),
                        _mm_and_si128(_mm_slli_si128(digits, 2),
                                      _mm_and_si128(twoDigits, _mm_slli_si128(isDigit, 2))));
        red = lastTwo[redEnd - 1] + 100u * first[redEnd - 1];
        green = lastTwo[greenEnd - 1] + 100u * first[greenEnd - 1];
        blue = lastTwo[blueEnd - 1] + 100u * first[blueEnd - 1];
        next = s[blueEnd];
        s += blueEnd + 1;
        return true;
    }
#endif

    // The r;g;b of a colour and the byte after it, with `s` moved past that byte.
    static bool readComponents(const uint8_t*& s, const uint8_t* end, const uint8_t* lastLoad,
                               uint32_t& red, uint32_t& green, uint32_t& blue,
                               uint8_t& next) noexcept {
#if defined(__SSE2__)
        if (end - s >= 16) {
            return readRgb(s, red, green, blue, next);
        }
#endif
        // Only the last component may end the sequence: a shorter form reads differently, and
        // is the general route's.
        return readNumber(s, lastLoad, red, next) && next == ';' &&
               readNumber(s, lastLoad, green, next) && next == ';' &&
               readNumber(s, lastLoad, blue, next);
    }

    // One parameter at `s`, read from the four bytes there: a number of at most three digits
    // and the byte after it, with `s` moved past that byte. False for a longer number or when
    // fewer than eight bytes are left from `s`.
    static bool readNumber(const uint8_t*& s, const uint8_t* lastLoad, uint32_t& value,
                           uint8_t& next) noexcept {
        if (s > lastLoad) {
            return false;
        }
        // Digits become 0-9; adding 0x76 sets a byte's top bit exactly when it was 10 or more,
        // and only a byte that is no digit can carry into the next.
        const uint32_t t = uint32_t(ByteRunScanner::load64(s)) ^ 0x30303030;
        const uint32_t nonDigit = (t | (t + 0x76767676)) & 0x80808080;
        if (nonDigit == 0) {
            return false;
        }
        const unsigned digits = unsigned(__builtin_ctz(nonDigit)) >> 3;
        // Shifted up so the number ends in the top byte (no digits shift everything out), then
        // digit pairs and the two pairs combined by multiplication.
        uint32_t v = uint32_t(uint64_t(t) << (8 * (4 - digits))) & 0x0F0F0F0F;
        v = ((v * 2561) >> 8) & 0x00FF00FF;
        value = (v * 6553601) >> 16;
        next = s[digits];
        s += digits + 1;
        return true;
    }
};

inline const uint8_t* SgrDecoder::applyBytes(const uint8_t* s, const uint8_t* end,
                                             InternedAttributeKey& key) noexcept {
    using K = InternedAttributeKey;
    if (end - s < 8) {
        return nullptr;
    }
    const uint8_t* const lastLoad = end - 8;
    uint64_t word0 = key.word0;
    uint64_t word1 = key.word1;
    size_t count = 0;
    uint8_t next = 0;
    // Reads a colour's components (";" after each but the last) into `color`.
    auto readColor = [&](uint8_t selector, uint32_t & color) __attribute__((always_inline)) {
        if (selector == '5') {
            uint32_t index = 0;
            if (!readNumber(s, lastLoad, index, next)) {
                return false;
            }
            color = K::ansi256Code(uint8_t(std::min<uint32_t>(index, 255)));
            count += 2;
            return true;
        }
        uint32_t red = 0;
        uint32_t green = 0;
        uint32_t blue = 0;
        if (!readComponents(s, end, lastLoad, red, green, blue, next)) {
            return false;
        }
        if ((red | green | blue) > 255) {
            red = std::min<uint32_t>(red, 255);
            green = std::min<uint32_t>(green, 255);
            blue = std::min<uint32_t>(blue, 255);
        }
        color = K::trueColorCode(uint8_t(red), uint8_t(green), uint8_t(blue));
        count += 4;
        return true;
    };
    // 38, 48 or 58, by its first digit.
    auto setColor = [&](uint8_t first, uint32_t color) __attribute__((always_inline)) {
        if (first == '3') {
            word0 = (word0 & ~uint64_t(0xFFFFFFFF)) | color;
        } else if (first == '4') {
            word0 = uint32_t(word0) | (uint64_t(color) << K::kBackgroundShift);
        } else {
            word1 = (word1 & ~uint64_t(0xFFFFFFFF)) | color;
        }
    };
    // Painting programs start most sequences with a reset and a style or two ("0;", "0;1;",
    // "0;4;7;"). Up to four one-digit codes and their ';' at the start are applied as four
    // edits, those past the run as edits that change nothing, so the run's length, which
    // varies from cell to cell, costs no branch.
    {
        // Each 16-bit lane is below 10 exactly when it was a digit and ';'.
        const uint64_t lanes = ByteRunScanner::load64(s) ^ 0x3B303B303B303B30;
        constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFF;
        constexpr uint64_t kTop = 0x8000800080008000;
        const uint64_t outside = (((lanes & kLow15) + 0x7FF67FF67FF67FF6) | lanes) & kTop;
        if ((outside & 0x8000) == 0) {
            // Lanes from the first one outside the run up read 15, the edit of nothing.
            const uint64_t past = 0 - ((outside & (0 - outside)) >> 15);
            const uint64_t digits = (lanes | past) & 0x000F000F000F000F;
            const uint64_t unknown = digits ^ (0x0001000100010001 * sgredits::kUnknownDigit);
            if (((unknown - 0x0001000100010001) & ~unknown & kTop) != 0) {
                return nullptr;
            }
            for (int i = 0; i < 4; ++i) {
                const sgredits::Masks& edit = sgredits::kDigitEdits[(digits >> (16 * i)) & 0xF];
                word0 = (word0 & edit.keep0) | edit.set0;
                word1 = (word1 & edit.keep1) | edit.set1;
            }
            const unsigned run = unsigned(std::countr_zero(outside)) >> 4;
            s += 2 * run;
            count += run;
        }
    }
    // The parameters are counted and checked against the limit only at the end: every pass
    // moves on by at least one byte, so a long sequence costs its length and no more.
    do {
        if (s > lastLoad) {
            return nullptr;
        }
        const uint64_t word = ByteRunScanner::load64(s);
        // The forms busy screens send are settled by their bytes first: "38;5;", "48;5;",
        // "58;5;" and the same with "2;" (the mask lets '0'-'7' through at the first and
        // fourth byte), then a code of one digit; anything else is converted as a number.
        const auto b0 = uint8_t(word);
        const auto b1 = uint8_t(word >> 8);
        const auto b3 = uint8_t(word >> 24);
        if ((word & 0xFFF8FFFFF8) == 0x3B303B3830 && b0 >= '3' && b0 <= '5' &&
            (b3 == '5' || b3 == '2')) {
            s += 5;
            ++count;
            uint32_t color = 0;
            if (!readColor(b3, color)) {
                return nullptr;
            }
            setColor(b0, color);
            continue;
        }
        uint32_t code = uint8_t(b0 - '0');
        if (code <= 9 && (b1 == ';' || b1 == 'm')) {
            next = b1;
            s += 2;
        } else if (!readNumber(s, lastLoad, code, next) || code >= sgredits::kCodes) {
            return nullptr;
        }
        ++count;
        const sgredits::Edit& edit = sgredits::kEdits[code];
        if (edit.kind == sgredits::Edit::rendition) {
            word0 = (word0 & edit.keep0) | edit.set0;
            word1 = (word1 & edit.keep1) | edit.set1;
            continue;
        }
        // 38, 48 or 58 in a form the bytes above did not settle (leading zeros): "5;" or "2;"
        // and the numbers.
        if (edit.kind != sgredits::Edit::extendedColor || next != ';' || s > lastLoad) {
            return nullptr;
        }
        const auto selector = uint16_t(ByteRunScanner::load64(s));
        if (selector != ('5' | ';' << 8) && selector != ('2' | ';' << 8)) {
            return nullptr;
        }
        s += 2;
        uint32_t color = 0;
        if (!readColor(uint8_t(selector), color)) {
            return nullptr;
        }
        setColor(uint8_t('0' + code / 10), color);
    } while (next == ';');
    if (next != 'm' || count > kMaximumCsiParameters) {
        return nullptr;
    }
    key.word0 = word0;
    key.word1 = word1;
    return s;
}

} // namespace orvik
