// bench_e2e: the whole output path. `orvik-run -- cat FILE` (pseudo-terminal, I/O pipeline,
// engine) against the pty path limit: the same `cat FILE` on a pseudo-terminal whose master
// is read in 64 KiB pieces and thrown away. Both alternate within one run, several times; the
// median wall times and their ratio are reported.
//
//   bench_e2e --orvik-run PATH [--runs N] [--bytes N] [--kind NAME]... [--summary FILE]
#include "common/BenchSummary.h"
#include "payloads/PayloadGenerator.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvik::bench;

// The same size goes to orvik-run's --cols and --rows and to the plain pty's window, so cat sees
// one geometry on both sides.
constexpr int kCols = 80;
constexpr int kRows = 24;

// Seconds from start to the end of output and the child's exit, reading the master of a
// fresh pseudo-terminal on which `cat file` runs; nothing on failure.
std::optional<double> plainPtyRead(const std::string& file) {
    // O_NOCTTY keeps the master from becoming this process's controlling terminal, and O_CLOEXEC
    // closes it in the exec'd cat.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) {
            close(master);
        }
        return std::nullopt;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return std::nullopt;
    }
    // winsize takes rows first, then columns.
    const winsize size{kRows, kCols, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    // Timing starts before fork, as in orvikRunCat, so both figures include starting cat.
    const double start = wallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, which lets TIOCSCTTY below make the slave the
        // controlling terminal.
        setsid();
        const int slave = open(name, O_RDWR | O_CLOEXEC);
        if (slave < 0) {
            // Exit codes 126 and 127 make the parent's status check fail, rather than timing a run
            // that wrote nothing.
            _exit(126);
        }
        ioctl(slave, TIOCSCTTY, 0);
        // dup2 clears close-on-exec on the copies, so stdin, stdout and stderr survive exec while
        // the original slave descriptor closes.
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        close(master);
        return std::nullopt;
    }
    // The parent never opens the slave, so reads end once cat exits and every slave descriptor is
    // closed.
    std::vector<char> buffer(65536);
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0) {
            total += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break; // EIO once the slave side is closed: the end of output
    }
    int status = 0;
    // The child is reaped after the end of output, so the time covers both the output and the
    // exit.
    waitpid(pid, &status, 0);
    const double seconds = wallSeconds() - start;
    close(master);
    // A run that delivered no bytes counts as failed, along with a bad exit, since it measured
    // nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || total == 0) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<double> orvikRunCat(const std::string& orvikRun, const std::string& file) {
    const double start = wallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only stdout goes to /dev/null. The null descriptor itself closes at exec through
        // O_CLOEXEC.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        // The to_string temporaries live until the end of the full expression, which includes the
        // execl call, so their c_str pointers stay valid.
        execl(orvikRun.c_str(), orvikRun.c_str(), "--cols", std::to_string(kCols).c_str(), "--rows",
              std::to_string(kRows).c_str(), "--dump", "none", "--", "cat", file.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = wallSeconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return seconds;
}

int usage() {
    std::fprintf(stderr, "usage: bench_e2e --orvik-run PATH [--runs N] [--bytes N] "
                         "[--kind NAME]... [--summary FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string orvikRun;
    std::string summaryPath;
    int runs = 5;
    size_t bytes = size_t(64) << 20;
    std::vector<PayloadKind> kinds;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a flag in last place is a usage error.
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        if (arg == "--orvik-run") {
            orvikRun = value;
        } else if (arg == "--summary") {
            summaryPath = value;
        } else if (arg == "--runs") {
            // A value that does not parse gives 0 from atoi, which is raised to 1.
            runs = std::max(1, std::atoi(value));
        } else if (arg == "--bytes") {
            bytes = std::strtoull(value, nullptr, 10);
        } else if (arg == "--kind") {
            auto kind = payloadKindNamed(value);
            if (!kind) {
                return usage();
            }
            kinds.push_back(*kind);
        } else {
            return usage();
        }
    }
    if (kinds.empty()) {
        kinds = {PayloadKind::plainText};
    }
    const SummaryFile summary(summaryPath);
    // A missing or non-executable orvik-run is recorded as an unmet row, but the program exits 0
    // so the rest of the suite still runs.
    if (orvikRun.empty() || access(orvikRun.c_str(), X_OK) != 0) {
        std::printf("bench_e2e: orvik-run is not built; skipped\n");
        summary.add({"e2e", "orvik-run -- cat", "not built", "", "", ">= 90%", false});
        return 0;
    }
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory.
    char dir[] = "/tmp/quarn-bench-e2e-XXXXXX";
    if (!mkdtemp(dir)) {
        return 1;
    }
    std::printf("bench_e2e: %zu-byte files, %d runs, median wall seconds\n\n", bytes, runs);
    std::printf("%-10s %12s %12s %10s %12s\n", "payload", "orvik-run", "pty limit", "of limit",
                "MiB/s");
    int status = 0;
    for (PayloadKind kind : kinds) {
        const std::string file = std::string(dir) + "/" + std::string(payloadName(kind)) + ".vt";
        {
            // The inner scope frees the payload string before the timed runs start.
            const std::string payload = generatePayload({kind, kCols, kRows, bytes});
            std::ofstream(file, std::ios::binary) << payload;
        }
        std::vector<double> ours;
        std::vector<double> limit;
        bool failed = false;
        for (int run = 0; run < runs && !failed; ++run) {
            // Alternating order: the page cache and the pty are as warm for one as the other.
            for (int side = 0; side < 2; ++side) {
                // Run 0 goes orvik-run then pty, run 1 goes pty then orvik-run, and the order
                // keeps alternating.
                const bool oursNow = (side == 0) == (run % 2 == 0);
                const auto seconds = oursNow ? orvikRunCat(orvikRun, file) : plainPtyRead(file);
                if (!seconds) {
                    // The first failure stops this kind's inner loop, and the outer loop's
                    // condition ends its runs too.
                    failed = true;
                    break;
                }
                (oursNow ? ours : limit).push_back(*seconds);
            }
        }
        unlink(file.c_str());
        const std::string name(payloadName(kind));
        if (failed) {
            std::printf("%-10s failed\n", name.c_str());
            summary.add({"e2e", "orvik-run -- cat " + name, "failed", "", "", ">= 90%", false});
            status = 1;
            // One failed kind sets the exit status, but the remaining kinds still run.
            continue;
        }
        const double oursTime = median(ours);
        const double limitTime = median(limit);
        // This is the fraction of the limit's speed reached: a limit of 0.90 s against 1.00 s for
        // orvik-run gives 0.9, which just meets the 90% target.
        const double share = limitTime / oursTime;
        std::printf("%-10s %12.3f %12.3f %9.1f%% %12.0f\n", name.c_str(), oursTime, limitTime,
                    100 * share, double(bytes) / (1 << 20) / oursTime);
        summary.add({"e2e", "orvik-run -- cat " + name, format("%.3f s", oursTime),
                     format("pty reader %.3f s", limitTime), format("%.1f%%", 100 * share),
                     ">= 90%", share >= 0.9});
    }
    // Each payload file was unlinked after its runs, so the directory is empty by this point.
    rmdir(dir);
    return status;
}
