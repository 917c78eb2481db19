// The main queue on the GLib default main context: idle sources for tasks, timeout sources
// for timers.
#pragma once

#include "platform/MainQueue.h"

namespace driftdeck {

class GlibMainQueue : public MainQueue {
public:
    void async(std::function<void()> task) override;
    void whenIdle(std::function<void()> task) override;
    [[nodiscard]] std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance,
                                                            std::function<void()> tick) override;
    [[nodiscard]] std::unique_ptr<Timer> after(double delay, std::function<void()> fire) override;
};

} // namespace driftdeck
