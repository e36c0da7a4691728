// Each implementation of the ASCII print route (SSE2, AVX2 where the CPU has it, and the
// dispatching entry points) agrees with the scalar reference for every length and stop
// position, the overlapping final blocks included, and writes nothing outside its cells.
#include "orvik/buffer/AsciiScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {
namespace {

struct Route {
    const char* name;
    size_t (*prefix)(const uint8_t*, size_t);
    void (*store)(PackedCell*, const uint8_t*, size_t, uint64_t);
    size_t minimumLength; // shorter input is not this route's to take
};

std::vector<Route> routes() {
    std::vector<Route> out = {{"dispatch", printableAsciiPrefix, storeAsciiCells, 0}};
#if defined(__SSE2__)
    out.push_back({"sse2", ascii_sse2::printablePrefix, ascii_sse2::storeCells, 0});
#endif
#if ORVIK_ASCII_AVX2
    if (ascii_avx2::available()) {
        out.push_back({"avx2", ascii_avx2::printablePrefix, nullptr, 32});
        out.push_back({"avx2 store", nullptr, ascii_avx2::storeCells, 4});
    }
#endif
    return out;
}

// `length` printable bytes, exactly (a read past the end is an AddressSanitizer error), with
// `stop` at `at` unless `at` is the length.
std::vector<uint8_t> printableWithStop(std::mt19937& random, size_t length, size_t at,
                                       uint8_t stop) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) {
        b = uint8_t(0x20 + random() % 0x5F);
    }
    if (at < length) {
        bytes[at] = stop;
    }
    return bytes;
}

TEST(AsciiScan, PrefixEndsAtTheFirstUnprintableByteWhateverTheLength) {
    std::mt19937 random(5);
    for (const Route& route : routes()) {
        if (!route.prefix) {
            continue;
        }
        for (size_t length = route.minimumLength; length <= 100; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                for (const uint8_t stop : {0x00, 0x1F, 0x7F, 0x80, 0xC3, 0xFF}) {
                    const std::vector<uint8_t> bytes = printableWithStop(random, length, at, stop);
                    ASSERT_EQ(route.prefix(bytes.data(), length), at)
                        << route.name << " length " << length << " stop " << int(stop);
                }
            }
        }
    }
}

TEST(AsciiScan, StoredCellsMatchTheReferenceAndStayInside) {
    std::mt19937 random(9);
    for (const Route& route : routes()) {
        if (!route.store) {
            continue;
        }
        for (size_t count = route.minimumLength; count <= 100; ++count) {
            std::vector<uint8_t> bytes(count);
            for (auto& b : bytes) {
                b = uint8_t(0x20 + random() % 0x5F);
            }
            const uint64_t base =
                (uint64_t(random()) << 32 | random()) & ~PackedCell::kContentMask & ~uint64_t(3);
            const PackedCell guard(0xDEADBEEFDEADBEEF);
            std::vector<PackedCell> expected(count + 2, guard);
            std::vector<PackedCell> actual(count + 2, guard);
            ascii_scalar::storeCells(expected.data() + 1, bytes.data(), count, base);
            route.store(actual.data() + 1, bytes.data(), count, base);
            ASSERT_EQ(actual, expected) << route.name << " count " << count;
        }
    }
}

TEST(AsciiScan, OnePassStoreWritesExactlyThePrintableRun) {
    using OnePass = size_t (*)(PackedCell*, const uint8_t*, size_t, uint64_t);
    std::vector<std::pair<const char*, OnePass>> routes = {{"dispatch", storePrintableAsciiPrefix}};
#if ORVIK_ASCII_AVX2
    if (ascii_avx2::available()) {
        routes.emplace_back("avx2", ascii_avx2::storePrintablePrefix);
    }
#endif
    std::mt19937 random(13);
    for (const auto& [name, store] : routes) {
        const size_t shortest = std::string_view(name) == "avx2" ? 32 : 0;
        for (size_t length = shortest; length <= 100; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                for (const uint8_t stop : {0x0A, 0x7F, 0xC3}) {
                    const std::vector<uint8_t> bytes = printableWithStop(random, length, at, stop);
                    const uint64_t base = uint64_t(random()) << 40;
                    // Cells past the run keep what they held: they are the line's other text.
                    const PackedCell guard(0xDEADBEEFDEADBEEF);
                    std::vector<PackedCell> expected(length + 2, guard);
                    std::vector<PackedCell> actual(length + 2, guard);
                    ascii_scalar::storeCells(expected.data() + 1, bytes.data(), at, base);
                    ASSERT_EQ(store(actual.data() + 1, bytes.data(), length, base), at)
                        << name << " length " << length;
                    ASSERT_EQ(actual, expected) << name << " length " << length << " at " << at;
                }
            }
        }
    }
}

