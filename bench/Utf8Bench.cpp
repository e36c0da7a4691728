// Throughput of UTF-8 repair and conversion on mostly-ASCII and on multilingual text.
#include "base/Utf8.h"

#include <benchmark/benchmark.h>

namespace {

std::string makeText(std::string_view unit, size_t bytes) {
    std::string s;
    // Whole units are appended until 1 MiB is passed. The 56-byte ASCII unit takes 18725 copies,
    // or 1,048,600 bytes.
    while (s.size() < bytes) {
        s += unit;
    }
    return s;
}

const std::string kAscii =
    makeText("The quick brown fox jumps over the lazy dog. 0123456789\n", 1 << 20);
const std::string kMixed = makeText("Grüße, 世界! Привет мир 😀 ascii tail\n", 1 << 20);

void BM_RepairAscii(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize on the returned value keeps the repair from being optimised away.
        benchmark::DoNotOptimize(base::repairUtf8(kAscii));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kAscii.size()));
}
BENCHMARK(BM_RepairAscii);

void BM_ToUtf32Mixed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(base::utf8ToUtf32(kMixed));
    }
    // The rate counts UTF-8 input bytes, not characters, so multi-byte characters make the mixed
    // figure cover fewer characters per byte.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMixed.size()));
}
BENCHMARK(BM_ToUtf32Mixed);

void BM_ToUtf16Mixed(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(base::utf8ToUtf16(kMixed));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMixed.size()));
}
BENCHMARK(BM_ToUtf16Mixed);

} // namespace
