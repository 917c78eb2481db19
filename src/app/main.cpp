// The composition root: the one place that knows every concrete adapter. Driftdeck runs as a
// GTK application without a taskbar entry; a second launch hands its command line to the
// running instance.
#include "platform/StatusMenuPresses.h"
#include "platform/linux/ApplicationId.h"
#include "platform/linux/AyatanaStatusItem.h"
#include "platform/linux/CurlUrlSession.h"
#include "platform/linux/DbusNotifications.h"
#include "platform/linux/DirectoryBundles.h"
#include "platform/linux/Ed25519CodeSigning.h"
#include "platform/linux/EvdevMultitouch.h"
#include "platform/linux/ExecutableBundle.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/GtkAppearance.h"
#include "platform/linux/GtkDialogs.h"
#include "platform/linux/GtkPanelWindow.h"
#include "platform/linux/LostDisplay.h"
#include "platform/linux/Milestones.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/OpenSslSha256.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/RunningBundleLock.h"
#include "platform/linux/SystemLog.h"
#include "platform/linux/TreeRemoval.h"
#include "platform/linux/VteTerminalView.h"
#include "platform/linux/X11EventMonitors.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11InputIdle.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/XdgPaths.h"
#include "sessions/AttentionCenter.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "settings/views/SettingsWindow.h"
#include "shell/AppDelegate.h"
#include "shell/NotificationCenterGesture.h"
#include "shell/PanelController.h"
#include "shell/StartupRecovery.h"
#include "shell/UpdateNetwork.h"
#include "shell/views/PanelOwner.h"
#include "shell/views/PanelRootView.h"
#include "update/AppUpdateChecker.h"
#include "update/BuildSettings.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glib-unix.h>
#include <gtkmm.h>
#include <memory>
#include <pango/pangocairo.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace driftdeck {
namespace {

std::filesystem::path runningExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("driftdeck") : path;
}

// Badge icons live with the other per-login runtime files.
std::filesystem::path iconFolder(const Paths& paths) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto base = runtime && *runtime ? std::filesystem::path(runtime) : paths.temporary();
    return base / ("driftdeck-icons-" + std::to_string(getpid()));
}

// Releases are signed by the maker's key alone; a build whose key does not read trusts none.
std::map<std::string, release::PublicKey> trustedReleaseKeys() {
    std::map<std::string, release::PublicKey> keys;
    if (auto key = release::parsePublicKey(BuildSettings::signingPublicKey))
        keys.emplace(BuildSettings::teamIdentifier, *key);
    return keys;
}

PanelController* sharedPanel() {
    return PanelController::hasShared() ? &PanelController::shared() : nullptr;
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
    ExecutableBundle bundle{runningExecutable()};
    PosixFiles files;
    CurlUrlSession urlSession{mainQueue, updateNetwork(paths.temporary())};
    Ed25519CodeSigning codeSigning{trustedReleaseKeys()};
    PosixProcesses processes;
    DirectoryBundles bundles;
    VteTerminalViewFactory views;
    GtkDialogs dialogs{PanelTransients(panelOwner(sharedPanel))};
    DbusNotifications notifications{log};
    GdkScreens screens;
    GtkPanelWindowFactory windows{mainQueue, [this] { return panelContent(); }};
    // The tray host's presses on our menu are not clicks on another application.
    StatusMenuPresses statusMenu;
    X11EventMonitors monitors{&statusMenu};
    X11Workspace workspace;
    X11HotKeyRegistrar hotKeys;
    AyatanaStatusItem statusItem{iconFolder(paths), &statusMenu};
    GtkMainMenu mainMenu;
    X11InputIdle inputIdle;
    // Its reader thread reaches the keyboard's idle time and the main queue: it goes first.
    EvdevMultitouch multitouch;

    // Each panel window's views; the shared stores exist by the time a window is made.
    std::unique_ptr<Gtk::Widget> panelContent() {
        return std::make_unique<PanelRootView>(
            PanelRootView::Dependencies{SessionStore::shared(), Preferences::shared(),
                                        PanelController::shared(), appearance, dialogs, mainQueue});
    }
};

