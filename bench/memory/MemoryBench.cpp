// bench_memory: what the scrollback costs. A terminal of 80 columns with 100,000 lines of
// scrollback is fed 100,000 full lines, plain and with varied SGR, and the resident memory it
// gained is divided by the cells it holds (a packed cell alone is 8 bytes). Each case runs in
// a child process of its own, so that no case inherits another's heap. When orvik-run is
// given, the same lines go through a pseudo-terminal into it and its peak resident size,
// less that of a run with no output, is divided the same way.
//
//   bench_memory [--lines N] [--orvik-run PATH] [--summary FILE]
#include "common/BenchSummary.h"
#include "orvik/cells/CellBlockPool.h"
#include "orvik/terminal/Terminal.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvik::bench;

constexpr int kCols = 80;
constexpr int kRows = 24;

enum class LineStyle { plain, variedSgr };

// `count` lines of exactly 80 columns. The SGR lines change colour and style every few
// characters, drawing on a few hundred attributes, as coloured compiler or test output does.
std::string makeLines(LineStyle style, int count) {
    // Reserved at the most a line can take: a reallocated payload frees a large block, which
    // raises the C library's threshold for mapping blocks of their own and would leave the
    // terminal's freed ring arrays resident in the heap, a cost of the benchmark, not the
    // terminal.
    std::string out;
    out.reserve(size_t(count) * (style == LineStyle::plain ? 82 : 240));
    uint64_t state = 0x9E3779B97F4A7C15;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int line = 0; line < count; ++line) {
        for (int col = 0; col < kCols; ++col) {
            if (style == LineStyle::variedSgr && col % 8 == 0) {
                static const char* const kStyles[] = {"0", "1", "3", "4", "0;7", "2"};
                out += "\x1B[";
                out += kStyles[next() % std::size(kStyles)];
                out += ";38;5;";
                out += std::to_string(next() % 256);
                out += 'm';
            }
            out += char('!' + next() % 94);
        }
        out += style == LineStyle::variedSgr ? "\x1B[0m\r\n" : "\r\n";
    }
    return out;
}

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// In use in the C library's heap, plus the chunks the cell pool maps on its own.
size_t heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + orvik::CellBlockPool::shared().chunkBytes();
}

struct Measurement {
    double residentPerCell = 0;
    double heapPerCell = 0;
    double lines = 0;
};

// Runs in a child process: the figures come back through a pipe.
std::unique_ptr<orvik::Terminal> feedTerminal(std::string_view bytes, int scrollback) {
    orvik::TerminalOptions options;
    options.cols = kCols;
    options.rows = kRows;
    options.scrollback = scrollback;
    auto terminal =
        std::make_unique<orvik::Terminal>(std::weak_ptr<orvik::TerminalDelegate>(), options);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        std::lock_guard guard(terminal->lock());
        terminal->feed(bytes.substr(at, 65536));
    }
    return terminal;
}

Measurement measureInProcess(LineStyle style, int scrollback) {
    const std::string bytes = makeLines(style, scrollback + kRows);
    // A small terminal first, so that the code and static data the feed touches are resident
    // before the count starts: they do not grow with the scrollback.
    feedTerminal(std::string_view(bytes).substr(0, bytes.size() / 100), 100);
    malloc_trim(0);
    const size_t residentBefore = residentBytes();
    const size_t heapBefore = heapBytes();
    auto terminal = feedTerminal(bytes, scrollback);
    std::lock_guard guard(terminal->lock());
    const double cells = double(terminal->bufferLineCount()) * kCols;
    return {double(residentBytes() - residentBefore) / cells,
            double(heapBytes() - heapBefore) / cells, double(terminal->bufferLineCount())};
}

template <class F>
std::optional<Measurement> inChild(F body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Measurement m = body();
        const ssize_t written = write(fds[1], &m, sizeof m);
        _exit(written == ssize_t(sizeof m) ? 0 : 1);
    }
    close(fds[1]);
    Measurement m;
    const ssize_t got = pid > 0 ? read(fds[0], &m, sizeof m) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0) {
        waitpid(pid, &status, 0);
    }
    if (got != ssize_t(sizeof m) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return m;
}

