#pragma once
// Finds where a run of ordinary bytes ends: the first C0 byte of printable text, the first
// control or C1 byte of a string payload, the first byte that ends DCS data. These scans are
// where the parser spends its time on bulk output, so they go 16 bytes at a time with SSE2
// (baseline on x86-64); the scalar forms serve other targets and are the reference in tests.

#include <cstdint>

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
