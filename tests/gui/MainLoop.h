// Drives the default main context in tests until a condition holds or a generous safety
// deadline passes; never an assertion on how long anything took.
#pragma once

#include <chrono>
#include <functional>
#include <glib.h>

namespace driftdeck::test {

// Answers whether `done` became true before the deadline.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    auto giveUp = std::chrono::steady_clock::now() + deadline;
    // A periodic wake-up keeps a blocking iteration from sleeping past the deadline.
    guint wakeUp = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // What ended the wait is the answer: asking once more could catch a state that held and
    // has passed again (a window restacked back and forth).
    bool met = done();
    while (!met && std::chrono::steady_clock::now() < giveUp) {
        g_main_context_iteration(nullptr, TRUE);
        met = done();
    }
    g_source_remove(wakeUp);
    return met;
}

// Runs whatever is ready now, without waiting.
inline void drainMainLoop() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

} // namespace driftdeck::test
