// Cost of the width and grapheme lookups the print path makes for each scalar, on ASCII (the
// short-circuit, as the baseline) and on multilingual text, and of whole-cluster widths.
#include "orvik/cells/UnicodeUtil.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using orvik::UnicodeUtil;

std::u32string repeat(std::u32string_view unit, size_t scalars) {
    std::u32string s;
    // Whole units are appended until the size reaches the target, so the result can overshoot. The
    // 55-scalar ASCII unit needs 1192 copies, or 65560 scalars, to pass 65536.
    while (s.size() < scalars) {
        s += unit;
    }
    return s;
}

// These strings are built during static initialisation, before any benchmark runs, so their
// construction is never timed.
const std::u32string kAscii =
    repeat(U"The quick brown fox jumps over the lazy dog. 0123456789", 1 << 16);
// Latin, CJK, Cyrillic, emoji, Devanagari, Hangul, Hebrew, Arabic.
const std::u32string kMixed = repeat(U"Grüße, 世界! Привет мир 😀 "
                                     U"नमस्ते 안녕하세요 "
                                     U"שלום العربية ✔️ ½ ascii tail",
                                     1 << 16);

void widthClasses(benchmark::State& state, const std::u32string& text) {
    for (auto _ : state) {
        unsigned sum = 0;
        for (char32_t c : text) {
            // The sum and DoNotOptimize keep the compiler from dropping lookups whose results
            // would otherwise go unused.
            sum += unsigned(UnicodeUtil::widthClass(c));
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counted in scalars, since each char32_t element of a U"" string is one code point.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_WidthClassAscii(benchmark::State& state) {
    widthClasses(state, kAscii);
}
BENCHMARK(BM_WidthClassAscii);

void BM_WidthClassMixed(benchmark::State& state) {
    widthClasses(state, kMixed);
}
BENCHMARK(BM_WidthClassMixed);

void BM_GraphemePropertyMixed(benchmark::State& state) {
    for (auto _ : state) {
        unsigned sum = 0;
        for (char32_t c : kMixed) {
            // Only the bits member is summed, which is enough to make each lookup's result count
            // as used.
            sum += UnicodeUtil::graphemeProperty(c).bits;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMixed.size()));
}
BENCHMARK(BM_GraphemePropertyMixed);

// Each entry is one multi-scalar cluster of a different kind, measured as a whole rather than
// scalar by scalar.
const std::vector<std::u32string> kClusters = {
    U"e\u0301",
    U"\u2764\uFE0F",
    U"#\uFE0F\u20E3",
    U"\u0915\u093F",
    U"\U0001F1FA\U0001F1F8",
    U"\U0001F44D\U0001F3FD",
    U"\U0001F468\u200D\U0001F469\u200D\U0001F467",
    U"\u1100\u1161\u11A8",
};

void BM_ColumnWidthClusters(benchmark::State& state) {
    for (auto _ : state) {
        int sum = 0;
        for (const auto& cluster : kClusters) {
            sum += UnicodeUtil::columnWidth(cluster);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items here are clusters, so this rate is not comparable with the per-scalar rates above.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kClusters.size()));
}
BENCHMARK(BM_ColumnWidthClusters);

} // namespace
