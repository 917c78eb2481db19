// Time sources: the uptime clock for activity and the wall clock for stored dates.
#pragma once

#include <chrono>

namespace driftdeck {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since boot on a clock that never jumps.
    virtual double uptime() const = 0;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

} // namespace driftdeck
