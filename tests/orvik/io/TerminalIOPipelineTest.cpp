/*
 * Drives TerminalIOPipeline, which reads a pseudo-terminal master on a gather thread, publishes
 * the bytes as batches into ring slots, and hands them to a delegate on a parse thread. The first
 * tests use a real raw-mode pty together with Recorder, a delegate that records what it receives
 * and can block inside a delivery. With it they cover ordering, back-pressure from a full ring,
 * draining and detaching, shutdown, preparation failure, how long the descriptor owner is kept
 * alive, and the delivery budget. The parameterized tests then swap the system calls for
 * ScriptedChild through Options::system: a fake clock, reads that only count bytes, and a scripted
 * poll. This makes the batching and nap decisions deterministic.
 */
#include "orvik/io/TerminalIOPipeline.h"

#include "base/ThreadName.h"
#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvik::TerminalIOPipeline;

// Nanoseconds per microsecond and per millisecond; monotonicNow, deadlines and the fake clock all
// use nanoseconds, so 10 * 1000 * kMs is 10 s.
constexpr uint64_t kUs = 1'000;
constexpr uint64_t kMs = 1'000'000;

// A raw-mode pseudo-terminal pair: bytes written to the slave reach the master unchanged.
struct PtyPair {
    base::UniqueFd master;
    base::UniqueFd slave;

    // If openpty fails, both descriptors stay empty and the test is marked failed but keeps
    // running. FD_CLOEXEC keeps the descriptors out of any process exec'd by another thread.
    PtyPair() {
        int m = -1;
        int s = -1;
        termios raw{};
        // Raw mode turns off echo and newline translation, so the master reads back exactly the
        // bytes written.
        cfmakeraw(&raw);
        if (::openpty(&m, &s, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        master.reset(m);
        slave.reset(s);
        ::fcntl(m, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
    }

    // False when the write failed, as it does once the master is closed.
    bool writeAll(const std::string& bytes) const {
        // Loops over partial writes and retries after EINTR. A zero or negative result ends the
        // loop with false.
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(slave.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += size_t(n);
        }
        return true;
    }
};

// Records deliveries; can hold the parse thread inside a delivery until released.
class Recorder : public orvik::TerminalIOPipelineDelegate {
public:
    // Records the batch, wakes any waitFor, and then blocks while held. Because the batch is
    // recorded before blocking, a test can see a delivery that is still in progress; `_active`
    // tells markDetached that one is in progress.
    void pipelineReceived(TerminalIOPipeline&, std::span<const uint8_t> bytes) override {
        std::unique_lock lock(_mutex);
        if (_detached) {
            ++_afterDetach;
        }
        _active = true;
        _bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        _sizes.push_back(bytes.size());
        _threadName = base::currentThreadName();
        _changed.notify_all();
        // Waiting releases the mutex, so release() can take it, clear `_holding` and let this
        // parse-thread call return.
        _changed.wait(lock, [&] { return !_holding; });
        _active = false;
    }
    void pipelineReachedEOF(TerminalIOPipeline&) override {
        std::lock_guard lock(_mutex);
        ++_eofs;
        _changed.notify_all();
    }

    void hold() {
        std::lock_guard lock(_mutex);
        _holding = true;
    }
    void release() {
        std::lock_guard lock(_mutex);
        _holding = false;
        _changed.notify_all();
    }
    // A delivery still running when the sink says it is detached counts as one after it.
    void markDetached() {
        std::lock_guard lock(_mutex);
        _detached = true;
        if (_active) {
            ++_afterDetach;
        }
    }

    // Waits (at most 10 s, so a fault fails instead of hanging) until `done` holds.
    template <class F>
    bool waitFor(F done) {
        std::unique_lock lock(_mutex);
        // The predicate runs with `_mutex` held, so it must use the unlocked accessors below
        // rather than the locking getters.
        return _changed.wait_for(lock, 10s, [&] { return done(*this); });
    }

    std::string bytes() const {
        std::lock_guard lock(_mutex);
        return _bytes;
    }
    std::vector<size_t> sizes() const {
        std::lock_guard lock(_mutex);
        return _sizes;
    }
    int eofs() const {
        std::lock_guard lock(_mutex);
        return _eofs;
    }
    int afterDetach() const {
        std::lock_guard lock(_mutex);
        return _afterDetach;
    }
    std::string threadName() const {
        std::lock_guard lock(_mutex);
        return _threadName;
    }

    // For waitFor predicates, which run with the lock held.
    size_t received() const { return _bytes.size(); }
    size_t deliveries() const { return _sizes.size(); }
    int eofCount() const { return _eofs; }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _bytes;
    std::vector<size_t> _sizes;
    int _eofs = 0;
    bool _holding = false;
    bool _detached = false;
    bool _active = false;
    int _afterDetach = 0;
    std::string _threadName;
};

// The same seed always yields the same bytes. char() keeps only the low 8 bits of each 32-bit
// draw.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = char(generator());
    }
    return bytes;
}

// Linux-specific: every entry in /proc/self/task is a thread, and its comm file holds the thread's
// name. The "." and ".." entries are skipped, and an empty list comes back if the directory cannot
// be opened.
std::vector<std::string> threadNamesOfThisProcess() {
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return names;
    }
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    ::closedir(tasks);
    return names;
}

