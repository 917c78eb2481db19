// The application's shared objects on fakes: a panel controller over fake screens, window and
// monitors, and the attention centre and session store installed as the program installs
// them, each reporting to the next.
#pragma once

#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakePanelPlatform.h"
#include "fakes/FakeSessions.h"
#include "fakes/FakeTouchInput.h"
#include "fakes/SharedObjects.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"
#include "shell/EdgeSwipeMonitor.h"
#include "shell/PanelController.h"

#include <memory>

namespace driftdeck::test {

struct FakeApplication {
    FakeApplication()
        : controller(std::make_unique<PanelController>(
              PanelController::Dependencies{screens, windows, monitors, workspace, world.queue})),
          shared(*controller, workspace, notifications, bundle, world.queue, world.clock,
                 world.views, world.appearance, world.paths, arrangement, dialogs, world.log),
          center(shared.center), store(shared.store) {}
    ~FakeApplication() {
        controller.reset();
        PanelController::resetShared();
    }
    FakeApplication(const FakeApplication&) = delete;
    FakeApplication& operator=(const FakeApplication&) = delete;

    // For code that reaches the controller as the shared one.
    void shareController() { PanelController::installShared(std::move(controller)); }
    // What the edge-swipe monitor reads: the fake touchpads, keyboard, monitors and screens.
    EdgeSwipeMonitor::Dependencies edgeSwipe() {
        return {multitouch, monitors, screens, inputIdle, world.queue, world.log};
    }

    SessionWorld world;
    FakeScreens screens;
    FakePanelWindows windows;
    FakeEventMonitors monitors;
    FakeMultitouch multitouch;
    FakeInputIdle inputIdle;
    FakeFrontmostWorkspace workspace;
    FakeNotifications notifications;
    FakeBundle bundle;
    MemoryUserDefaults arrangement;
    FakeDialogs dialogs;
    std::unique_ptr<PanelController> controller;
    SharedObjectsAround shared;
    AttentionCenter* center;
    SessionStore* store;
};

} // namespace driftdeck::test
