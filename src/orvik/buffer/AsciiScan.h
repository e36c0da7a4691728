#pragma once
// The print path's fast route for plain ASCII: finding the leading run of printable ASCII
// (0x20-0x7E) in a byte string, and writing such a run as packed cells. Both go 16 bytes at a
// time: on bulk output this is where printing spends its time.

#include "orvik/cells/PackedCell.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvik {

#if defined(__SSE2__)
namespace ascii_sse2 {

// Bit i set when byte i of the chunk is printable ASCII.
inline unsigned printableMask(__m128i chunk) noexcept {
    // Signed compares: bytes 0x80-0xFF are negative and fail the first test.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(0x1F)),
                                            _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x7F)));
    return unsigned(_mm_movemask_epi8(printable));
}

// Two cells from two 32-bit lanes (each the byte shifted into the scalar field) and `fill`.
inline void storeCellPair(PackedCell* out, __m128i wide32, __m128i fill) noexcept {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_unpacklo_epi32(wide32, zero), fill));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2),
                     _mm_or_si128(_mm_unpackhi_epi32(wide32, zero), fill));
}

// Eight cells from the low eight bytes of `chunk`.
inline void storeEightCells(PackedCell* out, __m128i chunk, __m128i fill) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide16 = _mm_slli_epi16(_mm_unpacklo_epi8(chunk, zero), 2);
    storeCellPair(out, _mm_unpacklo_epi16(wide16, zero), fill);
    storeCellPair(out + 4, _mm_unpackhi_epi16(wide16, zero), fill);
}

inline void storeSixteenCells(PackedCell* out, __m128i chunk, __m128i fill) noexcept {
    storeEightCells(out, chunk, fill);
    storeEightCells(out + 8, _mm_unpackhi_epi64(chunk, chunk), fill);
}

} // namespace ascii_sse2
#endif

inline size_t printableAsciiPrefix(const uint8_t* bytes, size_t length) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        for (; i + 16 <= length; i += 16) {
            const unsigned mask = ascii_sse2::printableMask(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
            if (mask != 0xFFFF) {
                return i + size_t(__builtin_ctz(~mask));
            }
        }
        if (i == length) {
            return i;
        }
        // The rest as the last 16 bytes, the ones already checked masked out.
        const size_t last = length - 16;
        const unsigned mask = ascii_sse2::printableMask(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last)));
        const unsigned failed = ~mask & 0xFFFF & (0xFFFFu << (i - last));
        return failed == 0 ? length : last + size_t(__builtin_ctz(failed));
    }
    if (length >= 8) {
        const unsigned mask =
            ascii_sse2::printableMask(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
        if ((mask & 0xFF) != 0xFF) {
            return size_t(__builtin_ctz(~mask));
        }
        i = 8;
    }
#endif
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
        ++i;
    }
    return i;
}

// Writes `count` cells: each byte of `bytes` as the scalar of a cell whose other bits are
// `base` (its scalar field zero).
inline void storeAsciiCells(PackedCell* out, const uint8_t* bytes, size_t count,
                            uint64_t base) noexcept {
    static_assert(PackedCell::kContentShift == 2 && sizeof(PackedCell) == 8);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i fill = _mm_set1_epi64x(int64_t(base));
    if (count >= 16) {
        for (; i + 16 <= count; i += 16) {
            ascii_sse2::storeSixteenCells(
                out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), fill);
        }
        if (i < count) {
            // The rest as the last 16 cells: the overlap is written twice with the same values.
            const size_t last = count - 16;
            ascii_sse2::storeSixteenCells(
                out + last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last)), fill);
        }
        return;
    }
    if (count >= 8) {
        ascii_sse2::storeEightCells(out, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)),
                                    fill);
        const size_t last = count - 8;
        ascii_sse2::storeEightCells(
            out + last, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + last)), fill);
        return;
    }
#endif
    for (; i < count; ++i) {
        out[i] = PackedCell(base | (uint64_t(bytes[i]) << PackedCell::kContentShift));
    }
}

} // namespace orvik
