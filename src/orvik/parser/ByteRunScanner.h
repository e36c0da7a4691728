#pragma once
// Finds where a run of ordinary bytes ends: the first C0 byte of printable text, the first
// control or C1 byte of a string payload, the first byte that ends DCS data. These scans are
// where the parser spends its time on bulk output, so they go 16 bytes at a time with SSE2
// (baseline on x86-64); the scalar forms serve other targets and are the reference in tests.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik::ByteRunScanner {

namespace scalar {

inline const uint8_t* firstC0Byte(const uint8_t* p, const uint8_t* end) noexcept {
    while (p < end && *p >= 0x20) {
        ++p;
    }
    return p;
}

// A byte below 0x20 or a C1 byte 0x80-0x9F: the bytes where a string payload needs a decision.
inline const uint8_t* firstStringStop(const uint8_t* p, const uint8_t* end) noexcept {
    while (p < end && *p >= 0x20 && (*p < 0x80 || *p > 0x9F)) {
        ++p;
    }
    return p;
}

inline bool isDcsStop(uint8_t b) noexcept {
    return b == 0x18 || b == 0x1A || b == 0x1B || b == 0x7F || (b >= 0x80 && b <= 0x9F);
}

// CAN, SUB, ESC, DEL or a C1 byte: everything else inside DCS data is payload.
inline const uint8_t* firstDcsStop(const uint8_t* p, const uint8_t* end) noexcept {
    while (p < end && !isDcsStop(*p)) {
        ++p;
    }
    return p;
}

} // namespace scalar

#if defined(__SSE2__)

namespace sse2 {

inline __m128i below20(__m128i v) noexcept {
    // Unsigned v <= 0x1F: saturating subtraction leaves zero exactly for those bytes.
    return _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
}

inline __m128i c1(__m128i v) noexcept {
    // Flipping the top bit maps 0x80-0x9F onto 0x00-0x1F.
    return below20(_mm_xor_si128(v, _mm_set1_epi8(char(0x80))));
}

struct C0 {
    static __m128i stops(__m128i v) noexcept { return below20(v); }
};
struct StringStop {
    static __m128i stops(__m128i v) noexcept { return _mm_or_si128(below20(v), c1(v)); }
};
struct DcsStop {
    static __m128i stops(__m128i v) noexcept {
        // 0x18, 0x1A, 0x1B: (v | 0x03) == 0x1B catches 0x18-0x1B, then 0x19 is taken back out.
        const __m128i low =
            _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x03)), _mm_set1_epi8(0x1B));
        const __m128i is19 = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x19));
        const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
        return _mm_or_si128(_mm_or_si128(_mm_andnot_si128(is19, low), del), c1(v));
    }
};

// Scans whole 16-byte blocks; the last partial block is read as the final 16 bytes of the span
// (overlapping bytes already known to be clean), so nothing is read outside [p, end).
template <class Stops>
inline const uint8_t* scan(const uint8_t* p, const uint8_t* end) noexcept {
    const uint8_t* const start = p;
    while (end - p >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const unsigned ma = unsigned(_mm_movemask_epi8(Stops::stops(a)));
        const unsigned mb = unsigned(_mm_movemask_epi8(Stops::stops(b)));
        if ((ma | mb) != 0) {
            return ma != 0 ? p + __builtin_ctz(ma) : p + 16 + __builtin_ctz(mb);
        }
        p += 32;
    }
    while (end - p >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m = unsigned(_mm_movemask_epi8(Stops::stops(a)));
        if (m != 0) {
            return p + __builtin_ctz(m);
        }
        p += 16;
    }
    if (p == end) {
        return end;
    }
    if (end - start >= 16) {
        const uint8_t* const last = end - 16;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
        unsigned m = unsigned(_mm_movemask_epi8(Stops::stops(a)));
        m &= ~0u << unsigned(p - last);
        return m != 0 ? last + __builtin_ctz(m) : end;
    }
    return nullptr; // fewer than 16 bytes in all: the caller finishes singly
}

} // namespace sse2

#endif

// Decimal parameters eight bytes at a time. The word is the eight bytes loaded in memory order
// (little-endian: the first byte is the lowest).
inline uint64_t load64(const uint8_t* p) noexcept {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// How many of the word's bytes, from the first, are ASCII digits (8 when all are).
inline unsigned leadingDigitCount(uint64_t word) noexcept {
    // Digits become 0-9; adding 0x76 sets a byte's top bit exactly when it was 10 or more.
    // Only a byte that is itself no digit can carry into the next, so the lowest flagged byte
    // is the first non-digit.
    const uint64_t t = word ^ 0x3030303030303030;
    const uint64_t nonDigit = (t | (t + 0x7676767676767676)) & 0x8080808080808080;
    return nonDigit == 0 ? 8 : unsigned(__builtin_ctzll(nonDigit)) >> 3;
}

// The value of the first `digits` bytes (1-7, all ASCII digits) of the word.
inline uint32_t decimalValue(uint64_t word, unsigned digits) noexcept {
    // Shifted up so that the number ends in the top byte; the bytes below read as leading
    // zeros. Then pairs, quads and the two halves are combined by multiplication.
    uint64_t v = ((word ^ 0x3030303030303030) << (8 * (8 - digits))) & 0x0F0F0F0F0F0F0F0F;
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return uint32_t(((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32);
}

// Short runs (one echoed character, a word between two escapes) are settled before the vector
// set-up costs anything: up to 8 bytes are checked singly first.
inline const uint8_t* firstC0Byte(const uint8_t* p, const uint8_t* end) noexcept {
    for (int i = 0; i < 8; ++i, ++p) {
        if (p == end || *p < 0x20) {
            return p;
        }
    }
#if defined(__SSE2__)
    if (const uint8_t* r = sse2::scan<sse2::C0>(p, end)) {
        return r;
    }
#endif
    return scalar::firstC0Byte(p, end);
}

inline const uint8_t* firstStringStop(const uint8_t* p, const uint8_t* end) noexcept {
#if defined(__SSE2__)
    if (const uint8_t* r = sse2::scan<sse2::StringStop>(p, end)) {
        return r;
    }
#endif
    return scalar::firstStringStop(p, end);
}

inline const uint8_t* firstDcsStop(const uint8_t* p, const uint8_t* end) noexcept {
#if defined(__SSE2__)
    if (const uint8_t* r = sse2::scan<sse2::DcsStop>(p, end)) {
        return r;
    }
#endif
    return scalar::firstDcsStop(p, end);
}

} // namespace orvik::ByteRunScanner
