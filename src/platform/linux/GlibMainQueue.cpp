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

class GlibRepeatingTimer : public RepeatingTimer {
public:
    explicit GlibRepeatingTimer(guint source) : source_(source) {}
    GlibRepeatingTimer(const GlibRepeatingTimer&) = delete;
    GlibRepeatingTimer& operator=(const GlibRepeatingTimer&) = delete;
    // Safe from inside the tick: GLib keeps the callback alive until it returns.
    ~GlibRepeatingTimer() override { g_source_remove(source_); }

private:
    guint source_;
};

} // namespace

void GlibMainQueue::async(std::function<void()> task) {
    // Idle sources of one priority are dispatched in the order they were added.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task(std::move(task)), deleteTask);
}

std::unique_ptr<RepeatingTimer> GlibMainQueue::repeating(double interval, double tolerance,
                                                         std::function<void()> tick) {
    auto* owned = new Task(std::move(tick));
    guint source;
    if (tolerance >= 1.0 && interval >= 1.0 && std::floor(interval) == interval) {
        // Whole-second timeouts are aligned across the session so wake-ups coalesce.
        source = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval),
                                            runRepeating, owned, deleteTask);
    } else {
        // At least 1 ms: a zero timeout would spin the loop.
        auto milliseconds = static_cast<guint>(std::max(1.0, std::round(interval * 1000.0)));
        source =
            g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runRepeating, owned, deleteTask);
    }
    return std::make_unique<GlibRepeatingTimer>(source);
}

} // namespace driftdeck
