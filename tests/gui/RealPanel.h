// The panel on the real X adapters and real terminals running shells, with the attention
// centre and the session store installed around it; only notifications, the bundle, the
// stored arrangement and, unless the test asks for the real ones, the dialogs are stand-ins.
#pragma once

#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "fakes/SharedObjects.h"
#include "gui/MainLoop.h"
#include "gui/RealShells.h"
#include "gui/SelectedTerminalOnly.h"
#include "platform/StatusMenuPresses.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/GtkDialogs.h"
#include "platform/linux/GtkPanelWindow.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "platform/linux/X11EventMonitors.h"
#include "platform/linux/X11Workspace.h"
#include "shell/PanelController.h"
#include "shell/views/PanelOwner.h"

#include <memory>
#include <optional>

namespace driftdeck::test {

// The uptime clock, which a test may move forward to stand for time passing (seconds of
// idle output) without waiting for it. Main thread only, as the sessions read it there.
class SteppingClock : public Clock {
public:
    double uptime() const override { return real_.uptime() + ahead_; }
    std::chrono::system_clock::time_point now() const override { return real_.now(); }
    void advance(double seconds) { ahead_ += seconds; }

private:
    MonotonicClock real_;
    double ahead_ = 0;
};

struct RealPanel {
    static constexpr int panelWidth = 700;

    enum class DialogKind { standIn, real };

    // `content` fills each new panel window; without it the window shows the selected
    // session's terminal alone.
    explicit RealPanel(GtkPanelWindow::ContentMaker content = {},
                       DialogKind dialogKind = DialogKind::standIn)
        : windows(
              queue, content ? std::move(content)
                             : [this] { return std::make_unique<SelectedTerminalOnly>(*store); }) {
        auto values = world.preferences().values.get();
        values.startupHarnessIDs = {"shell"};
        values.panelWidth = panelWidth;
        world.preferences().values = values;

        controller = std::make_unique<PanelController>(
            PanelController::Dependencies{screens, windows, monitors, workspace, queue});
        shared.emplace(*controller, workspace, notifications, bundle, queue, clock, views,
                       world.appearance, world.paths, arrangement,
                       dialogKind == DialogKind::real ? static_cast<Dialogs&>(gtkDialogs) : dialogs,
                       world.log);
        center = shared->center;
        store = shared->store;
    }
    ~RealPanel() {
        for (const auto& session : store->sessions.get())
            session->terminate();
        // A finished drag's focus request reaches the controller on a later turn.
        drainMainLoop();
        controller.reset();
        PanelController::resetShared();
        shared.reset();
        drainMainLoop();
    }
    // For code that reaches the controller as the shared one; `controller` is empty after.
    PanelController& shareController() {
        return PanelController::installShared(std::move(controller));
    }
    RealPanel(const RealPanel&) = delete;
    RealPanel& operator=(const RealPanel&) = delete;

    PreferencesWorld world;
    ShellEnvironment shellEnvironment{world.home.path()};
    GlibMainQueue queue;
    SteppingClock clock;
    GdkScreens screens;
    GtkPanelWindowFactory windows;
    // As the program's: the presses a tray host makes on our status menu are ours.
    StatusMenuPresses statusMenu;
    X11EventMonitors monitors{&statusMenu};
    X11Workspace workspace;
    VteTerminalViewFactory views;
    FakeNotifications notifications;
    FakeBundle bundle;
    MemoryUserDefaults arrangement;
    FakeDialogs dialogs;
    // Owned by the panel while it is shown, as the program's are.
    GtkDialogs gtkDialogs{PanelTransients(panelOwner([this] { return controller.get(); }))};
    std::unique_ptr<PanelController> controller;
    std::optional<SharedObjectsAround> shared;
    AttentionCenter* center = nullptr;
    SessionStore* store = nullptr;
};

} // namespace driftdeck::test
