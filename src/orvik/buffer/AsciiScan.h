#pragma once
// The print path's fast route for plain ASCII: finding the leading run of printable ASCII
// (0x20-0x7E) in a byte string, and writing such a run as packed cells. On bulk output this is
// where printing spends its time, so both go 16 bytes at a time with SSE2 (baseline on x86-64),
// or 32 with AVX2 where the CPU has it; the scalar forms serve other targets and are the
// reference in tests.

#include "orvik/cells/PackedCell.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVIK_ASCII_AVX2 1
#endif

namespace orvik {

#if ORVIK_ASCII_AVX2
namespace ascii_avx2 {

// The baseline is SSE2; where the CPU has AVX2 (checked once), four bytes become four cells in
// one instruction, a third of what SSE2 needs.
inline bool available() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

__attribute__((target("avx2"))) inline void storeFourCells(PackedCell* out, const uint8_t* bytes,
                                                           __m256i fill) noexcept {
    int32_t four;
    std::memcpy(&four, bytes, sizeof four);
    const __m256i wide = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_slli_epi64(wide, PackedCell::kContentShift), fill));
}

// Four cells or more.
__attribute__((target("avx2"))) inline void storeCells(PackedCell* out, const uint8_t* bytes,
                                                       size_t count, uint64_t base) noexcept {
    const __m256i fill = _mm256_set1_epi64x(int64_t(base));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        storeFourCells(out + i, bytes + i, fill);
        storeFourCells(out + i + 4, bytes + i + 4, fill);
        storeFourCells(out + i + 8, bytes + i + 8, fill);
        storeFourCells(out + i + 12, bytes + i + 12, fill);
    }
    for (; i + 4 <= count; i += 4) {
        storeFourCells(out + i, bytes + i, fill);
    }
    if (i < count) {
        storeFourCells(out + count - 4, bytes + count - 4, fill); // overlapping, same values
    }
}

// Bit i set when byte i of the 32 at `at` is printable ASCII.
__attribute__((target("avx2"))) inline unsigned printableMask(const uint8_t* at) noexcept {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return unsigned(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi8(chunk, _mm256_set1_epi8(0x1F)),
                                              _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7F), chunk))));
}

// 32 bytes or more.
__attribute__((target("avx2"))) inline size_t printablePrefix(const uint8_t* bytes,
                                                              size_t length) noexcept {
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const unsigned mask = printableMask(bytes + i);
        if (mask != 0xFFFFFFFF) {
            return i + size_t(__builtin_ctz(~mask));
        }
    }
    if (i == length) {
        return i;
    }
    const size_t last = length - 32;
    const unsigned failed = ~printableMask(bytes + last) & (0xFFFFFFFFu << (i - last));
    return failed == 0 ? length : last + size_t(__builtin_ctz(failed));
}

// Cells [from, to) of a run whose bytes [0, to) are all printable and whose cells before
// `from` are written already: the last four may overlap them, with the same values.
__attribute__((target("avx2"))) inline void storeCellRange(PackedCell* out, const uint8_t* bytes,
                                                           size_t from, size_t to,
                                                           __m256i fill) noexcept {
    size_t i = from;
    for (; i + 4 <= to; i += 4) {
        storeFourCells(out + i, bytes + i, fill);
    }
    if (i == to) {
        return;
    }
    if (to >= 4) {
        storeFourCells(out + to - 4, bytes + to - 4, fill);
        return;
    }
    const uint64_t base = uint64_t(_mm256_extract_epi64(fill, 0));
    for (; i < to; ++i) {
        out[i] = PackedCell(base | (uint64_t(bytes[i]) << PackedCell::kContentShift));
    }
}

// 32 bytes or more: the leading printable run found and stored in one pass, 32 bytes at a
// time, so that the run is read once and its end is found once. Writes cells only for the run.
__attribute__((target("avx2"))) inline size_t
storePrintablePrefix(PackedCell* out, const uint8_t* bytes, size_t length, uint64_t base) noexcept {
    const __m256i fill = _mm256_set1_epi64x(int64_t(base));
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const unsigned mask = printableMask(bytes + i);
        if (mask != 0xFFFFFFFF) {
            const size_t end = i + size_t(__builtin_ctz(~mask));
            storeCellRange(out, bytes, i, end, fill);
            return end;
        }
        for (size_t k = 0; k < 32; k += 4) {
            storeFourCells(out + i + k, bytes + i + k, fill);
        }
    }
    if (i == length) {
        return i;
    }
    const size_t last = length - 32;
    const unsigned failed = ~printableMask(bytes + last) & (0xFFFFFFFFu << (i - last));
    const size_t end = failed == 0 ? length : last + size_t(__builtin_ctz(failed));
    storeCellRange(out, bytes, i, end, fill);
    return end;
}

} // namespace ascii_avx2
#endif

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

