// The main queue on the GLib default main context: idle sources for tasks, timeout sources
// for repeating timers.
#pragma once

#include "platform/MainQueue.h"

namespace driftdeck {

class GlibMainQueue : public MainQueue {
public:
    void async(std::function<void()> task) override;
    [[nodiscard]] std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance,
                                                            std::function<void()> tick) override;
};

} // namespace driftdeck
