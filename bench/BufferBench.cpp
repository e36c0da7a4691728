// Cost of the line store: resident memory per scrollback cell, scrolling a full ring (the
// recycling path against appending to a ring with room), and resizing a large scrollback with
// reflow.
#include "orvik/buffer/Buffer.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

namespace {

using orvik::Buffer;
using orvik::CellArena;

std::unique_ptr<Buffer> makeBuffer(int cols, int rows, int scrollback) {
    auto buffer =
        std::make_unique<Buffer>(cols, rows, 8, scrollback, orvik::BidiPresentationState(),
                                 std::make_shared<CellArena>(65535, 65535));
    buffer->fillViewportRows();
    return buffer;
}

void lineFeed(Buffer& buffer) {
    buffer.setX(0);
    if (buffer.y() == buffer.scrollBottom()) {
        buffer.scrollUp({});
    } else {
        buffer.setY(buffer.y() + 1);
    }
}

void printLine(Buffer& buffer, std::string_view text) {
    buffer.insertAsciiRun(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0,
                          0);
    lineFeed(buffer);
}

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// 100,000 full lines of 80 columns in the ring: what the scrollback costs per cell, lines and
// ring included (a cell alone is 8 bytes). Registered first so that memory freed by other
// benchmarks does not hide the growth.
void BM_MemoryPerScrollbackCell(benchmark::State& state) {
    const int lines = 100000;
    const std::string text(80, 'x');
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = residentBytes();
        const size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
        auto buffer = makeBuffer(80, 24, lines);
        for (int i = 0; i < lines + 24; ++i) {
            printLine(*buffer, text);
        }
        const double cells = double(buffer->lineCount()) * 80;
        state.counters["residentBytesPerCell"] = double(residentBytes() - before) / cells;
        state.counters["heapBytesPerCell"] =
            double(mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore) / cells;
        state.counters["lines"] = buffer->lineCount();
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(BM_MemoryPerScrollbackCell)->Iterations(1)->Unit(benchmark::kMillisecond);

// One line of 80 characters and a line feed, on a screen whose ring is full (every line feed
// recycles the oldest line) and on one whose ring still has room (every line feed appends).
void BM_PrintAndScroll(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    auto buffer = makeBuffer(80, 24, full ? 1000 : 100000000);
    const std::string text(80, 'y');
    if (full) {
        for (int i = 0; i < 1100; ++i) {
            printLine(*buffer, text);
        }
    }
    for (auto _ : state) {
        printLine(*buffer, text);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 81);
}
BENCHMARK(BM_PrintAndScroll)->ArgName("fullRing")->Arg(1)->Arg(0);

// Resizing a 100,000-line scrollback with reflow: each iteration goes to the other width and
// so reflows every wrapped group. Lines are 0-200 characters, so about a third wrap at 80.
void BM_ReflowScrollback(benchmark::State& state) {
    const int narrow = int(state.range(0));
    const int wide = int(state.range(1));
    auto buffer = makeBuffer(wide, 24, 100000);
    std::mt19937 random(1);
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text.assign(random() % 200, 'a' + char(i % 26));
        printLine(*buffer, text);
    }
    bool toNarrow = true;
    for (auto _ : state) {
        buffer->resize(toNarrow ? narrow : wide, 24);
        toNarrow = !toNarrow;
    }
    state.counters["lines"] = buffer->lineCount();
}
BENCHMARK(BM_ReflowScrollback)->Args({80, 100})->Args({60, 80})->Unit(benchmark::kMillisecond);

} // namespace
