// The uptime clock from CLOCK_MONOTONIC and the wall clock from the system clock.
#pragma once

#include "platform/Clock.h"

namespace driftdeck {

class MonotonicClock : public Clock {
public:
    double uptime() const override;
    std::chrono::system_clock::time_point now() const override;
};

} // namespace driftdeck
