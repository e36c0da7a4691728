// What finding the shell integration's sequences costs on the output path: plain text (the
// scanner only looks for ESC), coloured text (every CSI parsed), a prompt-heavy stream (every
// OSC checked for the nonce) and an image payload, in 64 KiB chunks as the pipeline delivers
// them, against a memchr pass over the same chunks.
#include "core/shell/ShellEventScanner.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr size_t kChunk = 64 * 1024;
const std::string kNonce = "0123456789abcdef0123456789abcdef";

std::string repeat(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
        s += piece;
    }
    return s;
}

const std::string kPlain =
    repeat("drwxr-xr-x  2 user user 4096 Dec 13 19:12 folder name\r\n", 4 << 20);
const std::string kColoured =
    repeat("\x1b[1;34mfolder\x1b[0m  \x1b[38;5;208mfile.txt\x1b[0m  Grüße 世界\r\n", 4 << 20);
const std::string kPrompts = repeat(
    "\x1b]133;D;0;quarn=" + kNonce + "\a\x1b]133;A;quarn=" + kNonce +
        "\a~ % \x1b]133;B;quarn=" + kNonce + "\als\r\n\x1b]133;C;quarn=" + kNonce + "\aa b c\r\n",
    4 << 20);
const std::string kImage =
    "\x1b_Ga=T,f=100;" +
    repeat("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk", 4 << 20) + "\x1b\\";

void scan(benchmark::State& state, const std::string& output) {
    for (auto _ : state) {
        quarn::ShellEventScanner scanner(kNonce);
        for (size_t at = 0; at < output.size(); at += kChunk) {
            benchmark::DoNotOptimize(
                scanner.scanWithOffsets(std::string_view(output).substr(at, kChunk)));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}

void BM_ScanPlainText(benchmark::State& state) {
    scan(state, kPlain);
}
BENCHMARK(BM_ScanPlainText);

void BM_ScanColouredText(benchmark::State& state) {
    scan(state, kColoured);
}
BENCHMARK(BM_ScanColouredText);

void BM_ScanPromptHeavy(benchmark::State& state) {
    scan(state, kPrompts);
}
BENCHMARK(BM_ScanPromptHeavy);

void BM_ScanImagePayload(benchmark::State& state) {
    scan(state, kImage);
}
BENCHMARK(BM_ScanImagePayload);

// Baseline: finding every ESC in the coloured text and nothing more.
void BM_BaselineMemchr(benchmark::State& state) {
    for (auto _ : state) {
        size_t found = 0;
        const char* p = kColoured.data();
        const char* end = p + kColoured.size();
        while ((p = static_cast<const char*>(std::memchr(p, 0x1b, size_t(end - p)))) != nullptr) {
            ++found;
            ++p;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kColoured.size()));
}
BENCHMARK(BM_BaselineMemchr);

} // namespace
