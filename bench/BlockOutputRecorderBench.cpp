// What recording a command's output costs on the main thread: coloured text and an image
// payload, in 64 KiB chunks as the pipeline delivers them, against copying the same chunks.
#include "core/session/BlockOutputRecorder.h"

#include <benchmark/benchmark.h>

namespace {

// Each call to `outputs` gets at most 64 KiB; `substr` shortens the last slice to whatever
// remains.
constexpr size_t kChunk = 64 * 1024;

// Appends whole units until the string reaches at least `bytes`, so it can run past `bytes` by up
// to one unit. Each unit sets bold and one of eight foregrounds from `i % 8`, then a numbered
// word, a reset, multibyte UTF-8 and CRLF. For example, i = 9 gives "\x1b[1;31mword9".
std::string colouredText(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) {
        s += "\x1b[1;3" + std::to_string(i % 8) + "mword" + std::to_string(i) +
             "\x1b[0m plain text, Grüße 世界\r\n";
    }
    return s;
}

// The result is the introducer, a fixed piece repeated until at least `bytes`, and a two-byte ESC
// backslash terminator after the loop.
std::string imagePayload(size_t bytes) {
    std::string s = "\x1b_Ga=T,f=100;";
    while (s.size() < bytes) {
        s += "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";
    }
    return s + "\x1b\\";
}

// Both inputs are 4 MiB (4 << 20), built once at static initialisation, so each iteration feeds
// about 64 chunks.
const std::string kText = colouredText(4 << 20);
const std::string kImage = imagePayload(4 << 20);

void record(benchmark::State& state, const std::string& output) {
    // The empty event list is shared by every chunk after the first call.
    const std::vector<quarn::ShellEventScanner::MarkedEvent> none;
    for (auto _ : state) {
        // A new recorder each iteration puts its construction and `finish` inside the timing.
        quarn::BlockOutputRecorder recorder;
        const std::vector<quarn::ShellEventScanner::MarkedEvent> start = {
            {quarn::ShellEvent::commandStart(), 0}};
        (void)recorder.outputs({}, start);
        for (size_t at = 0; at < output.size(); at += kChunk) {
            benchmark::DoNotOptimize(
                recorder.outputs(std::string_view(output).substr(at, kChunk), none));
        }
        benchmark::DoNotOptimize(recorder.finish());
    }
    // Only the output bytes count toward throughput; the event-only first call adds none.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(output.size()));
}

void BM_RecordColouredText(benchmark::State& state) {
    record(state, kText);
}
BENCHMARK(BM_RecordColouredText);

void BM_RecordImagePayload(benchmark::State& state) {
    record(state, kImage);
}
BENCHMARK(BM_RecordImagePayload);

// Baseline: copying the chunks into a buffer of the same bound.
void BM_BaselineCopy(benchmark::State& state) {
    for (auto _ : state) {
        std::string buffer;
        for (size_t at = 0; at < kText.size(); at += kChunk) {
            buffer.append(std::string_view(kText).substr(at, kChunk));
            // Keeps only the last 20480 bytes. After the first 65536-byte chunk, 45056 bytes are
            // erased from the front.
            if (buffer.size() > 20480) {
                buffer.erase(0, buffer.size() - 20480);
            }
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kText.size()));
}
BENCHMARK(BM_BaselineCopy);

} // namespace
