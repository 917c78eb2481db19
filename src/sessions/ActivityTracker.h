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
    // True when this output began a burst.
    bool recordOutput(double at) noexcept;

    // True once per burst: when a burst of at least minimumBurst has been followed by
    // quietAfter of silence. A silent burst is closed whatever the answer.
    bool wentQuiet(double now) noexcept;

    // The first time origin + k·interval (k ≥ 0) at which wentQuiet would close the open
    // burst, if no output came before; none while no burst is open. Later output only moves
    // it later.
    std::optional<double> quietTestDue(double origin, double interval) noexcept;

    const double quietAfter;
    const double minimumBurst;

private:
    std::mutex lock_;
    std::optional<double> burstStart_;
    std::optional<double> lastOutput_;
};

} // namespace driftdeck