// Polls every 1 ms up to 10,000 times, about 10 s, for state that has no condition variable to
// wait on. It returns the final check, so a late success still counts.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 10'000 && !done(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(TerminalIOPipelineTest, MegabyteArrivesInOrderInSlotSizedBatchesThenOneEndOfInput) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    pipeline->start();
    const std::string payload = randomBytes(1 << 20, 42);
    std::thread writer([&] {
        EXPECT_TRUE(pty.writeAll(payload));
        // After the 1 MiB write, closing the slave is what produces the single end-of-input that
        // the wait below depends on.
        pty.slave.reset(); // the last slave descriptor: the master reports EIO/POLLHUP
    });
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.eofCount() > 0; }));
    writer.join();
    EXPECT_TRUE(
        pipeline->waitUntilThreadsEnded(TerminalIOPipeline::monotonicNow() + 10 * 1000 * kMs));

    EXPECT_TRUE(recorder->bytes() == payload) << "bytes lost, repeated or reordered";
    for (size_t size : recorder->sizes()) {
        // A batch is never empty and never larger than one slot, however much the kernel had
        // buffered.
        EXPECT_LE(size, TerminalIOPipeline::kSlotBytes);
        EXPECT_GT(size, 0u);
    }
    EXPECT_EQ(recorder->eofs(), 1);
    EXPECT_EQ(recorder->threadName(), "orvik-io-reader");
}

TEST(TerminalIOPipelineTest, SingleByteIsPassedOnWithoutNapOrBridge) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    pipeline->start();
    ASSERT_TRUE(pty.writeAll("x"));
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.received() == 1; }));
    const auto names = threadNamesOfThisProcess();
    // The gather thread is looked up by name among live threads, while deliveries themselves run
    // on "orvik-io-reader".
    EXPECT_NE(std::find(names.begin(), names.end(), "orvik-io-gather"), names.end());
    const auto stats = pipeline->stats();
    EXPECT_EQ(stats.naps, 0u);
    EXPECT_EQ(stats.bridges, 0u);
    EXPECT_EQ(stats.batches, 1u);
}

TEST(TerminalIOPipelineTest, BlockedSinkStopsTheGatherThreadAtFourSlotsUntilOneIsReleased) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    // Holding before start() makes the very first delivery block, so no slot is consumed after
    // that and the gather thread has to stop once the ring is full.
    recorder->hold();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    pipeline->start();
    const std::string payload = randomBytes(1 << 20, 7);
    std::thread writer([&] { EXPECT_TRUE(pty.writeAll(payload)); });

    ASSERT_TRUE(
        waitUntil([&] { return pipeline->stats().batches == TerminalIOPipeline::kSlotCount; }));
    // Given 50 ms, an unbounded gather thread would have published more than kSlotCount batches by
    // now.
    std::this_thread::sleep_for(50ms); // time to overrun, were the ring not full
    EXPECT_EQ(pipeline->stats().batches, TerminalIOPipeline::kSlotCount);
    // Only the held delivery has reached the sink; the other published batches are waiting in the
    // ring.
    EXPECT_EQ(recorder->sizes().size(), 1u);

    recorder->release();
    ASSERT_TRUE(
        recorder->waitFor([&](const Recorder& r) { return r.received() == payload.size(); }));
    writer.join();
    EXPECT_TRUE(recorder->bytes() == payload);
}

