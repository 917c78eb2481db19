// Burst bookkeeping for one session's output.
#include "sessions/ActivityTracker.h"

#include <algorithm>
#include <cmath>

namespace driftdeck {

bool ActivityTracker::recordOutput(double at) noexcept {
    std::lock_guard guard(lock_);
    // A burst begins on the first output, after wentQuiet has closed the last burst, or after a
    // gap longer than quietAfter. With quietAfter 5, output at 0 and at 6 makes 6 begin a new
    // burst.
    bool began = !burstStart_ || !lastOutput_ || at - *lastOutput_ > quietAfter;
    if (began)
        burstStart_ = at;
    lastOutput_ = at;
    return began;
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

std::optional<double> ActivityTracker::quietTestDue(double origin, double interval) noexcept {
    std::lock_guard guard(lock_);
    if (!burstStart_ || !lastOutput_)
        return std::nullopt;
    const double last = *lastOutput_;
    // The same comparison as wentQuiet's, so rounding cannot put the answer one step off.
    auto closes = [&](double k) { return !(origin + k * interval - last < quietAfter); };
    // Takes a first estimate of k from the division, then lets the two loops correct any rounding.
    // Example: origin 0, interval 1, last 3.2, quietAfter 5 gives ceil(8.2) = 9. closes(8) is
    // false, because 4.8 < 5. closes(9) is true, so the result is 9.
    double k = std::max(0.0, std::ceil((last + quietAfter - origin) / interval));
    while (k > 0 && closes(k - 1))
        --k;
    while (!closes(k))
        ++k;
    return origin + k * interval;
}

} // namespace driftdeck
