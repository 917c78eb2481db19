// The settings' logic over the application's shared objects on fakes: a launched delegate
// on a desktop that grants or refuses shortcuts, and every publication of the preferences.
#pragma once

#include "common/Subscription.h"
#include "fakes/FakeApplication.h"
#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeMenus.h"
#include "fakes/FakeUpdates.h"
#include "sessions/Preferences.h"
#include "shell/AppDelegate.h"
#include "update/AppUpdateChecker.h"

#include <memory>
#include <vector>

namespace driftdeck::test {

// Builds a launched app: one 1920 by 1080 screen, the shared panel controller, a delegate on
// fakes, and the shared update checker. Only after launch settles does it start recording
// publications, so those made during launch are not in published.
struct SettingsWorld : FakeApplication {
    SettingsWorld() {
        screens.list = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        shareController();
        delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{statusItem,
                                                                           mainMenu,
                                                                           hotKeys,
                                                                           world.queue,
                                                                           dialogs,
                                                                           world.log,
                                                                           edgeSwipe(),
                                                                           updates,
                                                                           [this] { ++quits; },
                                                                           {}});
        delegate->applicationDidFinishLaunching({"driftdeck"});
        // Runs the work that launching queued, so each test starts from a settled state.
        world.queue.runPending();
        publications = sigc::connection(world.preferences().values.signalAssigned().connect(
            [this](const Preferences::Values& v) { published.push_back(v); }));
    }
    // The delegate is destroyed first. The shared checker is then reset, so the next test installs
    // its own.
    ~SettingsWorld() {
        delegate.reset();
        AppUpdateChecker::resetShared();
    }

    Preferences::Values values() { return world.preferences().values.get(); }
    int saves() const { return world.defaults.writes; }

    FakeHotKeyRegistrar hotKeys;
    FakeStatusItem statusItem;
    FakeMainMenu mainMenu;
    FakeUrlSession urlSession{world.queue};
    MemoryFiles files;
    // Members initialize before the constructor body runs, so this checker is already installed as
    // the shared one when the delegate is built.
    AppUpdateChecker& updates = AppUpdateChecker::installShared(std::make_unique<AppUpdateChecker>(
        AppUpdateChecker::Dependencies{world.defaults, urlSession, world.queue, world.clock,
                                       world.paths, files},
        std::nullopt));
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
    std::vector<Preferences::Values> published;
    // Disconnects on destruction, so publications stop reaching published once the world is gone.
    ScopedConnection publications;
};

} // namespace driftdeck::test
