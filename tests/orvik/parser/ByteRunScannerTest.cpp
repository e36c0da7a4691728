// The vector scans must agree with the byte-at-a-time definitions for every length and every
// stop position, including stops in the overlapping final block and spans under 16 bytes.
#include "orvik/parser/ByteRunScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orvik {
namespace {

using Scan = const uint8_t* (*)(const uint8_t*, const uint8_t*);

struct ScanPair {
    const char* name;
    Scan fast;
    Scan reference;
    uint8_t clean; // a byte that never stops the scan
    std::vector<uint8_t> stops;
    std::vector<uint8_t> nonStops; // bytes next to the stop ranges that must not stop it
};

const ScanPair kScans[] = {
    {"firstC0Byte",
     ByteRunScanner::firstC0Byte,
     ByteRunScanner::scalar::firstC0Byte,
     'a',
     {0x00, 0x0A, 0x1B, 0x1F},
     {0x20, 0x7F, 0x80, 0x9C, 0xFF}},
    {"firstStringStop",
     ByteRunScanner::firstStringStop,
     ByteRunScanner::scalar::firstStringStop,
     'a',
     {0x00, 0x1F, 0x80, 0x9C, 0x9F},
     {0x20, 0x7F, 0xA0, 0xFF}},
    {"firstDcsStop",
     ByteRunScanner::firstDcsStop,
     ByteRunScanner::scalar::firstDcsStop,
     'a',
     {0x18, 0x1A, 0x1B, 0x7F, 0x80, 0x9C, 0x9F},
     {0x00, 0x07, 0x17, 0x19, 0x1C, 0x7E, 0xA0, 0xFF}},
};

TEST(ByteRunScanner, EachStopIsFoundAtEveryPositionAndLength) {
    for (const ScanPair& s : kScans) {
        for (size_t length = 0; length <= 80; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                for (const uint8_t stop : s.stops) {
                    // Exact-size buffer: a read past the end is an AddressSanitizer error.
                    std::vector<uint8_t> bytes(length, s.clean);
                    if (at < length) {
                        bytes[at] = stop;
                    }
                    const uint8_t* begin = bytes.data();
                    const uint8_t* end = begin + length;
                    ASSERT_EQ(s.fast(begin, end) - begin, s.reference(begin, end) - begin)
                        << s.name << " length " << length << " at " << at;
                    ASSERT_EQ(s.reference(begin, end) - begin, ptrdiff_t(at));
                }
            }
            std::vector<uint8_t> bytes(length);
            for (size_t i = 0; i < length; ++i) {
                bytes[i] = s.nonStops[i % s.nonStops.size()];
            }
            ASSERT_EQ(s.fast(bytes.data(), bytes.data() + length), bytes.data() + length)
                << s.name << " length " << length;
        }
    }
}

TEST(ByteRunScanner, AgreesWithTheScalarScanOnRandomBytes) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 200);
        for (auto& b : bytes) {
            // Mostly bytes that never stop a scan, so runs are long.
            b = random() % 8 == 0 ? uint8_t(random()) : uint8_t(0x20 + random() % 0x5F);
        }
        for (const ScanPair& s : kScans) {
            const size_t start = bytes.empty() ? 0 : random() % bytes.size();
            const uint8_t* begin = bytes.data() + start;
            const uint8_t* end = bytes.data() + bytes.size();
            ASSERT_EQ(s.fast(begin, end), s.reference(begin, end)) << s.name;
        }
    }
}

// The eight-byte parameter scan: any byte after n digits ends the number there, whatever
// follows it (a byte of 0x8A or more carries into the next byte when it is tested), and the
// value is the digits' value.
TEST(ByteRunScanner, DigitWordsCountAndConvertEveryLength) {
    std::mt19937 random(11);
    for (unsigned digits = 0; digits < 8; ++digits) {
        for (unsigned stop = 0; stop < 256; ++stop) {
            if (stop >= '0' && stop <= '9') {
                continue;
            }
            uint8_t bytes[8];
            uint32_t expected = 0;
            for (unsigned i = 0; i < digits; ++i) {
                bytes[i] = uint8_t('0' + random() % 10);
                expected = expected * 10 + (bytes[i] - '0');
            }
            bytes[digits] = uint8_t(stop);
            for (unsigned i = digits + 1; i < 8; ++i) {
                bytes[i] = uint8_t(random());
            }
            const uint64_t word = ByteRunScanner::load64(bytes);
            ASSERT_EQ(ByteRunScanner::leadingDigitCount(word), digits) << "stop " << stop;
            if (digits > 0) {
                ASSERT_EQ(ByteRunScanner::decimalValue(word, digits), expected);
            }
        }
    }
    const uint8_t allDigits[8] = {'9', '8', '7', '6', '5', '4', '3', '2'};
    EXPECT_EQ(ByteRunScanner::leadingDigitCount(ByteRunScanner::load64(allDigits)), 8u);
}

} // namespace
} // namespace orvik
