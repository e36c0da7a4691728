/*
 * Reads a pseudo-terminal master with two threads that share a ring of kSlotCount fixed-size
 * slots. The gather thread fills the slot at _head with one batch of reads and publishes its
 * length. The parse thread hands the slot at _tail to the sink and then frees it. Gather waits
 * while every slot is full, and parse waits while none is or while the delivery budget is spent,
 * so a slow consumer slows reading. Phase changes reach a thread blocked in poll through the
 * control pipe and a thread waiting on the condition through notify. The last thread to end closes
 * the pipes and releases the descriptor owner.
 */
#include "orvik/io/TerminalIOPipeline.h"

#include "base/ThreadName.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace orvik {

namespace {

// Set while a worker thread runs its loop, so calls made from inside a delivery can tell that
// waiting for the threads would mean waiting for themselves.
thread_local const TerminalIOPipelineWorker* tCurrentWorker = nullptr;

// Marks the calling thread as one of a worker's threads for as long as it runs.
class WorkerMark {
public:
    explicit WorkerMark(const TerminalIOPipelineWorker* worker)
        : _previous(std::exchange(tCurrentWorker, worker)) {}
    ~WorkerMark() { tCurrentWorker = _previous; }

private:
    const TerminalIOPipelineWorker* _previous;
};

// Wake-up pipes carry one byte per wake-up; any number of them means "look again".
void drainPipe(int fd) {
    uint8_t scratch[16];
    // Stops at the first short read, since the pipe is non-blocking: 40 bytes take reads of 16, 16
    // and 8.
    while (::read(fd, scratch, sizeof scratch) == sizeof scratch) {
    }
}

} // namespace

// Where batches go. Detaching is final and waits out a delivery in progress, so that after
// detach() nothing reaches the delegate any more.
class TerminalIOPipelineSink {
public:
    explicit TerminalIOPipelineSink(std::weak_ptr<TerminalIOPipelineDelegate> delegate)
        : _delegate(std::move(delegate)) {}

    // Attached after construction, because the pipeline's shared_ptr exists only then; it is held
    // weakly, so the sink does not keep the pipeline alive.
    void attach(std::weak_ptr<TerminalIOPipeline> pipeline) {
        std::lock_guard lock(_mutex);
        _pipeline = std::move(pipeline);
    }

    void received(std::span<const uint8_t> bytes) {
        // The span points into a ring slot and is valid only during the call: the parse thread
        // frees the slot when the call returns.
        deliver([bytes](TerminalIOPipelineDelegate& delegate, TerminalIOPipeline& pipeline) {
            delegate.pipelineReceived(pipeline, bytes);
        });
    }
    void reachedEOF() {
        deliver([](TerminalIOPipelineDelegate& delegate, TerminalIOPipeline& pipeline) {
            delegate.pipelineReachedEOF(pipeline);
        });
    }

    void detach() {
        std::unique_lock lock(_mutex);
        _delegate.reset();
        _pipeline.reset();
        const auto self = std::this_thread::get_id();
        // Waits until no delivery runs, except when called on the delivering thread itself (from
        // inside a callback), which would otherwise wait for itself forever.
        _idle.wait(lock, [&] { return _deliveries == 0 || _deliveringThread == self; });
    }

private:
    template <class F>
    void deliver(F&& call) {
        std::shared_ptr<TerminalIOPipelineDelegate> delegate;
        std::shared_ptr<TerminalIOPipeline> pipeline;
        {
            std::lock_guard lock(_mutex);
            // Both pointers are locked and the count is raised under one lock hold, so detach
            // either clears them first or sees this delivery and waits for it.
            delegate = _delegate.lock();
            pipeline = _pipeline.lock();
            if (!delegate || !pipeline) {
                return;
            }
            ++_deliveries;
            _deliveringThread = std::this_thread::get_id();
        }
        call(*delegate, *pipeline);
        // The last references may go here, running either destructor on this thread; both
        // know not to wait for the thread they are called on.
        delegate.reset();
        pipeline.reset();
        std::lock_guard lock(_mutex);
        if (--_deliveries == 0) {
            _deliveringThread = {};
        }
        _idle.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _idle;
    std::weak_ptr<TerminalIOPipelineDelegate> _delegate;
    std::weak_ptr<TerminalIOPipeline> _pipeline;
    int _deliveries = 0;
    std::thread::id _deliveringThread;
};

// The two threads and their ring. One mutex (with `_condition`) guards every field from
// `_lens` on; it is never held across read, poll, a nap or a delivery. Both threads hold a
// strong reference, so the worker outlives them.
class TerminalIOPipelineWorker : public std::enable_shared_from_this<TerminalIOPipelineWorker> {
public:
    using Pipeline = TerminalIOPipeline;

