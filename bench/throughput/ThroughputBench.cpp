// bench_throughput: how fast bytes become screen state. Each payload is fed in 64 KiB chunks
// (the pipeline's slot size) into a headless Orvik terminal and into libvterm's screen layer,
// and scanned by a byte-scan floor that only finds control bytes: the least any terminal must
// do with every byte. The three alternate within one run, several times; medians and the
// ratio to libvterm are what count.
//
//   bench_throughput [--runs N] [--bytes N] [--kind NAME]... [--size COLSxROWS]...
//                    [--engine orvik|libvterm|floor]... [--summary FILE]
//
// With a single --engine it only feeds that one, which is the form to run under a profiler.
#include "common/BenchSummary.h"
#include "orvik/terminal/Terminal.h"
#include "payloads/PayloadGenerator.h"

#include <vterm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace orvik::bench;

constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kScrollbackLines = 1000;

class Engine {
public:
    virtual ~Engine() = default;
    virtual void feed(std::string_view chunk) = 0;
};

// A headless terminal as the I/O pipeline drives it: the terminal lock held for each chunk.
class OrvikEngine final : public Engine {
public:
    OrvikEngine(int cols, int rows) : _terminal({}, options(cols, rows)) {}
    void feed(std::string_view chunk) override {
        std::lock_guard guard(_terminal.lock());
        _terminal.feed(chunk);
    }

private:
    static orvik::TerminalOptions options(int cols, int rows) {
        orvik::TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = kScrollbackLines;
        return options;
    }
    orvik::Terminal _terminal;
};

// libvterm with its screen layer and the callbacks a host needs at least: damage, merged to
// whole scrolls (its cheapest mode) and flushed after each chunk, and a scrollback push that
// drops the line. Replies are discarded.
class LibvtermEngine final : public Engine {
public:
    LibvtermEngine(int cols, int rows) : _vt(vterm_new(rows, cols)) {
        vterm_set_utf8(_vt, 1);
        vterm_output_set_callback(
            _vt, [](const char*, size_t, void*) {}, nullptr);
        _screen = vterm_obtain_screen(_vt);
        static const VTermScreenCallbacks callbacks = {
            .damage = [](VTermRect, void*) { return 1; },
            .moverect = nullptr,
            .movecursor = nullptr,
            .settermprop = nullptr,
            .bell = nullptr,
            .resize = nullptr,
            .sb_pushline = [](int, const VTermScreenCell*, void*) { return 1; },
            .sb_popline = nullptr,
        };
        vterm_screen_set_callbacks(_screen, &callbacks, nullptr);
        vterm_screen_set_damage_merge(_screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_reset(_screen, 1);
    }
    ~LibvtermEngine() override { vterm_free(_vt); }
    void feed(std::string_view chunk) override {
        vterm_input_write(_vt, chunk.data(), chunk.size());
        vterm_screen_flush_damage(_screen);
    }

private:
    VTerm* _vt;
    VTermScreen* _screen = nullptr;
};

// Finds every byte below 0x20, 32 bytes at a time, and counts them: a parser can do no less.
// Kept apart from the engine's own scanner so that the floor does not move with the engine.
class ScanFloor final : public Engine {
public:
    void feed(std::string_view chunk) override {
        const auto* p = reinterpret_cast<const uint8_t*>(chunk.data());
        const auto* const end = p + chunk.size();
        size_t found = 0;
#if defined(__SSE2__)
        const __m128i limit = _mm_set1_epi8(0x1F);
        const __m128i zero = _mm_setzero_si128();
        for (; end - p >= 32; p += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(a, limit), zero))) |
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(b, limit), zero))) << 16;
            while (mask != 0) { // visit each control byte, as a parser would
                ++found;
                mask &= mask - 1;
            }
        }
#endif
        for (; p < end; ++p) {
            found += *p < 0x20;
        }
        _sink += found;
    }
    size_t sink() const {
        return _sink;
    }

private:
    size_t _sink = 0;
};

