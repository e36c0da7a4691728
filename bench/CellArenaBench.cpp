// Cost of the cell model on the print path: attribute interning through the cache and behind
// it, packing and unpacking cells, cluster interning and re-encoding a screen.
#include "orvik/cells/CellArena.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using orvik::Attribute;
using orvik::CellArena;
using orvik::PackedCell;
using orvik::WidthState;

// Derives attribute n from n alone. The foreground is true colour (n low byte, next byte, 7),
// which keeps every n below 65536 distinct. The background is palette index n*3 truncated to 8
// bits, and the style is n & 0x41. For example, n = 65 gives fg (65, 0, 7), bg 195 and style 0x41.
std::vector<Attribute> makeAttributes(size_t count) {
    std::vector<Attribute> out;
    for (size_t n = 0; n < count; ++n) {
        Attribute a;
        a.fg = Attribute::Color::trueColor(uint8_t(n), uint8_t(n >> 8), 7);
        a.bg = Attribute::Color::ansi256(uint8_t(n * 3));
        a.style = orvik::CharacterStyle(uint8_t(n & 0x41));
        out.push_back(a);
    }
    return out;
}

// A program cycling through `range(0)` attributes: up to 1024 they mostly hit the cache;
// beyond it most lookups go to the dictionary.
void BM_InternAttribute(benchmark::State& state) {
    CellArena arena(65535, 65535);
    auto attributes = makeAttributes(size_t(state.range(0)));
    // Every attribute is interned once before timing, so the timed loop only looks up attributes
    // already interned.
    for (const auto& a : attributes) {
        benchmark::DoNotOptimize(arena.intern(a));
    }
    size_t i = 0;
    // Walks the attributes in order and wraps to 0 at the end, so all `range(0)` of them recur at
    // an even rate.
    for (auto _ : state) {
        benchmark::DoNotOptimize(arena.intern(attributes[i]));
        if (++i == attributes.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_InternAttribute)->Arg(1)->Arg(64)->Arg(900)->Arg(8192)->Arg(60000);

void BM_PackScalar(benchmark::State& state) {
    CellArena arena(65535, 65535);
    auto attributes = makeAttributes(16);
    char32_t c = 'a';
    size_t i = 0;
    for (auto _ : state) {
        // `i & 15` cycles the 16 attributes, while `c` cycles 'a' to 'z' independently.
        benchmark::DoNotOptimize(arena.pack(attributes[i & 15], c, WidthState::narrow, 3, 6));
        c = c == 'z' ? 'a' : c + 1;
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PackScalar);

void BM_UnpackScalar(benchmark::State& state) {
    CellArena arena(65535, 65535);
    auto attributes = makeAttributes(16);
    std::vector<PackedCell> cells;
    // 256 cells are packed ahead of time, and `i++ & 255` keeps the timed index inside them.
    for (size_t i = 0; i < 256; ++i) {
        cells.push_back(
            *arena.pack(attributes[i & 15], U'a' + char32_t(i % 26), WidthState::narrow));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(arena.unpack(cells[i++ & 255]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UnpackScalar);

// Joining a combining mark: the cluster grows and is looked up or added.
void BM_InternKnownCluster(benchmark::State& state) {
    CellArena arena(65535, 65535);
    std::vector<std::u32string> clusters;
    // Marks U+0300 to U+033F give 64 marks and two clusters each: a letter plus mark, and an emoji
    // sequence joined by U+200D plus mark, 128 clusters in all.
    for (char32_t mark = 0x300; mark < 0x340; ++mark) {
        clusters.push_back(std::u32string{U'e', mark});
        clusters.push_back(std::u32string{U'\U0001F469', U'\u200D', U'\U0001F4BB', mark});
    }
    // Each cluster is interned once before timing, so the timed calls meet clusters already added.
    for (const auto& c : clusters) {
        benchmark::DoNotOptimize(arena.intern(std::u32string_view(c)));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            arena.intern(std::u32string_view(clusters[i++ % clusters.size()])));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_InternKnownCluster);

// A reclamation re-encodes both screens: 200 x 60 cells with 256 attributes and some clusters.
void BM_TranscodeScreen(benchmark::State& state) {
    CellArena source(65535, 65535);
    auto attributes = makeAttributes(256);
    std::vector<PackedCell> screen;
    // There are 12,000 cells. Every 50th (240 cells) is a letter and combining mark; for example,
    // i = 100 takes mark 0x324 and attribute 100. The rest take attribute `(i / 7) % 256`, so runs
    // of seven share one.
    for (size_t i = 0; i < 200 * 60; ++i) {
        if (i % 50 == 0) {
            std::u32string cluster{U'a', char32_t(0x300 + i % 64)};
            screen.push_back(*source.pack(attributes[i % 256], std::u32string_view(cluster),
                                          WidthState::narrow));
        } else {
            screen.push_back(*source.pack(attributes[(i / 7) % 256], U'a' + char32_t(i % 26),
                                          WidthState::narrow));
        }
    }
    // Allocated once, outside the timed loop, so only transcoding is measured.
    std::vector<PackedCell> out(screen.size());
    for (auto _ : state) {
        // The target arena and transcoder are rebuilt each iteration, so every pass starts from an
        // empty copy.
        auto target = source.makeEmptyCopy();
        CellArena::Transcoder transcode(*target, source);
        for (size_t i = 0; i < screen.size(); ++i) {
            out[i] = transcode(screen[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(screen.size()));
}
BENCHMARK(BM_TranscodeScreen);

} // namespace