    TerminalIOPipelineWorker(int fd, std::shared_ptr<TerminalIOPipelineSink> sink,
                             Pipeline::Options options)
        : _fd(fd), _sink(std::move(sink)), _prepare(std::move(options.prepareDescriptor)),
          _system(std::move(options.system)), _storage(std::make_unique_for_overwrite<uint8_t[]>(
                                                  Pipeline::kSlotCount * Pipeline::kSlotBytes)),
          _descriptorOwner(std::move(options.descriptorOwner)) {
        int control[2] = {-1, -1};
        int idle[2] = {-1, -1};
        // A pipe failure is recorded, not thrown; start() then ends at once with an EOF report.
        const bool controlOk = ::pipe2(control, O_CLOEXEC | O_NONBLOCK) == 0;
        const bool idleOk = ::pipe2(idle, O_CLOEXEC | O_NONBLOCK) == 0;
        if (controlOk) {
            _controlRead = control[0];
            _controlWrite = control[1];
        }
        if (idleOk) {
            _idleRead = idle[0];
            _idleWrite = idle[1];
        }
        _wakePipesReady = controlOk && idleOk;
    }

    ~TerminalIOPipelineWorker() {
        std::lock_guard lock(_mutex);
        if (_remainingThreads > 0) {
            // Unreachable while the threads hold their references; a broken invariant.
            std::fputs("TerminalIOPipelineWorker destroyed with live threads\n", stderr);
            std::abort();
        }
        closeDescriptorsLocked();
    }

    void start() {
        {
            std::lock_guard lock(_mutex);
            if (_started) {
                return;
            }
            _started = true;
            // Both threads are counted before either exists, so waits and endThread see the right
            // number even on the failure paths below.
            _remainingThreads = 2;
        }
        // _prepare runs on the calling thread; when it returns false the pipeline reports EOF
        // without reading anything.
        if (!_wakePipesReady || (_prepare && !_prepare(_fd))) {
            failStart();
            return;
        }
        auto self = shared_from_this();
        try {
            std::thread([self] { self->runGather(); }).detach();
        } catch (const std::system_error&) {
            failStart();
            return;
        }
        try {
            std::thread([self] { self->runParse(); }).detach();
        } catch (const std::system_error&) {
            // The gather thread runs alone: stop it; nobody will read its slots.
            {
                std::lock_guard lock(_mutex);
                _phase = Phase::quitting;
                wakeLocked(_controlWrite);
                --_remainingThreads;
                _condition.notify_all();
            }
            // Reported here, because no parse thread exists to report it.
            _sink->reachedEOF();
        }
    }

    // Only a streaming pipeline takes the deadline; a second drain, or a drain after a quit, only
    // wakes the threads. The result says whether the caller may wait for the threads: false on one
    // of them.
    bool requestDrain(uint64_t deadline) {
        std::shared_ptr<const void> owner;
        {
            std::lock_guard lock(_mutex);
            if (_phase == Phase::streaming) {
                _phase = Phase::draining;
                _deadline = deadline;
            }
            // owner is destroyed when the function returns, after the lock is released, so a
            // master closed that way never closes under the mutex.
            owner = wakeForPhaseChangeLocked();
        }
        return !isCurrentWorker();
    }

    bool requestShutdown() {
        std::shared_ptr<const void> owner;
        {
            std::lock_guard lock(_mutex);
            _phase = Phase::quitting;
            owner = wakeForPhaseChangeLocked();
        }
        return !isCurrentWorker();
    }