enum class EngineKind { orvik, libvterm, floor };
constexpr EngineKind kEngineKinds[] = {EngineKind::orvik, EngineKind::libvterm, EngineKind::floor};

std::unique_ptr<Engine> makeEngine(EngineKind kind, int cols, int rows) {
    switch (kind) {
    case EngineKind::orvik:
        return std::make_unique<OrvikEngine>(cols, rows);
    case EngineKind::libvterm:
        return std::make_unique<LibvtermEngine>(cols, rows);
    case EngineKind::floor:
        return std::make_unique<ScanFloor>();
    }
    return nullptr;
}

const char* engineName(EngineKind kind) {
    switch (kind) {
    case EngineKind::orvik:
        return "orvik";
    case EngineKind::libvterm:
        return "libvterm";
    case EngineKind::floor:
        return "floor";
    }
    return "?";
}

// MiB/s of one pass over the whole payload.
double feedPass(Engine& engine, std::string_view payload) {
    const double start = threadCpuSeconds();
    for (size_t at = 0; at < payload.size(); at += kChunkBytes) {
        engine.feed(payload.substr(at, kChunkBytes));
    }
    const double seconds = std::max(threadCpuSeconds() - start, 1e-9);
    return double(payload.size()) / (1 << 20) / seconds;
}

struct Options {
    int runs = 7;
    size_t bytes = kDefaultPayloadBytes;
    std::vector<PayloadKind> kinds;
    std::vector<std::pair<int, int>> sizes;
    std::vector<EngineKind> engines;
    std::string summary;
};

int usage() {
    std::fprintf(stderr, "usage: bench_throughput [--runs N] [--bytes N] [--kind NAME]... "
                         "[--size COLSxROWS]... [--engine orvik|libvterm|floor]... "
                         "[--summary FILE]\n");
    return 2;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (arg == "--runs") {
            options.runs = std::max(1, std::atoi(value));
        } else if (arg == "--bytes") {
            options.bytes = std::strtoull(value, nullptr, 10);
        } else if (arg == "--kind") {
            auto kind = payloadKindNamed(value);
            if (!kind) {
                return false;
            }
            options.kinds.push_back(*kind);
        } else if (arg == "--size") {
            int cols = 0;
            int rows = 0;
            if (std::sscanf(value, "%dx%d", &cols, &rows) != 2 || cols < 2 || rows < 3) {
                return false;
            }
            options.sizes.emplace_back(cols, rows);
        } else if (arg == "--engine") {
            bool known = false;
            for (EngineKind kind : kEngineKinds) {
                if (std::string_view(engineName(kind)) == value) {
                    options.engines.push_back(kind);
                    known = true;
                }
            }
            if (!known) {
                return false;
            }
        } else if (arg == "--summary") {
            options.summary = value;
        } else {
            return false;
        }
    }
    if (options.kinds.empty()) {
        options.kinds.assign(kAllPayloadKinds.begin(), kAllPayloadKinds.end());
    }
    if (options.sizes.empty()) {
        options.sizes = {{80, 24}, {200, 60}};
    }
    if (options.engines.empty()) {
        options.engines.assign(std::begin(kEngineKinds), std::end(kEngineKinds));
    }
    return true;
}

