// A desktop notification server for the end-to-end tests: it serves the session bus's
// notification name and prints "ready", then one line per notification it is sent:
// application name, summary and body, separated by " | ".
#include "gui/FakeNotificationServer.h"

#include <cstdio>
#include <glib.h>

int main() {
    driftdeck::test::FakeNotificationServer server;
    std::string error = server.start();
    if (!error.empty()) {
        std::fprintf(stderr, "notification recorder: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    struct Printer {
        driftdeck::test::FakeNotificationServer& server;
        std::size_t printed = 0;
    } printer{server};
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Printer*>(data);
            const auto& received = p->server.notifications();
            for (; p->printed < received.size(); ++p->printed) {
                const auto& n = received[p->printed];
                std::printf("%s | %s | %s\n", n.appName.c_str(), n.summary.c_str(), n.body.c_str());
            }
            std::fflush(stdout);
            return G_SOURCE_CONTINUE;
        },
        &printer);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop); // until the test kills it
    g_main_loop_unref(loop);
}
