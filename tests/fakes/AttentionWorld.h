// A store whose sessions report to a real attention centre, on the fake clock and loop,
// with helpers to play the sessions' side.
#pragma once

#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"

#include <stdexcept>

namespace driftdeck::test {

// The centre is installed before the store because the store's dependencies take *center. The
// destructor resets them in the reverse order.
struct AttentionWorld {
    AttentionWorld() {
        center = &AttentionCenter::installShared(
            std::make_unique<AttentionCenter>(AttentionCenter::Dependencies{
                panel, workspace, notifications, bundle, world.queue, world.clock}));
        store =
            &SessionStore::installShared(std::make_unique<SessionStore>(SessionStore::Dependencies{
                {world.views, world.queue, world.clock, world.appearance, world.paths, *center},
                arrangement,
                dialogs,
                panel,
                world.log}));
        // The starting value of pending comes first, so pendingSeen[0] is the count before any
        // assignment.
        pendingSeen.emplace_back(center->pending.get());
        watch = sigc::connection(center->pending.signalAssigned().connect(
            [this](std::int64_t n) { pendingSeen.push_back(n); }));
        // Started after the watch is connected, so anything start assigns to pending is recorded
        // too.
        center->start();
    }
    ~AttentionWorld() {
        // The watch is dropped before the centre that owns the signal is reset.
        watch = {};
        SessionStore::resetShared();
        AttentionCenter::resetShared();
    }
    AttentionWorld(const AttentionWorld&) = delete;
    AttentionWorld& operator=(const AttentionWorld&) = delete;

    std::shared_ptr<TerminalSession> open(const std::string& name) {
        Harness harness{name, name, "", "terminal", true, false};
        auto session = store->open(harness, "/tmp");
        // Runs the tasks the open queued, so the session is set up when it is returned.
        world.queue.runPending();
        return session;
    }
    FakeTerminalView& viewOf(const std::shared_ptr<TerminalSession>& session) {
        // Matches a view by the session it holds; throws if no view holds it.
        for (auto* view : world.views.made)
            if (view->lockedDelegate() == session)
                return *view;
        throw std::logic_error("no view");
    }
    // Output once a second for `seconds`, ticking as the real timer would.
    void printFor(const std::shared_ptr<TerminalSession>& session, int seconds) {
        // Gives seconds + 1 outputs with one tick between each: for seconds = 2, output comes at
        // t, t+1 and t+2, and the clock ends 2 ahead.
        for (int i = 0; i <= seconds; ++i) {
            viewOf(session).output();
            if (i < seconds)
                world.queue.advance(1);
        }
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : notifications.posted)
            out.push_back(n.title);
        return out;
    }
    void setNotify(bool on) {
        // The preferences are replaced as a whole value, and the queue is then run so that
        // observers react before the call returns.
        auto values = world.preferences().values.get();
        values.notifyEnabled = on;
        world.preferences().values = values;
        world.queue.runPending();
    }
    void setLayout(SessionLayout layout) {
        auto values = world.preferences().values.get();
        values.layout = layout;
        world.preferences().values = values;
        world.queue.runPending();
    }

    SessionWorld world;
    FakePanel panel;
    FakeWorkspace workspace;
    FakeNotifications notifications;
    FakeBundle bundle;
    MemoryUserDefaults arrangement;
    FakeDialogs dialogs;
    AttentionCenter* center = nullptr;
    SessionStore* store = nullptr;
    std::vector<std::int64_t> pendingSeen;
    ScopedConnection watch;
};

} // namespace driftdeck::test