struct Result {
    std::map<EngineKind, std::vector<double>> speeds;
    double of(EngineKind kind) const {
        auto it = speeds.find(kind);
        return it == speeds.end() ? 0 : median(it->second);
    }
    bool has(EngineKind kind) const { return speeds.count(kind) != 0; }
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return usage();
    }
    const SummaryFile summary(options.summary);
    std::printf("bench_throughput: %zu-byte payloads in %zu-byte chunks, %d runs, median MiB/s "
                "of thread CPU time\n\n",
                options.bytes, kChunkBytes, options.runs);
    std::printf("%-10s %-7s %10s %10s %8s %10s %8s %8s\n", "payload", "size", "orvik", "libvterm",
                "ratio", "floor", "of floor", "spread");

    std::map<std::pair<PayloadKind, int>, Result> results;
    for (auto [cols, rows] : options.sizes) {
        for (PayloadKind kind : options.kinds) {
            const std::string payload = generatePayload({kind, cols, rows, options.bytes});
            std::map<EngineKind, std::unique_ptr<Engine>> engines;
            for (EngineKind engine : options.engines) {
                engines[engine] = makeEngine(engine, cols, rows);
                feedPass(*engines[engine], payload); // warm-up: caches, rings and tables filled
            }
            Result& result = results[{kind, cols}];
            for (int run = 0; run < options.runs; ++run) {
                // Alternate the order so that neither side always runs on a cache or a
                // frequency state the other one left.
                std::vector<EngineKind> order = options.engines;
                if (run % 2 == 1) {
                    std::reverse(order.begin(), order.end());
                }
                for (EngineKind engine : order) {
                    result.speeds[engine].push_back(feedPass(*engines[engine], payload));
                }
            }
            const double ours = result.of(EngineKind::orvik);
            const double reference = result.of(EngineKind::libvterm);
            const double floor = result.of(EngineKind::floor);
            double worstSpread = 0;
            for (auto& [engine, speeds] : result.speeds) {
                worstSpread = std::max(worstSpread, spread(speeds));
            }
            const std::string size = std::to_string(cols) + "x" + std::to_string(rows);
            std::printf("%-10s %-7s %10.1f %10.1f %7.2fx %10.0f %7.1f%% %7.0f%%\n",
                        std::string(payloadName(kind)).c_str(), size.c_str(), ours, reference,
                        reference > 0 ? ours / reference : 0.0, floor,
                        floor > 0 ? 100 * ours / floor : 0.0, 100 * worstSpread);
            std::fflush(stdout);
            if (result.has(EngineKind::orvik) && result.has(EngineKind::libvterm)) {
                const double ratio = ours / reference;
                summary.add({"throughput", std::string(payloadName(kind)) + " " + size,
                             format("%.0f MiB/s", ours), format("libvterm %.0f MiB/s", reference),
                             format("%.2fx", ratio), ">= 3x", ratio >= 3});
            }
            if (kind == PayloadKind::plainText && result.has(EngineKind::orvik) &&
                result.has(EngineKind::floor)) {
                const double share = ours / floor;
                summary.add({"throughput", "plain " + size + " vs scan floor",
                             format("%.0f MiB/s", ours), format("floor %.0f MiB/s", floor),
                             format("%.1f%%", 100 * share), ">= 1024 MiB/s, >= 25%",
                             ours >= 1024 && share >= 0.25});
            }
        }
    }

    // Scrolling must not cost more on a bigger screen: plain text at the largest size against
    // the smallest, for both engines.
    if (options.sizes.size() >= 2) {
        const int small = options.sizes.front().first;
        const int large = options.sizes.back().first;
        auto plain = [&](int cols, EngineKind engine) {
            auto it = results.find({PayloadKind::plainText, cols});
            return it == results.end() ? 0.0 : it->second.of(engine);
        };
        if (plain(small, EngineKind::orvik) > 0) {
            const double ours = plain(large, EngineKind::orvik) / plain(small, EngineKind::orvik);
            const double reference =
                plain(small, EngineKind::libvterm) > 0
                    ? plain(large, EngineKind::libvterm) / plain(small, EngineKind::libvterm)
                    : 0.0;
            std::printf("\nplain text, %dx%d against %dx%d: orvik %.0f%%, libvterm %.0f%%\n",
                        options.sizes.back().first, options.sizes.back().second,
                        options.sizes.front().first, options.sizes.front().second, 100 * ours,
                        100 * reference);
            summary.add({"throughput",
                         "plain " + std::to_string(large) + " cols vs " + std::to_string(small),
                         format("%.0f%%", 100 * ours), format("libvterm %.0f%%", 100 * reference),
                         "", "~100%", ours >= 0.9});
        }
    }
    return 0;
}
