// When a session's program produced output, so that a burst of work followed by silence can
// be told apart from a quick answer. Written from the terminal's output path, read once a
// second from the main loop.
#pragma once

#include <mutex>
#include <optional>

namespace driftdeck {

class ActivityTracker {
public:
    ActivityTracker(double quietAfter, double minimumBurst)
        : quietAfter(quietAfter), minimumBurst(minimumBurst) {}

    // Called for every chunk of output; takes the lock for two stores and allocates nothing.
    void recordOutput(double at) noexcept;

    // True once per burst: when a burst of at least minimumBurst has been followed by
    // quietAfter of silence. A silent burst is closed whatever the answer.
    bool wentQuiet(double now) noexcept;

    const double quietAfter;
    const double minimumBurst;

private:
    std::mutex lock_;
    std::optional<double> burstStart_;
    std::optional<double> lastOutput_;
};

} // namespace driftdeck