    bool waitUntilThreadsEnded(std::optional<uint64_t> deadline) {
        if (isCurrentWorker()) {
            return false;
        }
        std::unique_lock lock(_mutex);
        // Loops over spurious wake-ups. With a deadline, each pass waits only for the time left: a
        // deadline 5 ms away with a wake-up at 2 ms waits another 3 ms.
        while (_remainingThreads > 0) {
            if (!deadline) {
                _condition.wait(lock);
                continue;
            }
            const uint64_t now = _system.now();
            if (now >= *deadline) {
                break;
            }
            _condition.wait_for(lock, std::chrono::nanoseconds(*deadline - now));
        }
        return _remainingThreads == 0;
    }

    bool isCurrentWorker() const { return tCurrentWorker == this; }

    // 0 turns the budget off; the notify wakes a parse thread that was waiting under the old
    // budget.
    void setDeliveryBudget(size_t batches) {
        std::lock_guard lock(_mutex);
        _budget = batches;
        _condition.notify_all();
    }
    void deliveryConsumed() {
        std::lock_guard lock(_mutex);
        // Never goes below zero, so a surplus call has no effect.
        if (_inFlight > 0) {
            --_inFlight;
        }
        _condition.notify_all();
    }

    Pipeline::Stats stats() const {
        std::lock_guard lock(_mutex);
        return {_batches, _naps.load(std::memory_order_relaxed), _bridges};
    }

private:
    enum class Phase { streaming, draining, quitting };
    enum class Next { batch, idleWait, end };
    enum class Bridge { read, publish, end };

    // What the gather thread carries from one batch to the next.
    struct GatherState {
        // Nanoseconds the last idleWait blocked; absent before the first one.
        std::optional<uint64_t> lastIdleWait;
        // Naps in a row that each added at least kLargeBatchBytes; the second one starts a
        // cooldown.
        int productiveNaps = 0;
        uint64_t burstStart = 0;
        // No nap before this time.
        uint64_t cooldownEnd = 0;
        // The last published batch was large and had not napped; the next batch does not nap.
        bool previousLargeWithoutNap = false;
        // A batch that read nothing (the first one, or a wake-up without data) starts no
        // burst: the burst starts with the first byte, so the first echo never naps.
        bool previousBatchEmpty = true;
    };

    Phase phase() const {
        std::lock_guard lock(_mutex);
        return _phase;
    }

    // A wake-up byte goes only into a pipe that is still open: a closed descriptor is -1 under
    // this lock, so the byte can never land in a descriptor that reused the number.
    void wakeLocked(int fd) {
        if (fd >= 0) {
            const uint8_t one = 1;
            [[maybe_unused]] ssize_t ignored = ::write(fd, &one, 1); // full pipe: already woken
        }
    }

    // Returns the descriptor owner to release outside the lock when nothing will read any more.
    std::shared_ptr<const void> wakeForPhaseChangeLocked() {
        wakeLocked(_controlWrite);
        _condition.notify_all();
        // Started threads close the pipes and release the owner when they end. Before start no
        // thread will, so this call does it and hands the owner back for release outside the lock.
        if (_started) {
            return nullptr;
        }
        _done = true;
        closeDescriptorsLocked();
        return std::move(_descriptorOwner);
    }

