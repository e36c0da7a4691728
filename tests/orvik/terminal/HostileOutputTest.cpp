// Output a hostile or broken program may send: each case feeds a fixed, bounded amount of
// input (stated per case; every one is a single linear pass, well under a second outside the
// sanitizers) and checks the engine's own memory accounting and its invariants, not the clock.
#include "base/Utf8.h"
#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/terminal/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvik {
namespace {

using testing::RecordingHost;
using testing::smallOptions;

constexpr size_t kMiB = 1 << 20;

// Feeds `chunk` `times` times, as reads of a pipe would deliver it.
void feedRepeated(Terminal& terminal, std::string_view chunk, size_t times) {
    for (size_t i = 0; i < times; ++i) {
        terminal.feed(chunk);
    }
}

std::string repeated(std::string_view piece, size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) {
        out += piece;
    }
    return out;
}

void expectInvariants(const Terminal& terminal) {
    const char* broken = terminal.brokenInvariant();
    EXPECT_EQ(broken, nullptr) << broken;
}

// 1 MiB of U+0301 after one letter: the cluster stops at the arena's 32-scalar limit, the
// cursor stays put, and memory is the same after the first 64 KiB and after the whole MiB.
TEST(HostileOutput, EndlessCombiningMarksKeepOneBoundedClusterIn1MiB) {
    Terminal terminal({}, smallOptions(20, 4));
    terminal.feed(std::string_view("e"));
    const std::string marks = repeated("\xcc\x81", 4096);
    feedRepeated(terminal, marks, 16);
    const size_t early = terminal.allocatedBytes();
    feedRepeated(terminal, marks, kMiB / marks.size() - 16);

    EXPECT_EQ(terminal.allocatedBytes(), early);
    EXPECT_EQ(terminal.getCursorLocation(), std::make_pair(1, 0));
    const std::u32string cluster = terminal.getCharacter(0, 0);
    ASSERT_EQ(cluster.size(), CellArena::kMaxGraphemeScalars);
    EXPECT_EQ(cluster[0], U'e');
    EXPECT_EQ(cluster.back(), U'\u0301');
    EXPECT_LE(terminal.cellArena()->graphemeCount(), CellArena::kMaxGraphemeScalars);
    terminal.feed(std::string_view("x"));
    EXPECT_EQ(terminal.getText(1, 0), "x");
    expectInvariants(terminal);
}

// ESC and 1 MiB of intermediates, then a final byte: the parser keeps a fixed-size collect,
// the over-long sequence does nothing, and the text after it prints normally.
TEST(HostileOutput, EscFollowedBy1MiBOfIntermediatesIsDroppedInFixedMemory) {
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, smallOptions(20, 4));
    terminal.feed(std::string_view("ab"));
    const size_t before = terminal.allocatedBytes();
    terminal.feed(std::string_view("\x1b"));
    feedRepeated(terminal, repeated(" !\"#$%&'()*+,-./", 4096), kMiB / 4096);
    EXPECT_LE(terminal.parser().collectLength(), kMaximumCollectBytes);
    EXPECT_EQ(terminal.allocatedBytes(), before);
    terminal.feed(std::string_view("cok"));

    EXPECT_EQ(testing::screenText(terminal)[0], "abok");
    EXPECT_EQ(host->sent, "");
    expectInvariants(terminal);
}

// A title OSC at the default cap (68,157,440 bytes of payload) is applied, its title cut to
// 4096 bytes; one byte more is dropped whole, and parsing resumes after its terminator.
// Memory after either is the kept title and at most 1 MiB of reusable buffer.
TEST(HostileOutput, OscTitleAtItsCapIsTakenAndOneByteOverIsDropped) {
    const size_t cap = EscapeSequenceParser::kDefaultMaximumOscBytes;
    Terminal terminal({}, smallOptions(20, 4));

    std::string atCap = "\x1b]2;" + std::string(cap - 2, 'a') + "\x07";
    terminal.feed(atCap);
    EXPECT_EQ(terminal.terminalTitle(), std::string(4096, 'a'));

    std::string overCap = "\x1b]2;" + std::string(cap - 1, 'b') + "\x07ok";
    terminal.feed(overCap);
    EXPECT_EQ(terminal.terminalTitle(), std::string(4096, 'a'))
        << "the over-long title was applied";
    EXPECT_EQ(testing::screenText(terminal)[0], "ok");
    EXPECT_LE(terminal.parser().oscBufferCapacity(), kMiB);
    expectInvariants(terminal);
}

