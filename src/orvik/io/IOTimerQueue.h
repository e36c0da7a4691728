#pragma once
// The one timer thread ("orvik-io-timers") that the engine's timers share: the synchronized-
// output watchdog and Kitty animation frames. Its tasks take the terminal lock themselves.

#include "base/TimerQueue.h"

namespace orvik {

class IOTimerQueue {
public:
    static base::TimerQueue& shared();
};

} // namespace orvik