// The update checker comes with the delegate; it exists (idle) before launch.
AppUpdateChecker& installUpdateChecker(Platform& p) {
    ReleaseManifest::useRunningBundle(&p.bundle);
    // The disk image tool ships beside the program; "ditto" is cp -a.
    auto tools = runningExecutable().parent_path();
    AppUpdateChecker::Installation installation{{p.codeSigning,
                                                 p.processes,
                                                 p.bundles,
                                                 p.bundle,
                                                 p.paths.temporary(),
                                                 tools / "driftdeck-image",
                                                 "/bin/cp",
                                                 {"-a"}},
                                                &OpenSslSha256::make,
                                                p.workspace,
                                                p.log,
                                                static_cast<int>(getpid())};
    return AppUpdateChecker::installShared(std::make_unique<AppUpdateChecker>(
        AppUpdateChecker::Dependencies{p.defaults, p.urlSession, p.mainQueue, p.clock, p.paths,
                                       p.files},
        std::nullopt, std::move(installation)));
}

// The shared objects in the order they need each other: the panel before the attention
// centre, both before the store whose sessions report to them.
struct Application {
    explicit Application(Platform& p, std::function<void()> quit)
        : delegate({p.statusItem,
                    p.mainMenu,
                    p.hotKeys,
                    p.mainQueue,
                    p.dialogs,
                    p.log,
                    {p.multitouch, p.monitors, p.screens, p.inputIdle, p.mainQueue, p.log},
                    installUpdateChecker(p),
                    std::move(quit),
                    [] { SettingsWindow::shared().show(); }}) {
        Preferences::installShared(std::make_unique<Preferences>(
            Preferences::Dependencies{p.defaults, p.appearance, p.loginItem, p.log, p.paths}));
        auto& panel = PanelController::installShared(
            std::make_unique<PanelController>(PanelController::Dependencies{
                p.screens, p.windows, p.monitors, p.workspace, p.mainQueue}));
        auto& attention = AttentionCenter::installShared(
            std::make_unique<AttentionCenter>(AttentionCenter::Dependencies{
                panel, p.workspace, p.notifications, p.bundle, p.mainQueue, p.clock}));
        SessionStore::installShared(std::make_unique<SessionStore>(SessionStore::Dependencies{
            {p.views, p.mainQueue, p.clock, p.appearance, p.paths, attention},
            p.defaults,
            p.dialogs,
            panel,
            p.log}));
        SettingsWindow::installShared(std::make_unique<SettingsWindow>(SettingsWindow::Dependencies{
            p.hotKeys, [] { return NotificationCenterGesture::isEnabled(); },
            [&p] { NotificationCenterGesture::openTrackpadSettings(p.workspace); },
            PanelTransients(panelOwner(sharedPanel))}));
    }
    ~Application() {
        SettingsWindow::resetShared();
        SessionStore::resetShared();
        AttentionCenter::resetShared();
        PanelController::resetShared();
        Preferences::resetShared();
        AppUpdateChecker::resetShared();
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    AppDelegate delegate;
    bool launched = false;
    std::unique_ptr<StartupRecovery> recovery;
};

// From the end of the launch on, the bundle's lock shows that this copy runs; the first copy
// of the bundle to run removes what an interrupted update left behind.
std::unique_ptr<StartupRecovery> recoverFromInterruptedUpdates(Platform& p) {
    auto bundle = p.bundle.mainBundlePath();
    if (!bundle)
        return nullptr;
    return std::make_unique<StartupRecovery>(
        p.mainQueue, std::make_unique<RunningBundleLock>(*bundle),
        [bundle = *bundle, temporary = p.paths.temporary()] {
            AppInstaller::removeLeftovers(bundle);
            TreeRemoval::removeOwnEntries(
                temporary, {AppInstaller::mountPointPrefix, CurlUrlSession::transferPrefix});
        });
}

struct Running {
    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<Application> application;
};

// Log-out, shut-down and kill end the application without questions; children are asked to
// end, and nothing waits for them. A question still open is answered as its safe button would
// be: its nested loop would otherwise keep the process running until the user answers. The
// stored values are written when the platform goes, after the main loop.
gboolean quitOnSignal(gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->application) {
        running->application->delegate.applicationShouldTerminate(true);
        running->application->delegate.applicationWillTerminate();
    }
    running->app->quit();
    if (running->platform)
        running->platform->dialogs.endAlerts();
    return G_SOURCE_CONTINUE;
}

