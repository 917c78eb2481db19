// The main loop shared by the end-to-end tests' recorders of desktop services.
#pragma once

#include <cstdio>
#include <functional>
#include <glib.h>
#include <string>

namespace driftdeck::test {

// Reports a failed start; otherwise prints "ready", then every 50 ms whatever `printNew`
// prints, until the test kills the process.
inline int runRecorder(const char* name, const std::string& startError,
                       std::function<void()> printNew) {
    if (!startError.empty()) {
        std::fprintf(stderr, "%s: %s\n", name, startError.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    g_timeout_add(
        50,
        [](gpointer print) -> gboolean {
            (*static_cast<std::function<void()>*>(print))();
            std::fflush(stdout);
            return G_SOURCE_CONTINUE;
        },
        &printNew);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}

} // namespace driftdeck::test
