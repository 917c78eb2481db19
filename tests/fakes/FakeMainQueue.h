// Test doubles for the main loop and the clocks: nothing runs until the test says so,
// and time moves only when the test advances it.
#pragma once

#include "platform/Clock.h"
#include "platform/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace driftdeck::test {

class FakeClock : public Clock {
public:
    double uptime() const override { return uptime_; }
    std::chrono::system_clock::time_point now() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(uptime_));
    }
    void advance(double seconds) { uptime_ += seconds; }
    void setWallStart(std::chrono::system_clock::time_point start) { wallStart_ = start; }

private:
    double uptime_ = 1000.0;
    std::chrono::system_clock::time_point wallStart_{std::chrono::seconds(1'800'000'000)};
};

class FakeMainQueue : public MainQueue {
public:
    explicit FakeMainQueue(FakeClock& clock) : clock_(clock) {}

    void async(std::function<void()> task) override;
    // One queue for both: tests order their turns themselves.
    void whenIdle(std::function<void()> task) override { async(std::move(task)); }
    std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance,
                                              std::function<void()> tick) override;
    std::unique_ptr<driftdeck::Timer> after(double delay, std::function<void()> fire) override;

    // Runs queued tasks, including those they queue, until none is left; returns how many ran.
    std::size_t runPending();
    // Runs the oldest queued task alone, one turn of the loop; false when none is queued.
    bool runNext();
    // Runs tasks as they arrive (worker threads may queue them) until `done` answers true;
    // false when `seconds` of real time passed first.
    bool runUntil(const std::function<bool()>& done, double seconds = 20);
    // Moves the clock forward in steps, firing due timers (at their nominal time) and
    // running the tasks they queue.
    void advance(double seconds);

    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    std::size_t timerCount() const;
    // How many timer callbacks have run: each one is a wake-up of the real loop.
    std::size_t timerFirings() const { return firings_; }

private:
    struct Scheduled {
        double interval; // 0 for a one-shot timer
        double tolerance;
        double due;
        std::function<void()> tick;
        bool alive = true;
    };
    class Handle;

    FakeClock& clock_;
    // Tasks may come from worker threads (network transfers); everything else is the test's.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::shared_ptr<Scheduled>> timers_;
    std::size_t firings_ = 0;
};

} // namespace driftdeck::test
