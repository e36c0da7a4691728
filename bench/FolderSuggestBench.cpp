// What a folder suggestion costs on a large folder (20,000 entries, a quarter of them
// folders): listing every name, which sorts each one in the user's locale, and listing a
// prefix that matches a few, against a bare readdir of the same folder (the baseline). A
// listing must stay well inside its 150 ms budget.
#include "core/suggest/FolderSuggest.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kEntries = 20'000;

const std::filesystem::path& largeFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = "/tmp/quarn-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const std::filesystem::path path = pattern;
        for (int i = 0; i < kEntries; ++i) {
            const std::string name = (i % 3 == 0 ? "Report-" : "data_") + std::to_string(i);
            if (i % 4 == 0) {
                std::filesystem::create_directory(path / name);
            } else {
                std::ofstream(path / name) << "";
            }
        }
        std::atexit([] { std::filesystem::remove_all(largeFolder()); });
        return path;
    }();
    return folder;
}

void listing(benchmark::State& state, std::u16string_view line) {
    const std::string folder = largeFolder().string();
    const auto context = quarn::FolderSuggest::context(line, line.size());
    for (auto _ : state) {
        auto found =
            quarn::FolderSuggest::candidates(*context, folder, "/", quarn::FolderSuggest::kLimit);
        benchmark::DoNotOptimize(found);
    }
}

void BM_ListEveryName(benchmark::State& state) {
    listing(state, u"ls ./");
}
BENCHMARK(BM_ListEveryName)->Unit(benchmark::kMillisecond);

void BM_ListAPrefix(benchmark::State& state) {
    listing(state, u"ls ./Report-99");
}
BENCHMARK(BM_ListAPrefix)->Unit(benchmark::kMillisecond);

void BM_BareReaddir(benchmark::State& state) {
    const std::string folder = largeFolder().string();
    for (auto _ : state) {
        DIR* dir = ::opendir(folder.c_str());
        size_t count = 0;
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_BareReaddir)->Unit(benchmark::kMillisecond);

} // namespace
