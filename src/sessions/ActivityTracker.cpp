// Burst bookkeeping for one session's output.
#include "sessions/ActivityTracker.h"

namespace driftdeck {

void ActivityTracker::recordOutput(double at) noexcept {
    std::lock_guard guard(lock_);
    if (!burstStart_ || !lastOutput_ || at - *lastOutput_ > quietAfter)
        burstStart_ = at;
    lastOutput_ = at;
}

bool ActivityTracker::wentQuiet(double now) noexcept {
    std::lock_guard guard(lock_);
    if (!burstStart_ || !lastOutput_)
        return false;
    if (now - *lastOutput_ < quietAfter)
        return false;
    double start = *burstStart_;
    burstStart_.reset();
    return *lastOutput_ - start >= minimumBurst;
}

} // namespace driftdeck
