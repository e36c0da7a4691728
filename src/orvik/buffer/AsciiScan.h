#pragma once
// Finds the leading run of printable ASCII (0x20-0x7E) in a byte string, 16 bytes at a time:
// the print path's fast route writes such runs straight into a line.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik {

inline size_t printableAsciiPrefix(const uint8_t* bytes, size_t length) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i above = _mm_set1_epi8(0x7F);
    while (i + 16 <= length) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // Signed compares: bytes 0x80-0xFF are negative and fail the first test.
        __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(chunk, below), _mm_cmplt_epi8(chunk, above));
        unsigned mask = unsigned(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF) {
            return i + size_t(__builtin_ctz(~mask));
        }
        i += 16;
    }
#endif
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
        ++i;
    }
    return i;
}

} // namespace orvik
