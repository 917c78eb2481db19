// A StatusNotifier host for the end-to-end tests: it serves the watcher's name on the session
// bus and prints "ready", then one line per icon it reads from an item, as a host does when
// the item registers and at each NewIcon: "icon <name> theme" for a theme icon, and for a
// drawn badge "loaded badge", "loaded" (a picture without the badge) or "missing" (no file).
#include "gui/FakeTrayHost.h"
#include "gui/Recorder.h"

int main() {
    driftdeck::test::FakeTrayHost host;
    std::string error = host.start();
    std::size_t printed = 0;
    return driftdeck::test::runRecorder("tray host recorder", error, [&] {
        const auto& icons = host.icons();
        for (; printed < icons.size(); ++printed) {
            const auto& icon = icons[printed];
            // A theme icon has no file in the item's folder: only badges are looked up.
            bool badge = icon.name.starts_with("driftdeck-badge-");
            std::printf("icon %s %s\n", icon.name.c_str(),
                        !badge              ? "theme"
                        : !icon.fileLoaded  ? "missing"
                        : icon.orangeCorner ? "loaded badge"
                                            : "loaded");
        }
    });
}
