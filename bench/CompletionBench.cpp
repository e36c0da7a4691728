// What a Tab costs on our side once the helper has answered: reading a frame of 10,000
// candidates out of the helper's output, listing a folder of 10,000 files without the helper
// (against the same listing unsorted: the collation's share), opening the menu on 10,000
// candidates and narrowing it at each key.
#include "core/completion/CompletionEditing.h"
#include "core/completion/CompletionFrameParser.h"
#include "core/completion/PathCompleter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Both the candidate count and the number of files in the folder.
constexpr size_t kCount = 10'000;

// For example, i = 100 gives "src/module-3/File_100.cpp" (100 % 97 = 3), spreading candidates over
// 97 module folders.
std::string candidateWord(size_t i) {
    return "src/module-" + std::to_string(i % 97) + "/File_" + std::to_string(i) + ".cpp";
}

// Built once at static initialisation. Each record starts with 0x1E and its fields are split by
// 0x1F, with BEGIN, then 10,000 C records, each a word and a fixed description, then END.
const std::string kFrame = [] {
    std::string frame = "\x1e"
                        "BEGIN\n";
    for (size_t i = 0; i < kCount; ++i) {
        frame += "\x1e"
                 "C\x1f" +
                 candidateWord(i) + "\x1f" + "a%20description\n";
    }
    return frame + "\x1e"
                   "END\n";
}();

void frameParse(benchmark::State& state) {
    for (auto _ : state) {
        quarn::CompletionFrameParser parser;
        // A new parser per iteration, fed 4096-byte slices, so records are split across calls.
        for (size_t at = 0; at < kFrame.size(); at += 4096) {
            benchmark::DoNotOptimize(parser.feed(std::string_view(kFrame).substr(at, 4096)));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrame.size()));
}
BENCHMARK(frameParse)->Unit(benchmark::kMillisecond);

// A folder of files named in mixed case, made once.
const std::filesystem::path& bigFolder() {
    // A function-local static creates the folder on the first call only, and `mkdtemp` fills in
    // the XXXXXX of `pattern` in place. Since 7919 and 10,000 share no factor, `i * 7919 % kCount`
    // names each number from 0 to 9999 once, in scrambled order. Odd i get "File_" and even i get
    // "file_", so i = 1 gives "File_7919" and i = 2 gives "file_5838".
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/quarn-bench-XXXXXX";
        std::filesystem::path made = ::mkdtemp(pattern);
        for (size_t i = 0; i < kCount; ++i) {
            std::ofstream(made / ((i % 2 ? "File_" : "file_") + std::to_string(i * 7919 % kCount)));
        }
        // Removes the folder and its files when the process exits.
        std::atexit([] { std::filesystem::remove_all(bigFolder()); });
        return made;
    }();
    return folder;
}

void pathComplete(benchmark::State& state) {
    const std::string cwd = bigFolder().string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarn::PathCompleter::complete("", cwd, "/"));
    }
}
BENCHMARK(pathComplete)->Unit(benchmark::kMillisecond);

// The same folder's names, read unsorted, so the difference from `pathComplete` is the collation's
// share.
void listingOnly(benchmark::State& state) {
    for (auto _ : state) {
        size_t names = 0;
        for (const auto& entry : std::filesystem::directory_iterator(bigFolder())) {
            benchmark::DoNotOptimize(entry.path().filename().string());
            ++names;
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(listingOnly)->Unit(benchmark::kMillisecond);

std::vector<quarn::Completion> manyCandidates() {
    std::vector<quarn::Completion> out;
    for (size_t i = 0; i < kCount; ++i) {
        out.push_back({candidateWord(i), std::nullopt});
    }
    return out;
}

void menuOpen(benchmark::State& state) {
    const auto candidates = manyCandidates();
    for (auto _ : state) {
        // Cursor 6 is the end of "vim sr", so the word being completed is "sr".
        benchmark::DoNotOptimize(quarn::CompletionEditing::outcome(candidates, u"vim sr", 6));
    }
}
BENCHMARK(menuOpen)->Unit(benchmark::kMillisecond);

void menuNarrow(benchmark::State& state) {
    // Built once outside the timed loop. `std::get` throws if the outcome is not a menu.
    const auto outcome = quarn::CompletionEditing::outcome(manyCandidates(), u"vim sr", 6);
    const auto& menu = std::get<quarn::CompletionOutcome::Menu>(outcome.value).menu;
    for (auto _ : state) {
        // Cursor 16 is the end of "vim src/module-1", the text typed since the menu opened on
        // "sr".
        benchmark::DoNotOptimize(menu.updated(u"vim src/module-1", 16));
    }
}
BENCHMARK(menuNarrow)->Unit(benchmark::kMillisecond);

} // namespace
