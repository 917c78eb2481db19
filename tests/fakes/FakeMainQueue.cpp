/*
 * A hand-driven main loop. async queues tasks under a mutex and wakes runUntil; runPending and
 * runNext run them on the test's thread. Each timer is a shared Scheduled record held both in
 * timers_ and by the Handle given to the caller. advance moves the fake clock from one due time to
 * the next, firing due timers and draining tasks at each step.
 */
#include "fakes/FakeMainQueue.h"

#include <algorithm>
#include <limits>

namespace driftdeck::test {

class FakeMainQueue::Handle : public driftdeck::Timer {
public:
    explicit Handle(std::shared_ptr<Scheduled> timer) : timer_(std::move(timer)) {}
    // Cancels with a flag rather than erasing, since advance may be walking a copy of the list.
    // advance drops dead records later.
    ~Handle() override { timer_->alive = false; }

private:
    std::shared_ptr<Scheduled> timer_;
};

void FakeMainQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Wakes a runUntil that is waiting for tasks from another thread.
    arrived_.notify_all();
}

std::unique_ptr<RepeatingTimer> FakeMainQueue::repeating(double interval, double tolerance,
                                                         std::function<void()> tick) {
    auto timer = std::make_shared<Scheduled>(
        Scheduled{interval, tolerance, clock_.uptime() + interval, std::move(tick)});
    timers_.push_back(timer);
    return std::make_unique<Handle>(timer);
}

std::unique_ptr<driftdeck::Timer> FakeMainQueue::after(double delay, std::function<void()> fire) {
    auto timer =
        std::make_shared<Scheduled>(Scheduled{0.0, 0.0, clock_.uptime() + delay, std::move(fire)});
    timers_.push_back(timer);
    return std::make_unique<Handle>(timer);
}

std::size_t FakeMainQueue::runPending() {
    std::size_t ran = 0;
    while (runNext())
        ++ran;
    return ran;
}

bool FakeMainQueue::runNext() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

bool FakeMainQueue::runUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Tasks that are already queued run before done is checked. wait_until returns false when
        // the deadline passes with no task.
        runPending();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return !tasks_.empty(); }))
            return false;
    }
}

std::size_t FakeMainQueue::timerCount() const {
    return std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->alive; });
}

void FakeMainQueue::advance(double seconds) {
    const double end = clock_.uptime() + seconds;
    runPending();
    for (;;) {
        // Example: a 1 s timer due at 1001 and advance(2.5) from 1000 give end 1002.5. The timer
        // fires at 1001 and at 1002, stops when next due is 1003, and the clock settles at 1002.5.
        std::erase_if(timers_, [](const auto& t) { return !t->alive; });
        double next = std::numeric_limits<double>::infinity();
        for (const auto& t : timers_)
            next = std::min(next, t->due);
        if (next > end)
            break;
        clock_.advance(next - clock_.uptime());
        // Copy: a tick may create or destroy timers.
        auto due = timers_;
        for (const auto& t : due) {
            // Every timer due at the same moment fires in this pass, in creation order.
            if (t->alive && t->due <= next) {
                // The next due time counts from the nominal due, not from now, so a repeating
                // timer never drifts. An interval of 0 marks a one-shot, which dies after firing.
                t->due += t->interval;
                if (t->interval == 0)
                    t->alive = false;
                ++firings_;
                t->tick();
            }
        }
        runPending();
    }
    clock_.advance(end - clock_.uptime());
    runPending();
}

} // namespace driftdeck::test