TEST(TerminalIOPipelineTest, DrainWithDataPendingDeliversNothingOnceTheSinkIsDetached) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    recorder->hold();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    pipeline->start();
    // More than the ring can take while the parser is held; the rest stays in the kernel and
    // blocks the writer until the master closes.
    const std::string payload = randomBytes(400 * 1024, 3);
    std::thread writer([&] { pty.writeAll(payload); });
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.deliveries() == 1; }));
    // One delivery is blocked in the sink and at least one more batch is waiting, so the drain
    // starts with data pending.
    ASSERT_TRUE(waitUntil([&] { return pipeline->stats().batches >= 2; }));

    const uint64_t deadline = TerminalIOPipeline::monotonicNow() + 20 * kMs;
    ASSERT_TRUE(pipeline->requestDrain(deadline));
    // Within the 20 ms deadline the threads cannot end, because the parse thread is still blocked
    // inside pipelineReceived.
    EXPECT_FALSE(pipeline->waitUntilThreadsEnded(deadline)) << "the parse thread is held";
    // The release comes 20 ms later, while detachSink is already waiting for the blocked delivery
    // to return.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        recorder->release(); // the delivery in progress finishes while detach waits for it
    });
    pipeline->detachSink();
    // Marking detached only after detachSink returns means any delivery that runs afterwards
    // increments afterDetach; the expectation of 0 checks that none does.
    recorder->markDetached();
    releaser.join();
    EXPECT_TRUE(pipeline->waitUntilThreadsEnded(TerminalIOPipeline::monotonicNow() + 10'000 * kMs));
    EXPECT_EQ(recorder->afterDetach(), 0);
    EXPECT_EQ(recorder->eofs(), 0) << "a drain is not an end of input";
    EXPECT_LT(recorder->bytes().size(), payload.size());
    // Closing the master makes the writer's blocked write fail, so writeAll returns and join does
    // not hang.
    pty.master.reset();
    writer.join();
}

TEST(TerminalIOPipelineTest, ShutdownEndsAGatherThreadWaitingInItsIdlePoll) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    pipeline->start();
    ASSERT_TRUE(pty.writeAll("ready"));
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.received() == 5; }));
    // By now the gather thread has delivered "ready" and is idle in its poll with nothing to read,
    // so shutdown has to wake it.
    ASSERT_TRUE(pipeline->requestShutdown());
    EXPECT_TRUE(pipeline->waitUntilThreadsEnded(TerminalIOPipeline::monotonicNow() + 5'000 * kMs));
    EXPECT_EQ(recorder->eofs(), 0);
}

TEST(TerminalIOPipelineTest, PreparationFailureReportsEndOfInputAtOnceWithoutThreads) {
    auto recorder = std::make_shared<Recorder>();
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> ownerAlive = owner;
    TerminalIOPipeline::Options options;
    options.descriptorOwner = std::move(owner);
    // Descriptor -1 makes preparation fail inside start(). The owner is handed to the pipeline,
    // leaving the test with only a weak reference to watch its release.
    auto pipeline = TerminalIOPipeline::create(-1, recorder, std::move(options));
    pipeline->start();
    EXPECT_EQ(recorder->eofs(), 1); // on this thread, before start() returned
    EXPECT_TRUE(pipeline->waitUntilThreadsEnded(TerminalIOPipeline::monotonicNow()));
    EXPECT_TRUE(ownerAlive.expired()) << "the descriptor's owner is released at once";
    // A second start() after the failure reports nothing more; the end-of-input count stays at 1.
    pipeline->start();
    EXPECT_EQ(recorder->eofs(), 1);
}

TEST(TerminalIOPipelineTest, DescriptorOwnerIsReleasedOnlyAfterBothThreadsEnded) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    recorder->hold();
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> ownerAlive = owner;
    TerminalIOPipeline::Options options;
    options.descriptorOwner = std::move(owner);
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder, std::move(options));
    pipeline->start();
    ASSERT_TRUE(pty.writeAll("z"));
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.deliveries() == 1; }));
    // The parse thread is blocked inside the delivery of "z", so shutdown cannot complete until
    // release().
    pipeline->requestShutdown();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ownerAlive.expired()) << "the parse thread is still inside a delivery";
    recorder->release();
    EXPECT_TRUE(pipeline->waitUntilThreadsEnded(TerminalIOPipeline::monotonicNow() + 10'000 * kMs));
    // Polled rather than asserted at once, because the owner may be released a little after
    // waitUntilThreadsEnded returns.
    EXPECT_TRUE(waitUntil([&] { return ownerAlive.expired(); }));
}

TEST(TerminalIOPipelineTest, DeliveryBudgetHoldsBackBatchesUntilConsumed) {
    PtyPair pty;
    auto recorder = std::make_shared<Recorder>();
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder);
    // With a budget of 1, one delivery may be outstanding. The next batch is published into the
    // ring but not delivered until deliveryConsumed() is called.
    pipeline->setDeliveryBudget(1);
    pipeline->start();
    ASSERT_TRUE(pty.writeAll("a"));
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.deliveries() == 1; }));
    ASSERT_TRUE(pty.writeAll("b"));
    ASSERT_TRUE(waitUntil([&] { return pipeline->stats().batches == 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder->deliveries(), 1u) << "the second batch must wait for the budget";
    pipeline->deliveryConsumed();
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.deliveries() == 2; }));
    EXPECT_EQ(recorder->bytes(), "ab");
}

