// Cost of redacting what a fix request sends (a command and its last 4 KiB of output), how it
// grows with the text, and how long a text built to make a rule backtrack takes to be refused.
#include "ai/Redactor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string outputText(size_t bytes) {
    const std::string line =
        "src/main.cpp:42:17: error: 'widget' was not declared in this scope; did you mean "
        "'Widget'? export API_TOKEN=abc123 https://user:pw@example.com/x\n";
    std::string text;
    while (text.size() < bytes) {
        text += line;
    }
    text.resize(bytes);
    return text;
}

void BM_RedactOutput(benchmark::State& state) {
    const std::string text = outputText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto redacted = quarn::Redactor::redact(text, std::chrono::hours(1));
        if (!redacted) {
            state.SkipWithError("refused an ordinary text");
            break;
        }
        benchmark::DoNotOptimize(redacted);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RedactOutput)->Arg(4 << 10)->Arg(16 << 10)->Arg(64 << 10);

void BM_RefuseBacktrackingText(benchmark::State& state) {
    std::string text;
    while (text.size() < (240u << 10)) {
        text += "mysql ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarn::Redactor::redact(text));
    }
}
BENCHMARK(BM_RefuseBacktrackingText)->Unit(benchmark::kMillisecond);

} // namespace
