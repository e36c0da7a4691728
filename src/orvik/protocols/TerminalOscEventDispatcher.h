#pragma once
// Observers of the OSC sequences a program sends: the app watches them (titles, marks, status)
// without replacing the terminal's own handling. Every dispatched OSC is published before it is
// handled; observers run later on the dispatcher's own delivery thread, so they never run on
// the parsing thread and never delay it.
//
// publish() runs under the terminal lock; observe() and cancel() may be called from any
// thread. The registrations sit behind one leaf mutex, taken only briefly.

#include "orvik/buffer/Position.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class SerialQueue;
}

namespace orvik {

struct TerminalOscEvent {
    int64_t code = 0;
    std::string payload;
    Position cursor; // screen column and row when the OSC arrived
};

// Ends one registration when cancelled or destroyed. Move-only.
class TerminalOscObservation {
public:
    TerminalOscObservation() = default;
    explicit TerminalOscObservation(std::function<void()> cancellation)
        : _cancellation(std::move(cancellation)) {}
    TerminalOscObservation(TerminalOscObservation&& other) noexcept
        : _cancellation(std::exchange(other._cancellation, nullptr)) {}
    TerminalOscObservation& operator=(TerminalOscObservation&& other) noexcept {
        if (this != &other) {
            cancel();
            _cancellation = std::exchange(other._cancellation, nullptr);
        }
        return *this;
    }
    ~TerminalOscObservation() { cancel(); }

    // After this returns the handler is not called again, unless a delivery had already
    // checked the registration.
    void cancel() {
        if (auto cancellation = std::exchange(_cancellation, nullptr)) {
            cancellation();
        }
    }

private:
    std::function<void()> _cancellation;
};

class TerminalOscEventDispatcher {
public:
    using Handler = std::function<void(const TerminalOscEvent&)>;

    // Deliveries waiting for the observers are bounded: beyond these, new events are dropped
    // (and counted) until the observers catch up, so a program that floods OSC sequences
    // cannot grow memory through a slow observer. One event is always accepted when nothing
    // is waiting, however large.
    static constexpr size_t kMaximumPendingEvents = 4096;
    static constexpr size_t kMaximumPendingBytes = 64 << 20;

    TerminalOscEventDispatcher();
    // Runs the deliveries already queued, then stops the delivery thread.
    ~TerminalOscEventDispatcher();
    TerminalOscEventDispatcher(const TerminalOscEventDispatcher&) = delete;
    TerminalOscEventDispatcher& operator=(const TerminalOscEventDispatcher&) = delete;

    // `codes` absent observes every OSC number.
    [[nodiscard]] TerminalOscObservation observe(std::optional<std::set<int64_t>> codes,
                                                 Handler handler);

    // Queues one delivery to the observers of `code`; nothing when there are none.
    void publish(int64_t code, std::string_view payload, Position cursor);

    size_t registrationCount() const noexcept {
        return _state->registrationCount.load(std::memory_order_acquire);
    }
    uint64_t droppedEventCount() const noexcept {
        return _state->dropped.load(std::memory_order_relaxed);
    }
    // Waits until the deliveries queued so far have run. Not from inside a handler.
    void waitForDeliveries();

private:
    struct Registration {
        uint64_t id;
        std::optional<std::set<int64_t>> codes;
        std::shared_ptr<const Handler> handler;
    };
    struct State {
        std::mutex mutex;
        uint64_t nextID = 0;
        std::vector<Registration> registrations;
        size_t pendingEvents = 0;
        size_t pendingBytes = 0;
        std::atomic<size_t> registrationCount{0};
        std::atomic<uint64_t> dropped{0};

        void remove(uint64_t id);
        bool isRegistered(uint64_t id);
    };

    static void
    deliver(State& state, const TerminalOscEvent& event,
            const std::vector<std::pair<uint64_t, std::shared_ptr<const Handler>>>& handlers);

    std::shared_ptr<State> _state;
    // Started on the first delivery: most terminals never have an observer. Declared last so
    // that it stops (running what is queued) while the state is still alive.
    std::mutex _queueMutex;
    std::unique_ptr<base::SerialQueue> _queue;
};

} // namespace orvik