// Payloads past their caps: an OSC (cap 64 KiB here), an APC (fixed cap 68,157,440 bytes) and
// an XTGETTCAP request (1 MiB) each take 8 MiB more than their cap through 64 KiB reads.
// Memory stops growing at the cap; the string then ends, by ST or cancelled by CAN, without
// effect or reply, its buffer is given back, and text prints again.
TEST(HostileOutput, PayloadsPastTheirCapsStopGrowingAndEndWithoutEffect) {
    struct Case {
        const char* name;
        std::string introducer;
        size_t cap;
        int64_t oscCap;
    };
    const Case cases[] = {
        {"OSC", "\x1b]2;", 64 * 1024, 64 * 1024},
        {"APC", "\x1b_G", EscapeSequenceParser::kMaximumApcBytes,
         EscapeSequenceParser::kDefaultMaximumOscBytes},
        {"XTGETTCAP", "\x1bP+q", kXtgettcapPayloadLimit,
         EscapeSequenceParser::kDefaultMaximumOscBytes},
    };
    const std::string read = repeated("544e", 64 * 1024);
    for (const Case& c : cases) {
        for (std::string_view end : {"\x1b\\", "\x18"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\x18" ? " cancelled" : " ended"));
            auto host = std::make_shared<RecordingHost>();
            TerminalOptions options = smallOptions(20, 4);
            options.maximumOscBytes = c.oscCap;
            Terminal terminal(host, options);
            const size_t before = terminal.allocatedBytes();
            terminal.feed(c.introducer);
            feedRepeated(terminal, read, (c.cap + 8 * kMiB) / read.size());
            const size_t atCap = terminal.allocatedBytes();
            // std::string growth may double the last step: twice the cap is the ceiling.
            EXPECT_LE(atCap, before + 2 * c.cap);
            feedRepeated(terminal, read, 16);
            EXPECT_EQ(terminal.allocatedBytes(), atCap);

            terminal.feed(std::string(end) + "ok");
            EXPECT_EQ(testing::screenText(terminal)[0], "ok");
            EXPECT_EQ(host->sent, "");
            EXPECT_EQ(terminal.terminalTitle(), "");
            EXPECT_LE(terminal.allocatedBytes(), before + kMiB);
            expectInvariants(terminal);
        }
    }
}

// DCS requests just over their payload caps, terminated: DECRQSS (2 bytes) answers "not
// valid"; XTGETTCAP (1 MiB) answers every complete key and drops the one cut at the cap.
TEST(HostileOutput, DcsRequestsJustOverTheirCapsAnswerOnlyWhatFits) {
    auto host = std::make_shared<RecordingHost>();
    Terminal terminal(host, smallOptions(20, 4));
    terminal.feed(std::string_view("\x1bP$q\"qq\x1b\\"));
    EXPECT_EQ(host->sent, "\x1bP0$r\x1b\\");

    host->sent.clear();
    // "544e;" (TN) repeated up to the cap; the last key is cut off by the cap.
    std::string keys = repeated("544e;", kXtgettcapPayloadLimit - 2) + "544e";
    ASSERT_GT(keys.size(), kXtgettcapPayloadLimit);
    terminal.feed("\x1bP+q" + keys + "\x1b\\");
    const std::string reply = "\x1bP1+r544E=787465726D2D323536636F6C6F72\x1b\\";
    const size_t complete = (kXtgettcapPayloadLimit + 1) / 5;
    ASSERT_EQ(host->sent.size() % reply.size(), 0u);
    EXPECT_EQ(host->sent.size() / reply.size(), complete);
    EXPECT_EQ(host->sent.substr(0, reply.size()), reply);
    expectInvariants(terminal);
}

// 24 parameters are the most a CSI may carry; with 25, or a megabyte of separators, the
// sequence is dropped whole, whether it arrives in one read or byte by byte.
TEST(HostileOutput, CsiWithMoreThan24ParametersIsDroppedWhole) {
    auto parameters = [](int count, char separator) {
        std::string out = "\x1b[3;5";
        for (int i = 2; i < count; ++i) {
            out += separator;
            out += '1';
        }
        return out + "H";
    };
    struct Case {
        std::string bytes;
        bool moves;
    };
    const Case cases[] = {
        {parameters(24, ';'), true},
        {parameters(25, ';'), false},
        {parameters(25, ':'), false},
        {"\x1b[3;5" + std::string(kMiB, ';') + "H", false},
        {"\x1b[6" + std::string(24, ';') + "n", false}, // no cursor report either
    };
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(c.bytes.substr(0, 64) + (byteByByte ? " byte by byte" : ""));
            auto host = std::make_shared<RecordingHost>();
            Terminal terminal(host, smallOptions(20, 6));
            if (byteByByte && c.bytes.size() < 4096) {
                for (char byte : c.bytes) {
                    terminal.feed(std::string_view(&byte, 1));
                }
            } else {
                terminal.feed(c.bytes);
            }
            EXPECT_EQ(terminal.getCursorLocation(),
                      c.moves ? std::make_pair(4, 2) : std::make_pair(0, 0));
            EXPECT_EQ(host->sent, "");
            expectInvariants(terminal);
        }
    }
}

