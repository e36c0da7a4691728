// Throughput of the escape-sequence parser alone, with a receiver that only counts, on the
// kinds of output a terminal sees most: plain text, colour-heavy text, full-screen cursor
// motion, and large string payloads. Input is fed in 64 KiB spans, the size of one pipeline
// read slot. The memchr baseline over the same text shows the memory-bandwidth ceiling.
#include "orvik/parser/EscapeSequenceParser.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace orvik;

struct CountingDcsHandler final : DcsHandler {
    size_t& bytes;
    explicit CountingDcsHandler(size_t& counter) : bytes(counter) {}
    void hook(std::string_view, CsiParameters, uint8_t) override {}
    void put(std::string_view data) override { bytes += data.size(); }
    void unhook() override {}
};

struct NullReceiver {
    size_t bytes = 0;
    size_t calls = 0;

    void handlePrintBorrowed(std::string_view run) noexcept { bytes += run.size(); }
    void cmdLineFeedBasic() noexcept { ++calls; }
    void dispatchExecute(uint8_t) noexcept { ++calls; }
    void dispatchEsc(std::string_view, uint8_t final) noexcept { calls += final; }
    void dispatchCsi(uint8_t final, CsiParameters parameters, std::string_view) noexcept {
        // Reads every parameter, as SGR handling does.
        for (const int32_t p : parameters) {
            calls += size_t(p);
        }
        calls += final;
    }
    void dispatchOsc(int64_t number, std::string_view data, OscTerminator) noexcept {
        bytes += data.size() + size_t(number);
    }
    void dispatchApc(uint8_t, std::string_view data) noexcept { bytes += data.size(); }
    std::unique_ptr<DcsHandler> dispatchDcs(DcsKind, std::string_view, uint8_t,
                                            CsiParameters) noexcept {
        return std::make_unique<CountingDcsHandler>(bytes);
    }
    void parseError(const ParsingState&) noexcept { ++calls; }
};

constexpr size_t kSize = 1 << 20;
constexpr size_t kSpan = 64 << 10;

std::string fill(const auto& unit) {
    std::string s;
    for (int i = 0; s.size() < kSize; ++i) {
        s += unit(i);
    }
    return s;
}

const std::string kAscii = fill([](int i) {
    std::string line = "src/orvik/parser/EscapeSequenceParser.cpp:" + std::to_string(i) +
                       ": the quick brown fox jumps over the lazy dog";
    line.resize(78, '.');
    return line + "\r\n";
});

const std::string kUtf8 =
    fill([](int) { return std::string("Grüße, 世界! Привет мир 😀 ascii tail\r\n"); });

// Coloured output such as ls --color, compiler diagnostics or a syntax-highlighted diff: short
// words between SGR sequences, palette and true colour, about two thirds escape bytes.
const std::string kSgr = fill([](int i) {
    return "\x1b[" + std::to_string(i % 2) + ";38;5;" + std::to_string(i % 256) + "mword" +
           "\x1b[0m \x1b[38;2;" + std::to_string(i % 256) + ";100;200mx\x1b[4:3m" +
           (i % 8 == 7 ? "\x1b[m\r\n" : "\x1b[m ");
});

// A full-screen program redrawing: cursor positioning, erase to end of line, a few characters.
const std::string kCursor = fill([](int i) {
    return "\x1b[" + std::to_string(i % 50 + 1) + ";" + std::to_string(i % 200 + 1) + "H" + "ab" +
           "\x1b[K" + (i % 16 == 0 ? "\x1b[?25l\x1b[2A\x1b[3C" : "");
});

// OSC 52 clipboard copies: long Base64 payloads.
const std::string kOsc = fill([](int) { return "\x1b]52;c;" + std::string(16384, 'Q') + "\x07"; });

// Sixel images: DCS data in long runs with line breaks inside.
const std::string kDcs = fill([](int) {
    std::string sixel = "\x1bP0;1;0q\"1;1;600;60#0;2;0;0;0#1;2;100;100;0";
    for (int row = 0; row < 10; ++row) {
        sixel += "#1" + std::string(600, '~') + "-\n";
    }
    return sixel + "\x1b\\";
});

void runParser(benchmark::State& state, const std::string& input) {
    EscapeSequenceParser parser;
    NullReceiver receiver;
    for (auto _ : state) {
        for (size_t at = 0; at < input.size(); at += kSpan) {
            parser.parseBorrowed(std::string_view(input).substr(at, kSpan), receiver);
        }
        benchmark::DoNotOptimize(receiver.bytes);
        benchmark::DoNotOptimize(receiver.calls);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void BM_BaselineMemchr(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(kAscii.data(), 0x01, kAscii.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kAscii.size()));
}
BENCHMARK(BM_BaselineMemchr);

void BM_PlainAscii(benchmark::State& state) {
    runParser(state, kAscii);
}
BENCHMARK(BM_PlainAscii);

void BM_Utf8Text(benchmark::State& state) {
    runParser(state, kUtf8);
}
BENCHMARK(BM_Utf8Text);

void BM_SgrDense(benchmark::State& state) {
    runParser(state, kSgr);
}
BENCHMARK(BM_SgrDense);

void BM_CursorMotion(benchmark::State& state) {
    runParser(state, kCursor);
}
BENCHMARK(BM_CursorMotion);

void BM_OscPayload(benchmark::State& state) {
    runParser(state, kOsc);
}
BENCHMARK(BM_OscPayload);

void BM_DcsPayload(benchmark::State& state) {
    runParser(state, kDcs);
}
BENCHMARK(BM_DcsPayload);

// The same SGR stream one byte per call: every fast path off, the table does all the work.
void BM_SgrDenseByteByByte(benchmark::State& state) {
    EscapeSequenceParser parser;
    NullReceiver receiver;
    const std::string_view input(kSgr.data(), 64 << 10);
    for (auto _ : state) {
        for (size_t at = 0; at < input.size(); ++at) {
            parser.parseBorrowed(input.substr(at, 1), receiver);
        }
        benchmark::DoNotOptimize(receiver.calls);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_SgrDenseByteByByte);

} // namespace