// Peak resident size in bytes of `orvik-run ... -- cat FILE`, or nothing if it failed.
std::optional<double> orvikRunPeak(const std::string& orvikRun, const std::string& file,
                                   int scrollback) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        const std::string scrollbackText = std::to_string(scrollback);
        execl(orvikRun.c_str(), orvikRun.c_str(), "--cols", "80", "--rows", "24", "--scrollback",
              scrollbackText.c_str(), "--dump", "none", "--", "cat", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return double(usage.ru_maxrss) * 1024;
}

const char* styleName(LineStyle style) {
    return style == LineStyle::plain ? "plain" : "varied SGR";
}

} // namespace

int main(int argc, char** argv) {
    int lines = 100000;
    std::string orvikRun;
    std::string summaryPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--lines") {
            lines = std::max(1000, std::atoi(argv[i + 1]));
        } else if (arg == "--orvik-run") {
            orvikRun = argv[i + 1];
        } else if (arg == "--summary") {
            summaryPath = argv[i + 1];
        } else {
            std::fprintf(stderr,
                         "usage: bench_memory [--lines N] [--orvik-run PATH] [--summary FILE]\n");
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: bench_memory [--lines N] [--orvik-run PATH] [--summary FILE]\n");
        return 2;
    }
    const SummaryFile summary(summaryPath);
    std::printf("bench_memory: %d lines of scrollback, %d columns\n\n", lines, kCols);
    std::printf("%-28s %14s %12s %10s\n", "case", "resident B/cell", "heap B/cell", "lines");
    for (LineStyle style : {LineStyle::plain, LineStyle::variedSgr}) {
        const auto m = inChild([&] { return measureInProcess(style, lines); });
        const std::string what = std::string("engine, ") + styleName(style);
        if (!m) {
            std::printf("%-28s failed\n", what.c_str());
            return 1;
        }
        std::printf("%-28s %14.2f %12.2f %10.0f\n", what.c_str(), m->residentPerCell,
                    m->heapPerCell, m->lines);
        summary.add({"memory", "scrollback cell, " + std::string(styleName(style)),
                     format("%.2f B", m->residentPerCell), "", "", "<= 9 B",
                     m->residentPerCell <= 9});
    }

    if (orvikRun.empty()) {
        std::printf("\n(no --orvik-run: the pseudo-terminal case is skipped)\n");
        return 0;
    }
    char dir[] = "/tmp/quarn-bench-memory-XXXXXX";
    if (!mkdtemp(dir)) {
        return 1;
    }
    const std::string empty = std::string(dir) + "/empty";
    std::ofstream(empty).flush();
    for (LineStyle style : {LineStyle::plain, LineStyle::variedSgr}) {
        const std::string file = std::string(dir) + "/lines";
        {
            // A pseudo-terminal turns each line feed into CR LF: the file holds bare LFs.
            std::string bytes = makeLines(style, lines + kRows);
            std::string unix;
            unix.reserve(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
                    unix += bytes[i];
                }
            }
            std::ofstream(file, std::ios::binary) << unix;
        }
        const auto full = orvikRunPeak(orvikRun, file, lines);
        const auto none = orvikRunPeak(orvikRun, empty, lines);
        unlink(file.c_str());
        const std::string what = std::string("orvik-run, ") + styleName(style);
        if (!full || !none) {
            std::printf("%-28s failed (is %s an orvik-run?)\n", what.c_str(), orvikRun.c_str());
            summary.add({"memory", "orvik-run cell, " + std::string(styleName(style)), "failed", "",
                         "", "<= 9 B", false});
            continue;
        }
        const double perCell = (*full - *none) / (double(lines + kRows) * kCols);
        std::printf("%-28s %14.2f %12s %10d\n", what.c_str(), perCell, "-", lines + kRows);
        summary.add({"memory", "orvik-run cell, " + std::string(styleName(style)),
                     format("%.2f B", perCell), "", "", "<= 9 B", perCell <= 9});
    }
    unlink(empty.c_str());
    rmdir(dir);
    return 0;
}
