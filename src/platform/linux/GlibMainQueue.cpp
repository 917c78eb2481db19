// Each task or tick is a heap std::function owned by its GLib source and freed by the
// source's destroy notify, so a source removed before it runs leaks nothing.
#include "platform/linux/GlibMainQueue.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace driftdeck {

namespace {

using Task = std::function<void()>;

void deleteTask(gpointer task) {
    delete static_cast<Task*>(task);
}

gboolean runOnce(gpointer task) {
    (*static_cast<Task*>(task))();
    return G_SOURCE_REMOVE;
}

gboolean runRepeating(gpointer tick) {
    (*static_cast<Task*>(tick))();
    return G_SOURCE_CONTINUE;
}

// Holds its source, so destroying a one-shot timer that has already fired is harmless.
class GlibTimer : public Timer {
public:
    GlibTimer(GSource* source, GSourceFunc run, Task task) : source_(source) {
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_callback(source_, run, new Task(std::move(task)), deleteTask);
        g_source_attach(source_, nullptr);
    }
    GlibTimer(const GlibTimer&) = delete;
    GlibTimer& operator=(const GlibTimer&) = delete;
    // Safe from inside the tick: GLib keeps the callback alive until it returns.
    ~GlibTimer() override {
        g_source_destroy(source_);
        g_source_unref(source_);
    }

private:
    GSource* source_;
};

// At least 1 ms: a zero timeout would spin the loop. Rounded up: never early.
guint milliseconds(double seconds) {
    return static_cast<guint>(std::max(1.0, std::ceil(seconds * 1000.0 - 1e-6)));
}

} // namespace

void GlibMainQueue::async(std::function<void()> task) {
    // Idle sources of one priority are dispatched in the order they were added.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task(std::move(task)), deleteTask);
}

void GlibMainQueue::whenIdle(std::function<void()> task) {
    // Below GTK's layout and redraw priorities, so that frames keep coming.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, runOnce, new Task(std::move(task)), deleteTask);
}

std::unique_ptr<RepeatingTimer> GlibMainQueue::repeating(double interval, double tolerance,
                                                         std::function<void()> tick) {
    // Whole-second timeouts are aligned across the session so wake-ups coalesce.
    bool seconds = tolerance >= 1.0 && interval >= 1.0 && std::floor(interval) == interval;
    GSource* source = seconds ? g_timeout_source_new_seconds(static_cast<guint>(interval))
                              : g_timeout_source_new(milliseconds(interval));
    return std::make_unique<GlibTimer>(source, runRepeating, std::move(tick));
}

std::unique_ptr<Timer> GlibMainQueue::after(double delay, std::function<void()> fire) {
    return std::make_unique<GlibTimer>(g_timeout_source_new(milliseconds(delay)), runOnce,
                                       std::move(fire));
}

} // namespace driftdeck