#if ORVIK_ASCII_AVX2
__attribute__((target("avx2"))) void clearWithAvx2(PackedCell* out, size_t from, size_t to,
                                                   size_t count, PackedCell blank) {
    ascii_avx2::clearCellsUpTo(out, from, to, count, _mm256_set1_epi64x(int64_t(blank.rawValue)));
}

__attribute__((target("avx2"))) size_t storeRowWithAvx2(PackedCell* out, const uint8_t* bytes,
                                                        size_t length, uint64_t base,
                                                        PackedCell blank, size_t& blankEnd) {
    const ascii_avx2::RowVectors vectors{_mm256_set1_epi64x(int64_t(base)),
                                         _mm256_set1_epi64x(int64_t(blank.rawValue)),
                                         ascii_avx2::printableBounds()};
    return ascii_avx2::storePrintableRow(out, bytes, length, vectors, blankEnd);
}

// A row of a recycled line: the printable run as the reference writes it, then blanks up to
// where the writer says they end, which lies inside the row; nothing past it is written.
TEST(AsciiScan, RowStoreWritesTheRunAndThenBlanksInsideTheRow) {
    if (!ascii_avx2::available()) {
        GTEST_SKIP() << "no AVX2";
    }
    std::mt19937 random(17);
    const PackedCell guard(0xDEADBEEFDEADBEEF);
    const PackedCell blank(0x5500000000000000);
    for (size_t length = 32; length <= 100; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            for (const uint8_t stop : {0x0D, 0x7F, 0xC3}) {
                const std::vector<uint8_t> bytes = printableWithStop(random, length, at, stop);
                const uint64_t base = uint64_t(random()) << 40;
                std::vector<PackedCell> actual(length + 2, guard);
                size_t blankEnd = 0;
                ASSERT_EQ(storeRowWithAvx2(actual.data() + 1, bytes.data(), length, base, blank,
                                           blankEnd),
                          at)
                    << "length " << length;
                ASSERT_GE(blankEnd, at) << "length " << length << " at " << at;
                ASSERT_LE(blankEnd, length) << "length " << length << " at " << at;
                std::vector<PackedCell> expected(length + 2, guard);
                ascii_scalar::storeCells(expected.data() + 1, bytes.data(), at, base);
                std::fill(expected.begin() + 1 + long(at), expected.begin() + 1 + long(blankEnd),
                          blank);
                ASSERT_EQ(actual, expected) << "length " << length << " at " << at;
            }
        }
    }
}

// Clearing what is left of a recycled line's old text: every cell from `from` on reads as the
// blank (those past `to` held it already, so stores may run over them), nothing before `from`
// changes, and nothing outside the line is written.
TEST(AsciiScan, ClearingTheOldTextReachesItsEndAndStaysInsideTheLine) {
    if (!ascii_avx2::available()) {
        GTEST_SKIP() << "no AVX2";
    }
    const PackedCell guard(0xDEADBEEFDEADBEEF);
    const PackedCell text(0x1234);
    for (const PackedCell blank : {PackedCell(), PackedCell(0x5500000000000000)}) {
        for (size_t count = 1; count <= 40; ++count) {
            for (size_t from = 0; from < count; ++from) {
                for (size_t to = from + 1; to <= count; ++to) {
                    std::vector<PackedCell> cells(count + 2, guard);
                    std::fill(cells.begin() + 1, cells.begin() + 1 + long(to), text);
                    std::fill(cells.begin() + 1 + long(to), cells.end() - 1, blank);
                    std::vector<PackedCell> expected = cells;
                    std::fill(expected.begin() + 1 + long(from), expected.end() - 1, blank);
                    clearWithAvx2(cells.data() + 1, from, to, count, blank);
                    ASSERT_EQ(cells, expected)
                        << "count " << count << " [" << from << ", " << to << ")";
                }
            }
        }
    }
}
#endif

} // namespace
} // namespace orvik
