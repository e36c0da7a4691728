/*
 * observe adds a registration under State's mutex and returns an observation that removes it by
 * id. publish takes a snapshot of the matching handlers under that mutex and reserves room in the
 * pending budget. It then queues one task on a serial queue that is created on first use; the task
 * delivers the event and gives the budget back. State sits behind a shared_ptr that queued tasks
 * share, and cancellations hold it only weakly.
 */
#include "orvik/protocols/TerminalOscEventDispatcher.h"

#include "base/SerialQueue.h"

#include <algorithm>

namespace orvik {

void TerminalOscEventDispatcher::State::remove(uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(registrations.begin(), registrations.end(),
                           [&](const Registration& r) { return r.id == id; });
    if (it != registrations.end()) {
        registrations.erase(it);
        // The atomic count mirrors the vector size so publish can skip the mutex when there is no
        // observer.
        registrationCount.store(registrations.size(), std::memory_order_release);
    }
}

bool TerminalOscEventDispatcher::State::isRegistered(uint64_t id) {
    std::lock_guard lock(mutex);
    return std::any_of(registrations.begin(), registrations.end(),
                       [&](const Registration& r) { return r.id == id; });
}

TerminalOscEventDispatcher::TerminalOscEventDispatcher() : _state(std::make_shared<State>()) {}

TerminalOscEventDispatcher::~TerminalOscEventDispatcher() {
    // The queue is moved out under _queueMutex and destroyed after the lock is released. Its
    // shutdown, which runs the queued deliveries, therefore happens without holding that mutex.
    std::unique_ptr<base::SerialQueue> queue;
    {
        std::lock_guard lock(_queueMutex);
        queue = std::move(_queue);
    }
    queue.reset();
}

TerminalOscObservation TerminalOscEventDispatcher::observe(std::optional<std::set<int64_t>> codes,
                                                           Handler handler) {
    uint64_t id;
    {
        std::lock_guard lock(_state->mutex);
        id = _state->nextID++;
        _state->registrations.push_back(
            {id, std::move(codes), std::make_shared<const Handler>(std::move(handler))});
        _state->registrationCount.store(_state->registrations.size(), std::memory_order_release);
    }
    std::weak_ptr<State> weak = _state;
    // The observation may outlive the dispatcher; cancelling it then finds no State and does
    // nothing.
    return TerminalOscObservation([weak, id] {
        if (auto state = weak.lock()) {
            state->remove(id);
        }
    });
}

void TerminalOscEventDispatcher::publish(int64_t code, std::string_view payload, Position cursor) {
    if (_state->registrationCount.load(std::memory_order_acquire) < 1) {
        return;
    }
    std::vector<std::pair<uint64_t, std::shared_ptr<const Handler>>> handlers;
    {
        std::lock_guard lock(_state->mutex);
        for (const auto& registration : _state->registrations) {
            // Absent codes match every OSC number.
            if (!registration.codes || registration.codes->count(code)) {
                handlers.emplace_back(registration.id, registration.handler);
            }
        }
        if (handlers.empty()) {
            return;
        }
        // The pendingEvents > 0 test lets an event through whenever nothing waits. With 10 MiB
        // pending, a 60 MiB payload exceeds the 64 MiB limit and is dropped; with nothing pending
        // it is accepted.
        if (_state->pendingEvents > 0 &&
            (_state->pendingEvents >= kMaximumPendingEvents ||
             _state->pendingBytes + payload.size() > kMaximumPendingBytes)) {
            _state->dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // The budget is reserved here and returned by the task after delivery.
        ++_state->pendingEvents;
        _state->pendingBytes += payload.size();
    }
    // The payload view is copied because it does not outlive this call; the event is built outside
    // State's mutex.
    auto event =
        std::make_shared<TerminalOscEvent>(TerminalOscEvent{code, std::string(payload), cursor});
    std::lock_guard lock(_queueMutex);
    if (!_queue) {
        _queue = std::make_unique<base::SerialQueue>("orvik-osc");
    }
    _queue->async([state = _state, event, handlers = std::move(handlers)] {
        deliver(*state, *event, handlers);
        std::lock_guard lock(state->mutex);
        --state->pendingEvents;
        state->pendingBytes -= event->payload.size();
    });
}

void TerminalOscEventDispatcher::deliver(
    State& state, const TerminalOscEvent& event,
    const std::vector<std::pair<uint64_t, std::shared_ptr<const Handler>>>& handlers) {
    for (const auto& [id, handler] : handlers) {
        // Checked before each call: an earlier handler may have cancelled a later one.
        if (state.isRegistered(id)) {
            (*handler)(event);
        }
    }
}

void TerminalOscEventDispatcher::waitForDeliveries() {
    base::SerialQueue* queue;
    {
        std::lock_guard lock(_queueMutex);
        // The pointer is read under the lock and used outside it. An empty sync task on a serial
        // queue returns only after everything queued before it has run.
        queue = _queue.get();
    }
    if (queue) {
        queue->sync([] {});
    }
}

} // namespace orvik
