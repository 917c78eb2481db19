// The composition root: the one place that knows every concrete adapter. Starts Driftdeck
// as a GTK application without a window of its own; a second launch hands its command
// line to the running instance.
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/GtkAppearance.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/SystemLog.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/XdgPaths.h"
#include "sessions/Preferences.h"

#include <cstdlib>
#include <filesystem>
#include <glib-unix.h>
#include <gtkmm.h>
#include <memory>
#include <system_error>

namespace driftdeck {
namespace {

std::filesystem::path runningExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("driftdeck") : path;
}

// Adapters live as long as the application; built once GTK is up.
struct Platform {
    SystemLog log;
    MonotonicClock clock;
    GlibMainQueue mainQueue;
    XdgPaths paths;
    FileUserDefaults defaults{paths.preferences(), log};
    GtkAppearance appearance;
    XdgLoginItem loginItem{paths.preferences().parent_path() / "autostart", runningExecutable()};
};

gboolean quitOnSignal(gpointer app) {
    static_cast<Gtk::Application*>(app)->quit();
    return G_SOURCE_CONTINUE;
}

} // namespace
} // namespace driftdeck

int main(int argc, char* argv[]) {
    using namespace driftdeck;
    auto app =
        Gtk::Application::create("app.driftdeck.Driftdeck", Gio::APPLICATION_HANDLES_COMMAND_LINE);
    std::unique_ptr<Platform> platform;

    app->signal_startup().connect([&] {
        platform = std::make_unique<Platform>();
        auto& prefs = Preferences::installShared(std::make_unique<Preferences>(
            Preferences::Dependencies{platform->defaults, platform->appearance, platform->loginItem,
                                      platform->log, platform->paths}));
        prefs.applyAppearance();
        // A status-area application: it runs on without any window.
        app->hold();
    });
    app->signal_command_line().connect(
        [](const Glib::RefPtr<Gio::ApplicationCommandLine>&) { return 0; }, false);
    app->signal_shutdown().connect([&] {
        Preferences::resetShared();
        platform.reset();
    });

    // Log-out and kill end the application through its ordinary path, without questions.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, quitOnSignal, app.get());

    return app->run(argc, argv);
}