    void closeDescriptorsLocked() {
        if (_descriptorsClosed) {
            return;
        }
        _descriptorsClosed = true;
        for (int* fd : {&_controlRead, &_controlWrite, &_idleRead, &_idleWrite}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    void failStart() {
        // Called before the lock is taken, because the delivery reaches the delegate, which may
        // call back into this worker.
        _sink->reachedEOF();
        std::shared_ptr<const void> owner;
        std::lock_guard lock(_mutex);
        _done = true;
        _remainingThreads = 0;
        _condition.notify_all();
        closeDescriptorsLocked();
        owner = std::move(_descriptorOwner);
    }

    void endThread(bool gather) {
        // Declared before the lock guard, so the owner is released after the unlock.
        std::shared_ptr<const void> owner;
        std::lock_guard lock(_mutex);
        if (gather) {
            // _done tells the parse thread that no batch will follow; it ends once the ring is
            // empty.
            _done = true;
            _condition.notify_all();
        }
        --_remainingThreads;
        _condition.notify_all();
        if (_remainingThreads == 0) {
            closeDescriptorsLocked();
            owner = std::move(_descriptorOwner); // may close the master, after the unlock
        }
    }

    void waitForChangeLocked(std::unique_lock<std::mutex>& lock) {
        // While draining, the wait ends by the deadline at the latest, so a passed deadline is
        // seen even with no notify.
        if (_phase == Phase::draining) {
            const uint64_t now = _system.now();
            if (now < _deadline) {
                _condition.wait_for(lock, std::chrono::nanoseconds(_deadline - now));
            }
        } else {
            _condition.wait(lock);
        }
    }

    // ---- gather thread ----

    void runGather() {
        base::setCurrentThreadName("orvik-io-gather");
        // The default 50 µs slack would stretch each 20 µs nap to about 70 µs.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        {
            WorkerMark mark(this);
            GatherState state;
            for (;;) {
                Next next = gatherBatch(state);
                if (next == Next::idleWait) {
                    next = idleWait(state);
                }
                if (next == Next::end) {
                    break;
                }
            }
        }
        endThread(true);
    }

    Next gatherBatch(GatherState& state) {
        size_t slot = 0;
        bool draining = false;
        uint64_t deadline = 0;
        {
            std::unique_lock lock(_mutex);
            for (;;) {
                // Checked before every batch: a passed drain deadline ends gathering even while
                // the child still writes.
                if (_phase == Phase::quitting ||
                    (_phase == Phase::draining && _system.now() >= _deadline)) {
                    return Next::end;
                }
                // Waits here for a free slot; this is where a slow parser, or a spent budget,
                // stops the reading.
                if (_count < Pipeline::kSlotCount) {
                    break;
                }
                waitForChangeLocked(lock);
            }
            slot = _head;
            draining = _phase == Phase::draining;
            deadline = _deadline;
        }

        const uint64_t batchStart = _system.now();
        // A new burst starts after a long idle wait (at least kBurstGapNs) or after an empty
        // batch, and the nap state starts over.
        if (!state.lastIdleWait || *state.lastIdleWait >= Pipeline::kBurstGapNs ||
            state.previousBatchEmpty) {
            state.productiveNaps = 0;
            state.burstStart = batchStart;
            state.cooldownEnd = 0;
        }
        // The slot is written without the lock: the parse thread reads only published slots, and
        // this one is published only in publish().
        uint8_t* const buffer = _storage.get() + slot * Pipeline::kSlotBytes;
        size_t length = 0;
        bool napped = false;
        size_t lengthAtNap = 0;
        int emptyReads = 0;
        std::optional<uint64_t> bridgeStart;

        const auto publishThen = [&](Next next) {
            publish(state, length, napped);
            return next;
        };
        // A nap lets a small batch grow by what the child is about to write, but never for the
        // first echo of a burst and never once the batch has waited 1 ms.
        const auto mayNap = [&] {
            const uint64_t now = _system.now();
            return length > 0 && !state.previousLargeWithoutNap && now >= state.cooldownEnd &&
                   now - batchStart < Pipeline::kNapWindowNs &&
                   now - state.burstStart >= Pipeline::kBurstWarmupNs;
        };

        for (;;) {
            // Reads only into the rest of the slot, so one batch is never longer than kSlotBytes.
            const ssize_t n = _system.read(_fd, buffer + length, Pipeline::kSlotBytes - length);
            if (n > 0) {
                length += size_t(n);
                emptyReads = 0;
                // During a drain, data that arrives after the deadline still gets published, and
                // then gathering ends.
                if (draining && _system.now() >= deadline) {
                    return publishThen(Next::end);
                }
                if (length == Pipeline::kSlotBytes) {
                    return publishThen(Next::batch);
                }
                continue;
            }
            if (n == 0) {
                return publishThen(Next::end);
            }
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error != EAGAIN && error != EWOULDBLOCK) {
                // EIO is how a master reports that the last slave descriptor closed.
                return publishThen(Next::end);
            }
            // While draining, the first EAGAIN means the output has been read to the end: publish
            // and stop.
            if (draining) {
                return publishThen(Next::end);
            }
            if (length >= Pipeline::kLargeBatchBytes) {
                if (napped) {
                    // A nap that added less than kLargeBatchBytes resets the streak; the second
                    // nap in a row that added at least that much starts kCooldownNs without naps.
                    if (length - lengthAtNap < Pipeline::kLargeBatchBytes) {
                        state.productiveNaps = 0;
                    } else if (++state.productiveNaps == 2) {
                        state.productiveNaps = 0;
                        state.cooldownEnd = _system.now() + Pipeline::kCooldownNs;
                    }
                    return publishThen(Next::idleWait);
                }
                // Tries the read again at once a few times, before bridging with poll.
                if (emptyReads < Pipeline::kImmediateRereads) {
                    ++emptyReads;
                    continue;
                }
                switch (bridge(bridgeStart)) {
                case Bridge::read:
                    continue;
                case Bridge::publish:
                    return publishThen(Next::idleWait);
                case Bridge::end:
                    return publishThen(Next::end);
                }
            }
            // For a small batch after a nap: if the nap brought nothing, publish now; if it
            // brought data, the batch may nap again while mayNap allows.
            if (napped) {
                state.productiveNaps = 0;
                if (length == lengthAtNap) {
                    return publishThen(Next::idleWait);
                }
            }
            if (mayNap()) {
                _system.nap(Pipeline::kNapNs);
                _naps.fetch_add(1, std::memory_order_relaxed);
                napped = true;
                lengthAtNap = length;
                continue;
            }
            return publishThen(Next::idleWait); // an empty batch publishes nothing
        }
    }

