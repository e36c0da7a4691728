// The output path from a pseudo-terminal: throughput of TerminalIOPipeline into a null sink
// against a plain blocking read loop on the same kind of pty (the limit), and the latency of
// one echoed byte from the slave's write to its delivery, against a plain blocking read.

#include "base/UniqueFd.h"
#include "orvik/io/TerminalIOPipeline.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 32 MiB, which writePayload writes as 512 full pieces of 64 KiB.
constexpr size_t kPayloadBytes = 32 << 20;

// On a shared machine the pty's own speed swings several-fold between runs; the fastest of
// several repetitions (--benchmark_repetitions) is the figure to compare.
double fastest(const std::vector<double>& values) {
    // Empty input has no minimum, so it reports 0.
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

struct PtyPair {
    base::UniqueFd master;
    base::UniqueFd slave;
    PtyPair() {
        int m = -1;
        int s = -1;
        termios raw{};
        // Raw mode turns off echo, line editing and output processing, so the bytes written to the
        // slave reach the master unchanged and in exactly the count the readers wait for.
        cfmakeraw(&raw);
        // If openpty fails, both descriptors stay unset.
        if (::openpty(&m, &s, nullptr, &raw, nullptr) == 0) {
            master.reset(m);
            slave.reset(s);
        }
    }
};

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A zero-byte write, or any error other than EINTR, gives up silently and leaves the rest
        // unwritten. EINTR retries the same range.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        // A partial write advances past what was accepted, and the loop writes the rest.
        data += n;
        size -= size_t(n);
    }
}

// Writes the payload in 64 KiB pieces, the way `cat` of a large file does.
void writePayload(int fd, size_t total) {
    static const std::string chunk(65536, 'x');
    for (size_t sent = 0; sent < total; sent += chunk.size()) {
        // The last piece is cut to what remains; for kPayloadBytes every piece is full.
        writeAll(fd, chunk.data(), std::min(chunk.size(), total - sent));
    }
}

class CountingSink : public orvik::TerminalIOPipelineDelegate {
public:
    void pipelineReceived(orvik::TerminalIOPipeline&, std::span<const uint8_t> bytes) override {
        // The counts change under the mutex, and notify_all wakes every waiter so each can recheck
        // its total.
        std::lock_guard lock(mutex);
        received += bytes.size();
        ++deliveries;
        changed.notify_all();
    }
    // End of file carries no data, so it changes no count.
    void pipelineReachedEOF(orvik::TerminalIOPipeline&) override {}

    void waitFor(size_t total) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait and after every wakeup. A total already
        // reached therefore returns at once, and spurious wakeups do no harm.
        changed.wait(lock, [&] { return received >= total; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t received = 0;
    size_t deliveries = 0;
};

void BM_PlainReadLoop(benchmark::State& state) {
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        // A fresh pty is opened each iteration, as in the pipeline case, so both cases pay the
        // same setup inside the timing.
        PtyPair pty;
        std::thread writer(writePayload, pty.slave.get(), kPayloadBytes);
        size_t received = 0;
        while (received < kPayloadBytes) {
            const ssize_t n = ::read(pty.master.get(), buffer.data(), buffer.size());
            // The loop ends on end of file or on any error.
            if (n <= 0) {
                break;
            }
            received += size_t(n);
        }
        writer.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
// Real time is used because the writer thread does half the work, and the main thread's CPU time
// would miss it. The min statistic reports the fastest repetition.
BENCHMARK(BM_PlainReadLoop)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_PipelineThroughput(benchmark::State& state) {
    size_t deliveries = 0;
    uint64_t naps = 0;
    uint64_t bridges = 0;
    for (auto _ : state) {
        PtyPair pty;
        auto sink = std::make_shared<CountingSink>();
        auto pipeline = orvik::TerminalIOPipeline::create(pty.master.get(), sink);
        // The pipeline is started before the writer thread exists.
        pipeline->start();
        std::thread writer(writePayload, pty.slave.get(), kPayloadBytes);
        // This returns once every payload byte has been delivered. The writer may still be inside
        // its last write call, hence the join after it.
        sink->waitFor(kPayloadBytes);
        writer.join();
        // These are totals over all iterations, reported as counters once the loop ends.
        deliveries += sink->deliveries;
        const auto stats = pipeline->stats();
        naps += stats.naps;
        bridges += stats.bridges;
    }
    state.counters["naps"] = double(naps);
    state.counters["bridges"] = double(bridges);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
    // The average bytes per delivery: for example, 32 MiB over 512 deliveries in one iteration
    // gives 64 KiB.
    state.counters["avg_batch_KiB"] =
        double(kPayloadBytes) * double(state.iterations()) / double(deliveries) / 1024.0;
}
BENCHMARK(BM_PipelineThroughput)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// One keystroke's echo: a byte after a pause long enough to end any burst (6 ms).
template <class WaitForByte>
void measureEcho(benchmark::State& state, int slave, WaitForByte waitForByte) {
    std::vector<double> samples;
    for (auto _ : state) {
        // The pause lies outside the manual timing, which starts only at the write below.
        std::this_thread::sleep_for(std::chrono::milliseconds(6));
        const auto start = Clock::now();
        writeAll(slave, "k", 1);
        waitForByte();
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        // With UseManualTime, this elapsed time, not the loop's wall time, is what the benchmark
        // reports.
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        // The samples are sorted, so index size/2 is the median; with 300 samples it is index 150.
        state.counters["p50_us"] = samples[samples.size() / 2];
        // With 300 samples, 300 * 99 / 100 is 297. The min with size - 1 keeps the index in range
        // when there are few samples.
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}

void BM_EchoLatencyPlainRead(benchmark::State& state) {
    PtyPair pty;
    char byte = 0;
    // A blocking one-byte read returns once the byte reaches the master, giving the plain figure
    // the pipeline is compared with.
    measureEcho(state, pty.slave.get(), [&] { (void)::read(pty.master.get(), &byte, 1); });
}
BENCHMARK(BM_EchoLatencyPlainRead)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_EchoLatencyPipeline(benchmark::State& state) {
    PtyPair pty;
    auto sink = std::make_shared<CountingSink>();
    auto pipeline = orvik::TerminalIOPipeline::create(pty.master.get(), sink);
    pipeline->start();
    size_t expected = 0;
    // The sink's count is cumulative across iterations, so each iteration waits for one more byte
    // than the one before.
    measureEcho(state, pty.slave.get(), [&] { sink->waitFor(++expected); });
    // Read once after all iterations, from the one pipeline that served all 300.
    state.counters["naps"] = double(pipeline->stats().naps);
}
BENCHMARK(BM_EchoLatencyPipeline)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
