#pragma once
// Carries a child's output from the pseudo-terminal master to whoever parses it. A gather
// thread ("orvik-io-gather") reads into a ring of four 64 KiB slots and decides when a batch is
// complete, so that an echoed key is passed on at once while a flood arrives in large batches;
// a parse thread ("orvik-io-reader") lends each finished batch to the delegate.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace orvik {

class TerminalIOPipeline;
class TerminalIOPipelineWorker;
class TerminalIOPipelineSink;

class TerminalIOPipelineDelegate {
public:
    virtual ~TerminalIOPipelineDelegate() = default;
    // Parse thread, no pipeline lock held. `bytes` is lent from a slot and valid only until the
    // call returns; the next batch waits until it has returned (the read path's back-pressure).
    virtual void pipelineReceived(TerminalIOPipeline& pipeline, std::span<const uint8_t> bytes) = 0;
    // The stream ended by itself (end of file, hang-up, read error) while streaming. At most once.
    virtual void pipelineReachedEOF(TerminalIOPipeline& pipeline) = 0;
};

// What the gather thread asks of the system; tests script reads, polls and time with it.
struct TerminalIOSystem {
    std::function<uint64_t()> now; // monotonic nanoseconds
    std::function<ssize_t(int fd, void* buffer, size_t size)> read;
    std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
    std::function<void(uint64_t nanoseconds)> nap;

    static TerminalIOSystem real();
};

class TerminalIOPipeline : public std::enable_shared_from_this<TerminalIOPipeline> {
public:
    static constexpr size_t kSlotCount = 4;
    static constexpr size_t kSlotBytes = 65536;
    // A batch below this is "small": it may wait for a nap; above, for the parser.
    static constexpr size_t kLargeBatchBytes = 1024;
    static constexpr int kImmediateRereads = 16;
    static constexpr uint64_t kNapNs = 20'000;
    static constexpr uint64_t kNapWindowNs = 1'000'000;   // naps only early in a batch
    static constexpr uint64_t kBurstWarmupNs = 2'000'000; // and not in a burst's first 2 ms
    static constexpr uint64_t kBurstGapNs = 5'000'000;    // an idle wait this long ends a burst
    static constexpr uint64_t kCooldownNs = 10'000'000;   // after two productive naps
    static constexpr int kBridgePollMs = 1;
    static constexpr uint64_t kBridgeLimitNs = 3'000'000;

    using PrepareDescriptor = std::function<bool(int fd)>;
    // The default preparation: switches `fd` to non-blocking mode; false for a bad descriptor.
    static bool makeNonBlocking(int fd);
    static uint64_t monotonicNow();

    struct Options {
        PrepareDescriptor prepareDescriptor = makeNonBlocking;
        TerminalIOSystem system = TerminalIOSystem::real();
        // Kept alive until both threads have ended: the owner of `fd`, which the pipeline
        // reads but never closes.
        std::shared_ptr<const void> descriptorOwner;
    };

    static std::shared_ptr<TerminalIOPipeline>
    create(int fd, std::weak_ptr<TerminalIOPipelineDelegate> delegate, Options options);
    static std::shared_ptr<TerminalIOPipeline>
    create(int fd, std::weak_ptr<TerminalIOPipelineDelegate> delegate) {
        return create(fd, std::move(delegate), Options());
    }
    // Requests shutdown, waits for both threads (unless called on one of them) and detaches
    // the sink.
    ~TerminalIOPipeline();

    TerminalIOPipeline(const TerminalIOPipeline&) = delete;
    TerminalIOPipeline& operator=(const TerminalIOPipeline&) = delete;

    // Starts both threads; later calls do nothing. When the wake-up pipes or the descriptor
    // cannot be prepared, no thread starts and end of input is reported on the calling thread.
    void start();

    // Lets the output that is already available through until `deadlineNs` (monotonic), then
    // ends both threads. True when the caller may wait for the threads, i.e. it is not one.
    bool requestDrain(uint64_t deadlineNs);
    // Stops reading at once; slots already filled are still handed over. True as above.
    bool requestShutdown();
    // Waits until both threads have ended, or until `deadlineNs`; true when they have.
    bool waitUntilThreadsEnded(std::optional<uint64_t> deadlineNs = std::nullopt);
    // Stops every further delivery. Returns once no delivery is in progress (unless called
    // from inside one).
    void detachSink();

    // True on the gather or parse thread of this pipeline.
    bool isCurrentWorker() const;

    // Back-pressure for owners that hand batches on asynchronously: with a budget of n, at
    // most n delivered batches may be unconsumed; the parse thread (and so the gather thread,
    // then the kernel's buffer, then the child) waits for deliveryConsumed(). 0 = no budget.
    void setDeliveryBudget(size_t batches);
    void deliveryConsumed();

    struct Stats {
        uint64_t batches = 0; // published by the gather thread
        uint64_t naps = 0;
        uint64_t bridges = 0; // polls made to stretch a large batch
    };
    Stats stats() const;

private:
    TerminalIOPipeline() = default;

    std::shared_ptr<TerminalIOPipelineSink> _sink;
    std::shared_ptr<TerminalIOPipelineWorker> _worker;
};

} // namespace orvik