    // Stretches a large batch while the parser is still busy with the previous one: up to 3 ms
    // of 1 ms polls, cut short when the parser runs dry.
    Bridge bridge(std::optional<uint64_t>& bridgeStart) {
        for (;;) {
            const uint64_t now = _system.now();
            if (bridgeStart && now - *bridgeStart >= Pipeline::kBridgeLimitNs) {
                return Bridge::publish;
            }
            {
                std::lock_guard lock(_mutex);
                // An idle parser is waiting for work, so stretching the batch would only delay it.
                if (_count == 0) {
                    return Bridge::publish; // the parser is waiting for work
                }
                // While _bridging is set, the parse thread writes to the idle pipe when it empties
                // the ring, which ends this poll early.
                _bridging = true;
                ++_bridges;
            }
            if (!bridgeStart) {
                bridgeStart = now;
            }
            pollfd fds[3] = {{_fd, POLLIN, 0}, {_controlRead, POLLIN, 0}, {_idleRead, POLLIN, 0}};
            const int ready = _system.poll(fds, 3, Pipeline::kBridgePollMs);
            // errno is saved before the locking below can change it.
            const int error = errno;
            {
                std::lock_guard lock(_mutex);
                _bridging = false;
            }
            if (ready < 0) {
                if (error == EINTR) {
                    continue;
                }
                return Bridge::publish;
            }
            if (ready == 0) {
                return Bridge::publish;
            }
            // The control pipe is checked first, so a drain or quit wins over data; a wake-up
            // while still streaming keeps bridging.
            if (fds[1].revents & POLLIN) {
                drainPipe(_controlRead);
                if (phase() != Phase::streaming) {
                    return Bridge::end;
                }
                continue;
            }
            if (fds[2].revents & POLLIN) {
                drainPipe(_idleRead);
                return Bridge::publish;
            }
            if (fds[0].revents & POLLIN) {
                return Bridge::read;
            }
            // A hang-up or error on the master publishes the batch; the next read reports the end.
            return Bridge::publish;
        }
    }

