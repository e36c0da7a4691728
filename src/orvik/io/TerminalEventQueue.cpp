/*
 * Merges events into a bitmask and delivers them on the main queue. A post from another thread ORs
 * its bit into pending and schedules a drain only if none is scheduled yet. The drain takes and
 * clears the whole mask under the lock, then calls onDrain for each set bit outside it. A post
 * made on the main thread delivers at once when canDeliverInline allows, taking any pending bits
 * with it and clearing the scheduled flag, so a drain already posted finds an empty mask and
 * delivers nothing.
 */
#include "orvik/io/TerminalEventQueue.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvik {

struct TerminalEventQueue::State {
    std::mutex mutex;
    uint8_t pending = 0;
    bool drainScheduled = false;
    uint64_t posts = 0;
    uint64_t drains = 0;
    bool configured = false;
    OnDrain onDrain;
    CanDeliverInline canDeliverInline;
};

namespace {

uint8_t bitOf(TerminalEvent event) {
    // Example: bell (2) is 0b00100.
    return uint8_t(1u << unsigned(event));
}

void deliver(uint8_t events, const TerminalEventQueue::OnDrain& onDrain) {
    if (!onDrain) {
        return;
    }
    for (int bit = 0; bit < kTerminalEventCount; ++bit) {
        // Ascending bit order: mask 0b10100 delivers bell, then mousePointerShapeChanged.
        if (events & (1u << bit)) {
            onDrain(TerminalEvent(bit));
        }
    }
}

} // namespace

TerminalEventQueue::TerminalEventQueue(std::shared_ptr<base::Executor> mainQueue)
    : _mainQueue(std::move(mainQueue)), _state(std::make_shared<State>()) {}

TerminalEventQueue::~TerminalEventQueue() = default;

void TerminalEventQueue::configure(OnDrain onDrain, CanDeliverInline canDeliverInline) {
    std::lock_guard lock(_state->mutex);
    if (_state->configured) {
        std::fputs("TerminalEventQueue: configured twice\n", stderr);
        std::abort();
    }
    _state->configured = true;
    _state->onDrain = std::move(onDrain);
    _state->canDeliverInline = std::move(canDeliverInline);
}

void TerminalEventQueue::post(TerminalEvent event) {
    if (_mainQueue->isCurrent()) {
        CanDeliverInline canDeliverInline;
        {
            std::lock_guard lock(_state->mutex);
            canDeliverInline = _state->canDeliverInline;
        }
        if (canDeliverInline && canDeliverInline()) {
            uint8_t events = 0;
            OnDrain onDrain;
            {
                std::lock_guard lock(_state->mutex);
                ++_state->posts;
                // Bits left pending by other threads go out in this delivery too, in bit order
                // rather than in the order they were posted.
                events = _state->pending | bitOf(event);
                _state->pending = 0;
                _state->drainScheduled = false;
                ++_state->drains;
                onDrain = _state->onDrain;
            }
            deliver(events, onDrain);
            return;
        }
    }
    bool schedule = false;
    {
        std::lock_guard lock(_state->mutex);
        ++_state->posts;
        _state->pending |= bitOf(event);
        // A single drain covers every post until it runs; posts after it has cleared the mask
        // schedule a new one.
        if (!_state->drainScheduled) {
            _state->drainScheduled = true;
            schedule = true;
        }
    }
    if (schedule) {
        _mainQueue->post([weak = std::weak_ptr<State>(_state)] {
            if (auto state = weak.lock()) {
                drain(state);
            }
        });
    }
}

void TerminalEventQueue::drain(const std::shared_ptr<State>& state) {
    uint8_t events = 0;
    OnDrain onDrain;
    {
        std::lock_guard lock(state->mutex);
        events = state->pending;
        state->pending = 0;
        state->drainScheduled = false;
        ++state->drains;
        onDrain = state->onDrain;
    }
    deliver(events, onDrain);
}

TerminalEventQueue::Counters TerminalEventQueue::counters() const {
    std::lock_guard lock(_state->mutex);
    return {_state->posts, _state->drains};
}

} // namespace orvik