void flushOnQueryEnd(GtkApplication*, gpointer data) {
    auto* running = static_cast<Running*>(data);
    if (running->platform)
        running->platform->defaults.flush();
}

std::vector<std::string> argumentsOf(const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
    int argc = 0;
    char** argv = line->get_arguments(argc);
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    return arguments;
}

// Driftdeck draws with cairo alone; GDK's GL probe at start would load the GL drivers for
// nothing (tens of milliseconds and megabytes). An explicit choice of the user stands.
// True when it was set here.
bool disableGdkGl() {
    if (g_getenv("GDK_GL"))
        return false;
    return g_setenv("GDK_GL", "disable", TRUE);
}

// The installer's check that this build runs here, before it replaces the running one: every
// library is loaded by the time main() runs; run again with every symbol bound, so that one
// an older library lacks fails now. Needs no display.
int checkInstall(char* argv[]) {
    if (!std::getenv("LD_BIND_NOW")) {
        ::setenv("LD_BIND_NOW", "1", 1);
        ::execv("/proc/self/exe", argv);
    }
    return 0;
}

} // namespace
} // namespace driftdeck

int main(int argc, char* argv[]) {
    using namespace driftdeck;
    // The installer's own option, beside the user's "--show" and "--settings".
    if (argc == 2 && std::strcmp(argv[1], "--check-install") == 0)
        return checkInstall(argv);
    Milestones::open();
    Milestones::once("main");
    // Pango reads fontconfig's configuration and caches on a thread of its own from the moment
    // the font map exists. Made first, that overlaps GTK's start instead of holding up the
    // first terminal's font.
    pango_cairo_font_map_get_default();
    // The application registers its name on the session bus before GTK starts. The connection's
    // handshake runs meanwhile on a thread of its own, while gtkmm registers its types; the
    // application then finds the bus connected. Held until the end: the bus is shared only
    // while someone holds it.
    ObjectPtr<GDBusConnection> sessionBus;
    std::thread connecting(
        [&sessionBus] { sessionBus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)); });
    Running running;
    bool glDisabledHere = disableGdkGl();
    running.app = Gtk::Application::create(applicationId, Gio::APPLICATION_HANDLES_COMMAND_LINE);
    connecting.join();

    running.app->signal_startup().connect([&] {
        Milestones::once("display-open");
        // GDK has read it by now; programs the user opens from us must not inherit it.
        if (glDisabledHere)
            g_unsetenv("GDK_GL");
        running.platform = std::make_unique<Platform>();
        flushStoredValuesOnLostDisplay();
        running.application =
            std::make_unique<Application>(*running.platform, [&running] { running.app->quit(); });
        // A status-area application: it runs on without any window.
        running.app->hold();
    });
    running.app->signal_command_line().connect(
        [&](const Glib::RefPtr<Gio::ApplicationCommandLine>& line) {
            auto arguments = argumentsOf(line);
            Application& application = *running.application;
            if (application.launched) {
                application.delegate.handleArguments(arguments);
            } else {
                application.launched = true;
                application.delegate.applicationDidFinishLaunching(arguments);
                application.recovery = recoverFromInterruptedUpdates(*running.platform);
            }
            return 0;
        },
        false);
    running.app->signal_shutdown().connect([&] {
        running.application.reset();
        running.platform.reset(); // the stored defaults reach the disk here
    });
    // Log-out: the session manager may end the process right after asking.
    running.app->property_register_session() = true;
    g_signal_connect(running.app->gobj(), "query-end", G_CALLBACK(flushOnQueryEnd), &running);
    // exit() from a library passes by the platform's destructor.
    std::atexit([] { FileUserDefaults::flushAll(); });

    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, quitOnSignal, &running);

    return running.app->run(argc, argv);
}