namespace ascii_scalar {

inline size_t printablePrefix(const uint8_t* bytes, size_t length) noexcept {
    size_t i = 0;
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
        ++i;
    }
    return i;
}

inline void storeCells(PackedCell* out, const uint8_t* bytes, size_t count,
                       uint64_t base) noexcept {
    for (size_t i = 0; i < count; ++i) {
        out[i] = PackedCell(base | (uint64_t(bytes[i]) << PackedCell::kContentShift));
    }
}

} // namespace ascii_scalar

#if defined(__SSE2__)
namespace ascii_sse2 {

inline size_t printablePrefix(const uint8_t* bytes, size_t length) noexcept {
    size_t i = 0;
    if (length >= 16) {
        for (; i + 16 <= length; i += 16) {
            const unsigned mask =
                printableMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
            if (mask != 0xFFFF) {
                return i + size_t(__builtin_ctz(~mask));
            }
        }
        if (i == length) {
            return i;
        }
        // The rest as the last 16 bytes, the ones already checked masked out.
        const size_t last = length - 16;
        const unsigned mask =
            printableMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last)));
        const unsigned failed = ~mask & 0xFFFF & (0xFFFFu << (i - last));
        return failed == 0 ? length : last + size_t(__builtin_ctz(failed));
    }
    if (length >= 8) {
        const unsigned mask =
            printableMask(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
        if ((mask & 0xFF) != 0xFF) {
            return size_t(__builtin_ctz(~mask));
        }
        i = 8;
    }
    return i + ascii_scalar::printablePrefix(bytes + i, length - i);
}

inline void storeCells(PackedCell* out, const uint8_t* bytes, size_t count,
                       uint64_t base) noexcept {
    const __m128i fill = _mm_set1_epi64x(int64_t(base));
    if (count >= 16) {
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            storeSixteenCells(out + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)),
                              fill);
        }
        if (i < count) {
            // The rest as the last 16 cells: the overlap is written twice with the same values.
            const size_t last = count - 16;
            storeSixteenCells(
                out + last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last)), fill);
        }
        return;
    }
    if (count >= 8) {
        storeEightCells(out, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), fill);
        const size_t last = count - 8;
        storeEightCells(out + last, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + last)),
                        fill);
        return;
    }
    ascii_scalar::storeCells(out, bytes, count, base);
}

} // namespace ascii_sse2
#endif

// The length of the leading run of printable ASCII.
inline size_t printableAsciiPrefix(const uint8_t* bytes, size_t length) noexcept {
#if ORVIK_ASCII_AVX2
    if (length >= 32 && ascii_avx2::available()) {
        return ascii_avx2::printablePrefix(bytes, length);
    }
#endif
#if defined(__SSE2__)
    return ascii_sse2::printablePrefix(bytes, length);
#else
    return ascii_scalar::printablePrefix(bytes, length);
#endif
}

// Writes `count` cells: each byte of `bytes` as the scalar of a cell whose other bits are
// `base` (its scalar field zero).
inline void storeAsciiCells(PackedCell* out, const uint8_t* bytes, size_t count,
                            uint64_t base) noexcept {
    static_assert(PackedCell::kContentShift == 2 && sizeof(PackedCell) == 8);
#if ORVIK_ASCII_AVX2
    if (count >= 4 && ascii_avx2::available()) {
        ascii_avx2::storeCells(out, bytes, count, base);
        return;
    }
#endif
#if defined(__SSE2__)
    ascii_sse2::storeCells(out, bytes, count, base);
#else
    ascii_scalar::storeCells(out, bytes, count, base);
#endif
}

// The leading run of printable ASCII written as cells (as storeAsciiCells), and its length.
// Nothing past the run is written.
inline size_t storePrintableAsciiPrefix(PackedCell* out, const uint8_t* bytes, size_t length,
                                        uint64_t base) noexcept {
#if ORVIK_ASCII_AVX2
    if (length >= 32 && ascii_avx2::available()) {
        return ascii_avx2::storePrintablePrefix(out, bytes, length, base);
    }
#endif
    const size_t count = printableAsciiPrefix(bytes, length);
    storeAsciiCells(out, bytes, count, base);
    return count;
}

} // namespace orvik
