// What the ranked history costs on a 100,000-entry history: `prefixMatch` on every keystroke
// (against a plain backward scan of the entries, the baseline), `append` after every command,
// `follower` after every successful one, and building the index and parsing the file, which a
// history load does in the background.
#include "core/history/HistoryIndex.h"
#include "core/history/ZshHistory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kEntries = 100'000;

// A few commands used all the time, many used a few times (branches, files, hosts), and a
// long tail used once.
std::vector<std::string> makeHistory(size_t count, uint32_t seed = 1) {
    const std::vector<std::string> common = {"ls",
                                             "ls -la",
                                             "git status",
                                             "git diff",
                                             "git push",
                                             "make",
                                             "make test",
                                             "cd ..",
                                             "cargo build",
                                             "npm run dev",
                                             "docker ps",
                                             "clear",
                                             "git log --oneline -20",
                                             "kubectl get pods -n prod",
                                             "htop",
                                             "cd ~/src"};
    std::mt19937 random(seed);
    std::vector<std::string> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        switch (random() % 10) {
        case 0:
        case 1:
            entries.push_back("git checkout feature/ticket-" + std::to_string(random() % 3000));
            break;
        case 2:
            entries.push_back("vim src/module" + std::to_string(random() % 500) + "/file" +
                              std::to_string(random() % 40) + ".cpp");
            break;
        case 3:
            entries.push_back("ssh deploy@host" + std::to_string(random() % 200) + ".example.com");
            break;
        case 4:
            entries.push_back("grep -rn 'pattern" + std::to_string(random()) + "' src/");
            break;
        default:
            entries.push_back(common[random() % common.size()]);
        }
    }
    return entries;
}

// What a user types: each entry cut after 1, 2, ... of its bytes, as keystrokes arrive.
std::vector<std::string> typedPrefixes(const std::vector<std::string>& entries) {
    std::mt19937 random(2);
    std::vector<std::string> prefixes;
    while (prefixes.size() < 10'000) {
        const std::string& entry = entries[random() % entries.size()];
        for (size_t n = 1; n <= entry.size() && prefixes.size() < 10'000; ++n) {
            prefixes.push_back(entry.substr(0, n));
        }
    }
    return prefixes;
}

const std::vector<std::string>& history() {
    static const std::vector<std::string> entries = makeHistory(kEntries);
    return entries;
}

const quarn::HistoryIndex& index() {
    static const quarn::HistoryIndex built(history());
    return built;
}

void BM_PrefixMatchTyping(benchmark::State& state) {
    const auto& idx = index();
    const auto prefixes = typedPrefixes(history());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(idx.prefixMatch(prefixes[i]));
        i = (i + 1) % prefixes.size();
    }
}
BENCHMARK(BM_PrefixMatchTyping);

// The baseline: the newest longer entry found by walking all entries backwards.
void BM_PrefixMatchTypingBackwardScan(benchmark::State& state) {
    const auto& entries = history();
    const auto prefixes = typedPrefixes(entries);
    size_t i = 0;
    for (auto _ : state) {
        const std::string& prefix = prefixes[i];
        const std::string* found = nullptr;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->size() > prefix.size() && it->starts_with(prefix)) {
                found = &*it;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) % prefixes.size();
    }
}
BENCHMARK(BM_PrefixMatchTypingBackwardScan);

// Prefixes shared by thousands of distinct commands ("git checkout feature/ticket-" has
// 3,000), and one shared by a thousand commands seen only at the very start of the history:
// the worst case for the backward walk.
void BM_PrefixMatchWide(benchmark::State& state) {
    std::vector<std::string> entries;
    for (int i = 0; i < 1000; ++i) {
        entries.push_back("old-tool --run " + std::to_string(i));
    }
    const auto rest = history();
    entries.insert(entries.end(), rest.begin(), rest.end());
    const quarn::HistoryIndex idx(entries);
    const std::vector<std::string> prefixes = {"g", "git checkout f", "v", "s", "old-tool"};
    const std::string& prefix = prefixes[static_cast<size_t>(state.range(0))];
    for (auto _ : state) {
        benchmark::DoNotOptimize(idx.prefixMatch(prefix));
    }
    state.SetLabel(prefix);
}
BENCHMARK(BM_PrefixMatchWide)->DenseRange(0, 4);

// A new distinct command each time (an insertion into the sorted view) or a repeated one.
void BM_Append(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    quarn::HistoryIndex idx = index();
    const auto& entries = history();
    size_t i = 0;
    for (auto _ : state) {
        if (fresh) {
            idx.append("git checkout topic-" + std::to_string(i));
        } else {
            idx.append(entries[i % entries.size()]);
        }
        ++i;
    }
    state.SetLabel(fresh ? "new command" : "repeated command");
}
BENCHMARK(BM_Append)->Arg(1)->Arg(0);

void BM_Follower(benchmark::State& state) {
    const auto& idx = index();
    const auto& entries = history();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(idx.follower(entries[i % entries.size()]));
        i += 7919;
    }
}
BENCHMARK(BM_Follower);

void BM_BuildIndex(benchmark::State& state) {
    const auto& entries = history();
    for (auto _ : state) {
        quarn::HistoryIndex built(entries);
        benchmark::DoNotOptimize(built);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries.size()));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_ParseHistoryFile(benchmark::State& state) {
    std::string file;
    for (const auto& entry : history()) {
        file += ": 1700000000:0;" + entry + "\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarn::ZshHistory::parse(file));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ParseHistoryFile)->Unit(benchmark::kMillisecond);

} // namespace
