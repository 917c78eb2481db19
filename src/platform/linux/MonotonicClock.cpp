// CLOCK_MONOTONIC never jumps with wall-clock changes, so activity durations stay true.
#include "platform/linux/MonotonicClock.h"

#include <time.h>

namespace driftdeck {

double MonotonicClock::uptime() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::chrono::system_clock::time_point MonotonicClock::now() const {
    return std::chrono::system_clock::now();
}

} // namespace driftdeck
