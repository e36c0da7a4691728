#pragma once
// Carries engine notifications (buffer switch, mouse mode, bell, program status, pointer shape)
// from whichever thread feeds the terminal to the main thread. Repeated posts of one event
// before the main thread runs collapse into one delivery, so a child that rings the bell a
// thousand times costs one main-thread call.

#include "base/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvik {

// Delivery order is the bit order.
enum class TerminalEvent : uint8_t {
    bufferActivated = 0,
    mouseModeChanged = 1,
    bell = 2,
    programStatusChanged = 3,
    mousePointerShapeChanged = 4,
};
inline constexpr int kTerminalEventCount = 5;

class TerminalEventQueue {
public:
    using OnDrain = std::function<void(TerminalEvent)>;
    using CanDeliverInline = std::function<bool()>;

    // `mainQueue` runs the deliveries; it must outlive the tasks this queue posts to it.
    explicit TerminalEventQueue(std::shared_ptr<base::Executor> mainQueue);
    // Drains that are still scheduled do nothing once the queue is gone.
    ~TerminalEventQueue();

    // Once, at set-up; a second call stops the program. Both callbacks run on the main thread:
    // `onDrain` applies one event; `canDeliverInline` says whether a post made on the main
    // thread may be applied at once (false while the main thread holds the terminal's lock).
    void configure(OnDrain onDrain, CanDeliverInline canDeliverInline);

    // Any thread. Never blocks on the main thread.
    void post(TerminalEvent event);

    struct Counters {
        uint64_t posts = 0;
        uint64_t drains = 0;
    };
    Counters counters() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<base::Executor> _mainQueue;
    std::shared_ptr<State> _state;
};

} // namespace orvik
