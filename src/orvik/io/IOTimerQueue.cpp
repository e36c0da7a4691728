/*
 * Creates the shared timer queue on the first call; every later call returns that same queue.
 */
#include "orvik/io/IOTimerQueue.h"

namespace orvik {

base::TimerQueue& IOTimerQueue::shared() {
    static base::TimerQueue queue("orvik-io-timers");
    return queue;
}

} // namespace orvik
