/*
 * Sets and reads the calling thread's name through pthreads, within the 15 bytes Linux keeps.
 */
#include "base/ThreadName.h"

#include <pthread.h>

namespace base {

void setCurrentThreadName(std::string_view name) {
    // A longer name would make the call fail instead of being shortened.
    const std::string cut(name.substr(0, kMaxThreadNameBytes));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::string currentThreadName() {
    char buffer[kMaxThreadNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) {
        return {};
    }
    return buffer;
}

} // namespace base
