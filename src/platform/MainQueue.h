// The main run loop as a queue: work handed to it runs on a later turn of the loop,
// and repeating timers fire on it.
#pragma once

#include <functional>
#include <memory>

namespace driftdeck {

// A running timer; destroying it stops it.
class Timer {
public:
    virtual ~Timer() = default;
};
using RepeatingTimer = Timer;

class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs `task` on a later turn of the main loop, in the order of the calls.
    // Safe to call from any thread.
    virtual void async(std::function<void()> task) = 0;

    // Runs `task` on a later turn once the loop has nothing more urgent to do: input, layout,
    // drawing and every async() task come first. For long work cut into pieces, so that the
    // application keeps answering and animating in between. Main thread only.
    virtual void whenIdle(std::function<void()> task) = 0;

    // Calls `tick` every `interval` seconds on the main loop, first after one interval.
    // `tolerance` (seconds) lets the loop fire that much late to coalesce wake-ups.
    [[nodiscard]] virtual std::unique_ptr<RepeatingTimer>
    repeating(double interval, double tolerance, std::function<void()> tick) = 0;

    // Calls `fire` once, `delay` seconds from now (never earlier), on the main loop.
    [[nodiscard]] virtual std::unique_ptr<Timer> after(double delay,
                                                       std::function<void()> fire) = 0;
};

} // namespace driftdeck
