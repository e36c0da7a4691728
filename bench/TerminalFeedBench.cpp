// Feed throughput of a headless terminal (no pty, no host): plain ASCII lines that scroll,
// multilingual text (CJK, emoji, combining marks), and cursor-control traffic, at 80 x 24 and
// 200 x 60, fed in 64 KiB pieces as the I/O pipeline delivers them. The fast-path switch gives
// the general print path on the same payloads as a baseline.
#include "orvik/terminal/Terminal.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using orvik::Terminal;
using orvik::TerminalOptions;

std::string plainLines() {
    // The fixed seed, together with std::mt19937's standard-defined sequence, gives the same
    // payload on every run, so the figures stay comparable.
    std::mt19937 random(3);
    std::string out;
    // The loop stops at the first line that takes the size to 4 MiB or past it. Lines are 20 to
    // 119 characters plus CR LF, so the payload can exceed 4 MiB by at most 121 bytes.
    while (out.size() < (4u << 20)) {
        size_t length = 20 + random() % 100;
        for (size_t i = 0; i < length; ++i) {
            // '!' is 33 and the largest offset is 93, so every byte is printable ASCII from '!' to
            // '~', with no spaces or controls.
            out += char('!' + random() % 94);
        }
        out += "\r\n";
    }
    return out;
}

std::string unicodeText() {
    // Pieces are drawn at random with a fixed seed, and the "\r\n" entry is what breaks the text
    // into lines.
    const char* pieces[] = {"Grüße ",    "世界の ",      "привет ", "😀 ",
                            "👍🏽 ", "e\xCC\x81 ",   "한국어 ", "नमस्ते ",
                            "🇺🇸 ",       "ascii words ", "\r\n"};
    std::mt19937 random(5);
    std::string out;
    while (out.size() < (2u << 20)) {
        out += pieces[random() % std::size(pieces)];
    }
    return out;
}

std::string controlTraffic() {
    std::string out;
    while (out.size() < (2u << 20)) {
        // The literal is split wherever an escape is followed by a hex digit ('7', '8', 'D'). A \x
        // escape takes every hex digit after it, so "\x1B7" would be one out-of-range escape
        // rather than ESC followed by '7'.
        out += "\x1B"
               "7status\x1B"
               "8\rprogress 42%\b\b\b\t\x1BM\x1B"
               "Dline\r\n";
    }
    return out;
}

void feedPayload(benchmark::State& state, const std::string& payload) {
    TerminalOptions options;
    options.cols = int(state.range(0));
    options.rows = int(state.range(1));
    options.scrollback = 1000;
    // One terminal serves every iteration, so each later iteration starts from the state the
    // earlier ones left rather than from a blank screen.
    Terminal terminal({}, options);
    // The third argument is 1 to use the fast paths and 0 to use the general print path as the
    // baseline.
    terminal.setFastPathsEnabledForTesting(state.range(2) != 0);
    const size_t piece = 64 * 1024;
    for (auto _ : state) {
        // substr clamps the last piece to what remains, so a payload that is not a multiple of 64
        // KiB is still fed in full.
        for (size_t at = 0; at < payload.size(); at += piece) {
            terminal.feed(std::string_view(payload).substr(at, piece));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void BM_FeedPlainScrollingText(benchmark::State& state) {
    // The payload is built once, on the first call and outside the timed loop, and all three
    // argument sets share it.
    static const std::string payload = plainLines();
    feedPayload(state, payload);
}
void BM_FeedUnicodeText(benchmark::State& state) {
    static const std::string payload = unicodeText();
    feedPayload(state, payload);
}
void BM_FeedControls(benchmark::State& state) {
    static const std::string payload = controlTraffic();
    feedPayload(state, payload);
}

// The macro starts at ArgNames without an arrow because each use writes ->SIZES. The third
// argument set is the general-path baseline, and it runs only at the small size.
#define SIZES                                                                                      \
    ArgNames({"cols", "rows", "fastPaths"})                                                        \
        ->Args({80, 24, 1})                                                                        \
        ->Args({200, 60, 1})                                                                       \
        ->Args({80, 24, 0})                                                                        \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FeedPlainScrollingText)->SIZES;
BENCHMARK(BM_FeedUnicodeText)->SIZES;
BENCHMARK(BM_FeedControls)->SIZES;

} // namespace
