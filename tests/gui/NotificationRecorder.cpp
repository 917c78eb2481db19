// A desktop notification server for the end-to-end tests: it serves the session bus's
// notification name and prints "ready", then one line per notification it is sent:
// application name, summary, body and the desktop-entry hint, separated by " | ".
#include "gui/FakeNotificationServer.h"
#include "gui/Recorder.h"

int main() {
    driftdeck::test::FakeNotificationServer server;
    std::string error = server.start();
    std::size_t printed = 0;
    return driftdeck::test::runRecorder("notification recorder", error, [&] {
        const auto& received = server.notifications();
        for (; printed < received.size(); ++printed) {
            const auto& n = received[printed];
            auto entry = n.hints.find("desktop-entry");
            std::printf("%s | %s | %s | %s\n", n.appName.c_str(), n.summary.c_str(), n.body.c_str(),
                        entry == n.hints.end() ? "" : entry->second.c_str());
        }
    });
}