    // Blocks with no timeout until the master has data, hangs up, or the control pipe wakes it.
    Next idleWait(GatherState& state) {
        const uint64_t start = _system.now();
        for (;;) {
            pollfd fds[2] = {{_fd, POLLIN, 0}, {_controlRead, POLLIN, 0}};
            const int ready = _system.poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Next::end;
            }
            if (fds[1].revents & POLLIN) {
                drainPipe(_controlRead);
                const Phase now = phase();
                if (now == Phase::streaming) {
                    continue;
                }
                if (now == Phase::quitting) {
                    return Next::end;
                }
            } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
                       !(fds[0].revents & POLLIN)) {
                return Next::end; // the slave side hung up and nothing is left to read
            }
            // gatherBatch uses this length to decide whether a new burst starts.
            state.lastIdleWait = _system.now() - start;
            return Next::batch;
        }
    }

    void publish(GatherState& state, size_t length, bool napped) {
        // Recorded for every batch, empty ones included, before the empty one returns.
        state.previousLargeWithoutNap = length >= Pipeline::kLargeBatchBytes && !napped;
        state.previousBatchEmpty = length == 0;
        if (length == 0) {
            return;
        }
        std::lock_guard lock(_mutex);
        _lens[_head] = length;
        // Example: with 8 slots, head 7 wraps to 0.
        _head = (_head + 1) % Pipeline::kSlotCount;
        ++_count;
        ++_batches;
        _condition.notify_all();
    }

    // ---- parse thread ----

    void runParse() {
        base::setCurrentThreadName("orvik-io-reader");
        {
            WorkerMark mark(this);
            for (;;) {
                size_t slot = 0;
                size_t length = 0;
                bool end = false;
                bool reportEOF = false;
                {
                    std::unique_lock lock(_mutex);
                    for (;;) {
                        // _inFlight counts delivered batches that deliveryConsumed() has not yet
                        // released; it grows only while a budget is set.
                        const bool overBudget = _budget > 0 && _inFlight >= _budget;
                        const bool deadlinePassed =
                            _phase == Phase::draining && _system.now() >= _deadline;
                        // A queued batch is taken while the budget allows, even if the drain
                        // deadline has passed, only so that the loop ends.
                        if (_count > 0 && !overBudget) {
                            end = deadlinePassed; // what is left is dropped
                            break;
                        }
                        if (_count == 0 && _done) {
                            // EOF is reported only when reading ended on its own while streaming;
                            // a drain or shutdown asked for the end and gets no report.
                            reportEOF = _phase == Phase::streaming;
                            end = true;
                            break;
                        }
                        // A quitting pipeline gives up on a backlog that is over budget instead of
                        // waiting for it to be consumed; under budget it still delivers what is
                        // queued.
                        if (deadlinePassed || (_phase == Phase::quitting && overBudget)) {
                            end = true;
                            break;
                        }
                        waitForChangeLocked(lock);
                    }
                    if (!end) {
                        slot = _tail;
                        length = _lens[slot];
                        if (_budget > 0) {
                            ++_inFlight;
                        }
                    }
                }
                if (end) {
                    if (reportEOF) {
                        _sink->reachedEOF();
                    }
                    break;
                }
                // Delivered without the lock; the gather thread cannot reuse this slot until
                // _count drops below.
                _sink->received(
                    std::span<const uint8_t>(_storage.get() + slot * Pipeline::kSlotBytes, length));
                std::lock_guard lock(_mutex);
                _lens[slot] = 0;
                _tail = (_tail + 1) % Pipeline::kSlotCount;
                --_count;
                // Ends a bridging poll in the gather thread, since the parser now has nothing to
                // do.
                if (_count == 0 && _bridging) {
                    wakeLocked(_idleWrite);
                }
                _condition.notify_all();
            }
        }
        endThread(false);
    }

    // The master's number; it is kept open by _descriptorOwner, which goes when the last thread
    // ends.
    const int _fd;
    const std::shared_ptr<TerminalIOPipelineSink> _sink;
    const Pipeline::PrepareDescriptor _prepare;
    const TerminalIOSystem _system;
    const std::unique_ptr<uint8_t[]> _storage;
    bool _wakePipesReady = false;
    std::atomic<uint64_t> _naps{0};

    mutable std::mutex _mutex;
    std::condition_variable _condition;
    std::shared_ptr<const void> _descriptorOwner;
    // The pipes' descriptors change only under the lock, and only once no thread polls them.
    int _controlRead = -1;
    int _controlWrite = -1;
    int _idleRead = -1;
    int _idleWrite = -1;
    // Length of each published slot; set back to zero once the slot is delivered.
    size_t _lens[Pipeline::kSlotCount] = {};
    // Next slot to fill; _tail is the next slot to deliver, and _count the published ones not yet
    // delivered, from 0 to kSlotCount.
    size_t _head = 0;
    size_t _tail = 0;
    size_t _count = 0;
    bool _bridging = false;
    bool _done = false;
    Phase _phase = Phase::streaming;
    uint64_t _deadline = 0;
    // Threads not yet ended; waitUntilThreadsEnded waits for it to reach zero.
    int _remainingThreads = 0;
    bool _descriptorsClosed = false;
    bool _started = false;
    size_t _budget = 0;
    size_t _inFlight = 0;
    uint64_t _batches = 0;
    uint64_t _bridges = 0;
};