// Two floods of 70,000 distinct true-colour foregrounds (about 1.5 MiB each), one coloured
// letter per colour, through the 65,535-entry attribute table: the table is reclaimed each
// time it fills, never passes its capacity, and the last screen of letters keeps its colours.
TEST(HostileOutput, DistinctSgrAttributesPastTheTableCapacityAreReclaimed) {
    Terminal terminal({}, smallOptions(80, 25, 100));
    const uint32_t capacity = terminal.cellArena()->attributeCapacity();
    constexpr uint32_t kColours = 70'000;
    auto colour = [](uint32_t i) {
        return Attribute::Color::trueColor(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
    };
    for (int flood = 0; flood < 2; ++flood) {
        SCOPED_TRACE(flood);
        const uint64_t before = terminal.cellArena()->identity();
        std::string chunk;
        for (uint32_t i = 0; i < kColours; ++i) {
            const uint32_t rgb = i + uint32_t(flood) * kColours;
            chunk += "\x1b[38;2;" + std::to_string(uint8_t(rgb)) + ";" +
                     std::to_string(uint8_t(rgb >> 8)) + ";" + std::to_string(uint8_t(rgb >> 16)) +
                     "mx";
            if (chunk.size() > 4000) {
                terminal.feed(chunk);
                chunk.clear();
                ASSERT_LE(terminal.cellArena()->attributeCount(), capacity);
            }
        }
        terminal.feed(chunk);
        EXPECT_NE(terminal.cellArena()->identity(), before) << "the table was never reclaimed";
        // 70,000 letters fill whole rows: the last row holds the last 80 colours.
        const int row = terminal.getCursorLocation().second;
        for (int col = 0; col < 80; ++col) {
            const uint32_t rgb = kColours - 80 + uint32_t(col) + uint32_t(flood) * kColours;
            EXPECT_EQ(terminal.getCharData(col, row).attribute.fg, colour(rgb)) << "column " << col;
        }
    }
    expectInvariants(terminal);
}

// 140,000 distinct two-scalar clusters (a CJK ideograph and a combining mark, about 1 MiB)
// through a 65,535-entry cluster table: the table is reclaimed when it fills, every cluster
// on the screen reads back as printed, and the table never passes its capacity.
TEST(HostileOutput, DistinctClustersPastTheTableCapacityAreReclaimed) {
    Terminal terminal({}, smallOptions(80, 25, 200));
    const uint32_t capacity = terminal.cellArena()->graphemeCapacity();
    constexpr uint32_t kClusters = 140'000;
    auto cluster = [](uint32_t i) {
        return std::u32string{char32_t(0x4E00 + i / 112), char32_t(0x300 + i % 112)};
    };
    const uint64_t firstArena = terminal.cellArena()->identity();
    std::string chunk;
    for (uint32_t i = 0; i < kClusters; ++i) {
        for (char32_t scalar : cluster(i)) {
            base::appendUtf8(chunk, scalar);
        }
        if (chunk.size() > 4000) {
            terminal.feed(chunk);
            chunk.clear();
            ASSERT_LE(terminal.cellArena()->graphemeCount(), capacity);
        }
    }
    terminal.feed(chunk);

    EXPECT_NE(terminal.cellArena()->identity(), firstArena) << "the table was never reclaimed";
    // The last full row holds the last 40 clusters (wide: two columns each).
    const auto [x, y] = terminal.getCursorLocation();
    ASSERT_EQ(x, 79);
    for (int col = 0; col < 80; col += 2) {
        EXPECT_EQ(terminal.getCharacter(col, y), cluster(kClusters - 40 + uint32_t(col / 2)))
            << "column " << col;
    }
    expectInvariants(terminal);
}

// `yes` into a 100,000-line scrollback: 250,000 short lines and then 100,000 lines that wrap
// three times. Once the ring is full the engine's memory no longer grows.
TEST(HostileOutput, YesFloodInto100000LineScrollbackLevelsOff) {
    Terminal terminal({}, smallOptions(80, 25, 100'000));
    const std::string yes = repeated("y\r\n", 64 * 1024);
    feedRepeated(terminal, yes, 110'000 * 3 / yes.size() + 1);
    ASSERT_EQ(terminal.bufferLineCount(), 100'025);
    const size_t full = terminal.allocatedBytes();
    feedRepeated(terminal, yes, 140'000 * 3 / yes.size());
    EXPECT_EQ(terminal.allocatedBytes(), full);

    const std::string longLines = repeated(std::string(230, 'y') + "\r\n", 64 * 1024);
    feedRepeated(terminal, longLines, 100'000 * 232 / longLines.size());
    EXPECT_EQ(terminal.bufferLineCount(), 100'025);
    EXPECT_EQ(terminal.allocatedBytes(), full);
    expectInvariants(terminal);
}

} // namespace
} // namespace orvik
