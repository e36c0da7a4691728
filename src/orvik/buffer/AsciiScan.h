#pragma once
// The print path's fast route for plain ASCII: finding the leading run of printable ASCII
// (0x20-0x7E) in a byte string, and writing such a run as packed cells. On bulk output this is
// where printing spends its time, so both go 16 bytes at a time with SSE2 (baseline on x86-64),
// or 32 with AVX2 where the CPU has it; the scalar forms serve other targets and are the
// reference in tests.

#include "orvik/cells/PackedCell.h"

#include <algorithm>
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
inline bool cpuHasAvx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
inline bool& inUse() noexcept {
    static bool use = cpuHasAvx2();
    return use;
}
inline bool available() noexcept {
    return inUse();
}
// Lets tests run the portable forms on a machine that has AVX2. Not for use while another
// thread prints.
inline void setEnabledForTesting(bool enabled) noexcept {
    inUse() = enabled && cpuHasAvx2();
}

__attribute__((target("avx2"), always_inline)) inline void
storeFourCells(PackedCell* out, const uint8_t* bytes, __m256i fill) noexcept {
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

// The constants of printableMask, for a loop that keeps them in registers.
struct PrintableBounds {
    __m256i one;
    __m256i space;
};

__attribute__((target("avx2"), always_inline)) inline PrintableBounds printableBounds() noexcept {
    return {_mm256_set1_epi8(1), _mm256_set1_epi8(0x20)};
}

// Bit i set when byte i of the 32 at `at` is printable ASCII. One signed compare after adding
// one: 0x20-0x7E become 0x21-0x7F, the only bytes then above 0x20 (0x7F becomes negative, and
// 0x80-0xFF stay negative or reach zero).
__attribute__((target("avx2"), always_inline)) inline unsigned
printableMask(const uint8_t* at, PrintableBounds bounds = printableBounds()) noexcept {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return unsigned(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_add_epi8(chunk, bounds.one), bounds.space)));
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

// Cells [from, to) of a run whose bytes [0, to) are all printable, with to - from < 32 and the
// cells before `from` written already. The whole groups of four go by a jump into a row of
// stores (a counted loop costs as much again as the stores); the last group ends at `to`,
// overlapping cells already written with the same values.
__attribute__((target("avx2"), always_inline)) inline void storeCellRange(PackedCell* out,
                                                                          const uint8_t* bytes,
                                                                          size_t from, size_t to,
                                                                          __m256i fill) noexcept {
    if (from == to) {
        return;
    }
    if (to < 4) {
        const uint64_t base = uint64_t(_mm256_extract_epi64(fill, 0));
        for (size_t i = from; i < to; ++i) {
            out[i] = PackedCell(base | (uint64_t(bytes[i]) << PackedCell::kContentShift));
        }
        return;
    }
    switch ((to - from - 1) / 4) {
    case 7:
        storeFourCells(out + from + 24, bytes + from + 24, fill);
        [[fallthrough]];
    case 6:
        storeFourCells(out + from + 20, bytes + from + 20, fill);
        [[fallthrough]];
    case 5:
        storeFourCells(out + from + 16, bytes + from + 16, fill);
        [[fallthrough]];
    case 4:
        storeFourCells(out + from + 12, bytes + from + 12, fill);
        [[fallthrough]];
    case 3:
        storeFourCells(out + from + 8, bytes + from + 8, fill);
        [[fallthrough]];
    case 2:
        storeFourCells(out + from + 4, bytes + from + 4, fill);
        [[fallthrough]];
    case 1:
        storeFourCells(out + from, bytes + from, fill);
        [[fallthrough]];
    default:
        break;
    }
    storeFourCells(out + to - 4, bytes + to - 4, fill);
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

// What the row writer keeps in registers from row to row.
struct RowVectors {
    __m256i fill;  // the cell base of the text in each 64-bit lane
    __m256i blank; // the cell the rest of the row becomes
    PrintableBounds bounds;
};

// The number of each cell of a 32-cell block, compared with a count to choose text or blank.
alignas(32) inline constexpr int64_t kLaneIndex[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// 32 cells: the first `count` from `bytes`, the others blank. The same stores whatever
// `count` is: where a row's text ends inside a block is as random as the text, and a branch
// on it would mostly be mispredicted.
__attribute__((target("avx2"), always_inline)) inline void
storeBlockUpTo(PackedCell* out, const uint8_t* bytes, size_t count,
               const RowVectors& vectors) noexcept {
    const __m256i limit = _mm256_set1_epi64x(int64_t(count));
    for (size_t k = 0; k < 32; k += 4) {
        int32_t four;
        std::memcpy(&four, bytes + k, sizeof four);
        const __m256i text =
            _mm256_or_si256(_mm256_slli_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four)),
                                              PackedCell::kContentShift),
                            vectors.fill);
        const __m256i inside = _mm256_cmpgt_epi64(
            limit, _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneIndex + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_blendv_epi8(vectors.blank, text, inside));
    }
}

// A row of a recycled line, `length` >= 32 bytes: the leading printable run stored as
// storePrintablePrefix does, and the cells after it up to the end of its 32-cell block become
// blank (the row's old content is to be cleared there anyway). Returns the run's length;
// `blankEnd` is where the blanks end.
__attribute__((target("avx2"), always_inline)) inline size_t
storePrintableRow(PackedCell* out, const uint8_t* bytes, size_t length, const RowVectors& vectors,
                  size_t& blankEnd) noexcept {
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const unsigned mask = printableMask(bytes + i, vectors.bounds);
        if (mask != 0xFFFFFFFF) {
            const size_t count = size_t(__builtin_ctz(~mask));
            storeBlockUpTo(out + i, bytes + i, count, vectors);
            blankEnd = i + 32;
            return i + count;
        }
        for (size_t k = 0; k < 32; k += 4) {
            storeFourCells(out + i + k, bytes + i + k, vectors.fill);
        }
    }
    blankEnd = length;
    if (i == length) {
        return i;
    }
    // The rest as the last 32 cells: those already written are written again, the same.
    const size_t last = length - 32;
    const unsigned failed =
        ~printableMask(bytes + last, vectors.bounds) & (0xFFFFFFFFu << (i - last));
    const size_t count = failed == 0 ? 32 : size_t(__builtin_ctz(failed));
    storeBlockUpTo(out + last, bytes + last, count, vectors);
    return last + count;
}

// Cells [from, to) of a line of `count` cells become `blank`, where the cells from `to` to the
// end of the line hold it already: the stores may run past `to` inside the line.
__attribute__((target("avx2"), always_inline)) inline void
clearCellsUpTo(PackedCell* out, size_t from, size_t to, size_t count, __m256i blank) noexcept {
    size_t i = from;
    const size_t pairs = count >= 8 ? std::min(to, count - 7) : 0;
    for (; i < pairs; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blank);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4), blank);
    }
    if (i < to && i + 4 <= count) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), blank);
        i += 4;
    }
    for (; i < to; ++i) {
        out[i] = PackedCell(uint64_t(_mm256_extract_epi64(blank, 0)));
    }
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