// ---- TerminalIOPipeline ----

TerminalIOSystem TerminalIOSystem::real() {
    TerminalIOSystem system;
    system.now = &TerminalIOPipeline::monotonicNow;
    system.read = [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); };
    system.poll = [](pollfd* fds, nfds_t count, int timeoutMs) {
        return ::poll(fds, count, timeoutMs);
    };
    system.nap = [](uint64_t nanoseconds) {
        // Splits nanoseconds into seconds and the rest: 20'000 gives {0, 20000}, 1'500'000'000
        // gives {1, 500000000}.
        timespec duration{time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        ::clock_nanosleep(CLOCK_MONOTONIC, 0, &duration, nullptr);
    };
    return system;
}

bool TerminalIOPipeline::makeNonBlocking(int fd) {
    if (fd < 0) {
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

uint64_t TerminalIOPipeline::monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds since an arbitrary fixed point; only differences between two readings mean
    // anything.
    return uint64_t(now.tv_sec) * 1'000'000'000 + uint64_t(now.tv_nsec);
}

std::shared_ptr<TerminalIOPipeline>
TerminalIOPipeline::create(int fd, std::weak_ptr<TerminalIOPipelineDelegate> delegate,
                           Options options) {
    std::shared_ptr<TerminalIOPipeline> pipeline(new TerminalIOPipeline());
    pipeline->_sink = std::make_shared<TerminalIOPipelineSink>(std::move(delegate));
    // Attached only after the shared_ptr exists; the sink holds the pipeline weakly, so it does
    // not keep it alive.
    pipeline->_sink->attach(pipeline);
    pipeline->_worker =
        std::make_shared<TerminalIOPipelineWorker>(fd, pipeline->_sink, std::move(options));
    return pipeline;
}

// On one of the worker's own threads neither the wait nor the detach waits for itself, so a
// pipeline whose last reference goes inside its own callback does not deadlock.
TerminalIOPipeline::~TerminalIOPipeline() {
    _worker->requestShutdown();
    _worker->waitUntilThreadsEnded(
        std::nullopt); // returns at once on one of the worker's own threads
    _sink->detach();
}

void TerminalIOPipeline::start() {
    _worker->start();
}
bool TerminalIOPipeline::requestDrain(uint64_t deadlineNs) {
    return _worker->requestDrain(deadlineNs);
}
bool TerminalIOPipeline::requestShutdown() {
    return _worker->requestShutdown();
}
bool TerminalIOPipeline::waitUntilThreadsEnded(std::optional<uint64_t> deadlineNs) {
    return _worker->waitUntilThreadsEnded(deadlineNs);
}
void TerminalIOPipeline::detachSink() {
    _sink->detach();
}
bool TerminalIOPipeline::isCurrentWorker() const {
    return _worker->isCurrentWorker();
}
void TerminalIOPipeline::setDeliveryBudget(size_t batches) {
    _worker->setDeliveryBudget(batches);
}
void TerminalIOPipeline::deliveryConsumed() {
    _worker->deliveryConsumed();
}
TerminalIOPipeline::Stats TerminalIOPipeline::stats() const {
    return _worker->stats();
}

} // namespace orvik