// ---- batching decisions, on a scripted child and a fake clock ----

// The child's writes as (fake time, size); after the last one the slave hangs up.
struct Arrival {
    // Fake-clock time of the write in nanoseconds; the test shifts it by 100 ms to match the
    // clock's start.
    uint64_t at;
    size_t size;
};

// Plays the child side of the terminal for the pipeline's threads. `_now` is advanced only by nap
// and by the scripted poll, so time passes only when the pipeline waits. read copies no data; it
// only counts how many bytes arrived by `_now` are still unconsumed, and it fails with EAGAIN, as
// a non-blocking descriptor would, when there are none.
class ScriptedChild {
public:
    explicit ScriptedChild(std::vector<Arrival> arrivals) : _arrivals(std::move(arrivals)) {}

    orvik::TerminalIOSystem system() {
        orvik::TerminalIOSystem system;
        system.now = [this] { return _now.load(); };
        system.nap = [this](uint64_t ns) { _now += ns; };
        system.read = [this](int, void*, size_t size) -> ssize_t {
            std::lock_guard lock(_mutex);
            const size_t available = availableLocked();
            if (available == 0) {
                errno = EAGAIN;
                return -1;
            }
            const size_t n = std::min(available, size);
            _consumed += n;
            return ssize_t(n);
        };
        system.poll = [this](pollfd* fds, nfds_t count, int timeoutMs) {
            return poll(fds, count, timeoutMs);
        };
        return system;
    }

private:
    // All bytes whose arrival time is at or before `_now`, minus those already read; `_mutex` must
    // be held.
    size_t availableLocked() const {
        size_t arrived = 0;
        for (const Arrival& a : _arrivals) {
            if (a.at <= _now) {
                arrived += a.size;
            }
        }
        return arrived - _consumed;
    }

    // The wake-up pipes (entries 1 and 2) are real; the pseudo-terminal (entry 0) is scripted.
    int poll(pollfd* fds, nfds_t count, int timeoutMs) {
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
        }
        for (;;) {
            const int woken = ::poll(fds + 1, count - 1, 0);
            if (woken > 0) {
                return woken;
            }
            std::unique_lock lock(_mutex);
            if (availableLocked() > 0) {
                fds[0].revents = POLLIN;
                return 1;
            }
            std::optional<uint64_t> next;
            for (const Arrival& a : _arrivals) {
                if (a.at > _now && (!next || a.at < *next)) {
                    next = a.at;
                }
            }
            if (timeoutMs >= 0) {
                const uint64_t limit = _now + uint64_t(timeoutMs) * kMs;
                if (next && *next <= limit) {
                    _now = *next;
                    fds[0].revents = POLLIN;
                    return 1;
                }
                _now = limit;
                return 0;
            }
            if (next) {
                _now = *next;
                continue;
            }
            if (_consumed > 0 || _arrivals.empty()) {
                fds[0].revents = POLLHUP;
                return 1;
            }
        }
    }

    std::mutex _mutex;
    std::vector<Arrival> _arrivals;
    size_t _consumed = 0;
    std::atomic<uint64_t> _now{100 * kMs};
};

// One scripted run: arrivals relative to the start, the expected size of each delivery in order,
// and the expected nap count.
struct BatchingCase {
    const char* name;
    std::vector<Arrival> arrivals; // times relative to the start
    std::vector<size_t> batches;
    uint64_t naps;
    bool holdFirstDelivery = false; // keeps the parser busy so that large batches bridge
};

// In the last case, 70000 bytes arrive at once: the first 65536 fill a slot and are published
// without waiting, and the remaining 4464 follow as a second batch.
const BatchingCase kBatchingCases[] = {
    {"lone byte goes at once", {{0, 1}}, {1}, 0},
    {"the first byte naps not, however long after the start it comes", {{3 * kMs, 1}}, {1}, 0},
    {"small writes inside a burst are joined by a nap",
     {{0, 1}, {3 * kMs, 1}, {3 * kMs + 10 * kUs, 1}},
     {1, 2},
     2},
    {"an idle wait of 5 ms starts a new burst: no nap for its first write",
     {{0, 1}, {3 * kMs, 1}, {9 * kMs, 1}, {9 * kMs + 10 * kUs, 1}},
     {1, 1, 1, 1},
     1},
    {"two productive naps start a 10 ms cooldown",
     {{0, 1},
      {3 * kMs, 10},
      {3 * kMs + 10 * kUs, 2000},
      {3100 * kUs, 10},
      {3110 * kUs, 2000},
      {4 * kMs, 10},
      {4 * kMs + 10 * kUs, 10}},
     {1, 2010, 2010, 10, 10},
     2},
    {"large batch is published at once while the parser is idle",
     {{0, 2000}, {500 * kUs, 2000}},
     {2000, 2000},
     0},
    {"large batch bridges while the parser is busy, until a poll brings nothing",
     {{0, 2000}, {500 * kUs, 2000}, {1200 * kUs, 500}, {6 * kMs, 7}},
     {2000, 2500, 7},
     0,
     true},
    {"a full slot is published without waiting", {{0, 70000}}, {65536, 70000 - 65536}, 0},
};

class BatchingTest : public testing::TestWithParam<BatchingCase> {};

TEST_P(BatchingTest, PublishesTheExpectedBatches) {
    const BatchingCase& c = GetParam();
    std::vector<Arrival> arrivals = c.arrivals;
    for (Arrival& a : arrivals) {
        a.at += 100 * kMs;
    }
    ScriptedChild child(arrivals);
    auto recorder = std::make_shared<Recorder>();
    if (c.holdFirstDelivery) {
        recorder->hold();
    }
    TerminalIOPipeline::Options options;
    // Preparation is stubbed to succeed, so the scripted calls are the only I/O the pipeline
    // performs.
    options.prepareDescriptor = [](int) { return true; };
    options.system = child.system();
    // The descriptor is never read for real; any open one will do for the slots' poll.
    PtyPair pty;
    auto pipeline = TerminalIOPipeline::create(pty.master.get(), recorder, std::move(options));
    pipeline->start();
    // Keeping the first delivery blocked until a second batch exists leaves the parser busy when
    // the later writes arrive, which is what makes batches bridge.
    if (c.holdFirstDelivery) {
        ASSERT_TRUE(waitUntil([&] { return pipeline->stats().batches >= 2; }));
        recorder->release();
    }
    // The scripted hang-up after the last arrival ends the run, so exactly one end-of-input marks
    // when all batches are in.
    ASSERT_TRUE(recorder->waitFor([](const Recorder& r) { return r.eofCount() == 1; }));
    EXPECT_EQ(recorder->sizes(), c.batches);
    EXPECT_EQ(pipeline->stats().naps, c.naps);
    if (c.holdFirstDelivery) {
        EXPECT_GE(pipeline->stats().bridges, 2u);
    }
}

// Test names may contain only letters, digits and underscores, so every other character becomes
// '_'; for example, "lone byte goes at once" becomes lone_byte_goes_at_once.
INSTANTIATE_TEST_SUITE_P(Scripted, BatchingTest, testing::ValuesIn(kBatchingCases),
                         [](const testing::TestParamInfo<BatchingCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

} // namespace
