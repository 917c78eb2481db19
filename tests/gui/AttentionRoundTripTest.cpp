// A real session's bell and end travel through the attention centre and the D-Bus adapter to a
// notification server on a private bus; the server's click brings the session back.
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "gui/FakeNotificationServer.h"
#include "gui/MainLoop.h"
#include "gui/PrivateSessionBus.h"
#include "gui/RealShells.h"
#include "platform/linux/ApplicationId.h"
#include "platform/linux/DbusNotifications.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::runMainLoopUntil;

class AttentionRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        // The private bus is made first so that everything created after it, down to the
        // notification server, finds the session bus on it; the test is skipped when no such bus
        // can be set up.
        bus.emplace();
        if (!bus->failure().empty())
            GTEST_SKIP() << bus->failure();
        server.emplace();
        // An empty text means the server started and owns its name; anything else is the reason it
        // could not.
        std::string failure = server->start();
        ASSERT_TRUE(failure.empty()) << failure;
        // The D-Bus adapter is made only once the server is up, and it reports its failures into
        // `log`, which the test expects to stay empty.
        notifications.emplace(log);
        AttentionCenter::installShared(std::make_unique<AttentionCenter>(
            AttentionCenter::Dependencies{panel, workspace, *notifications, bundle, queue, clock}));
        // The store's session dependencies take `AttentionCenter::shared()`, so the centre has to
        // be installed before the store.
        SessionStore::installShared(std::make_unique<SessionStore>(SessionStore::Dependencies{
            {views, queue, clock, world.appearance, world.paths, AttentionCenter::shared()},
            arrangement,
            dialogs,
            panel,
            world.log}));
        AttentionCenter::shared().start();
    }
    void TearDown() override {
        // Teardown runs in the reverse order of setup: the store goes before the centre it refers
        // to, and the centre goes before the adapter it was given by reference.
        SessionStore::resetShared();
        AttentionCenter::resetShared();
        notifications.reset();
        server.reset(); // it leaves the bus before the bus goes
        bus.reset();
    }

    // These are optional so that SetUp can build them in order after a possible skip, and TearDown
    // can destroy them in a chosen order.
    std::optional<test::PrivateSessionBus> bus;
    std::optional<test::FakeNotificationServer> server;
    test::PreferencesWorld world;
    test::ShellEnvironment shellEnvironment{world.home.path(), "/bin/sh"};
    test::RecordingLog log;
    std::optional<DbusNotifications> notifications;
    GlibMainQueue queue;
    MonotonicClock clock;
    VteTerminalViewFactory views;
    test::FakePanel panel;
    test::FakeWorkspace workspace;
    test::FakeBundle bundle;
    test::MemoryUserDefaults arrangement;
    test::FakeDialogs dialogs;
};

TEST_F(AttentionRoundTrip, BellAndEndOfARealSessionArriveAndTheClickSelectsIt) {
    SessionStore& store = SessionStore::shared();
    // The title carries markup characters: they must arrive as literal text.
    Harness agent{"agent",
                  "Agent",
                  "sh -c 'printf \"\\033]0;<b>A & B</b>\\007\"; sleep 0.3; "
                  "printf \"\\a\"; sleep 0.3; exit 4'",
                  "terminal",
                  true,
                  false};
    // `other` is opened last and ends up selected, as the assertion further down checks, so a
    // later click on the agent's notification has a real selection change to make.
    auto session = store.open(agent, world.home.path().string());
    auto other = store.open(Harness::defaults().back(), world.home.path().string());
    // The agent rings the bell after 0.3 s and exits 0.3 s later, so the first two notifications
    // are expected to be the bell and then the end.
    ASSERT_TRUE(runMainLoopUntil([&] { return server->notifications().size() >= 2; }, 20s))
        << server->notifications().size() << " notifications";

    const auto& bell = server->notifications()[0];
    EXPECT_EQ(bell.summary, "<b>A & B</b> needs you");
    EXPECT_EQ(bell.body, "The program rang the terminal bell.");
    EXPECT_EQ(bell.appName, "Driftdeck");
    EXPECT_THAT(bell.actions, testing::Contains("default"));
    EXPECT_EQ(bell.hints.at("desktop-entry"), applicationId);
    EXPECT_TRUE(bell.hints.contains("sound-name"));
    const auto& end = server->notifications()[1];
    EXPECT_EQ(end.summary, "<b>A & B</b> ended");
    EXPECT_EQ(end.body, "Its program exited (code 4).");
    // Two notifications from one session leave a pending count of one.
    EXPECT_EQ(AttentionCenter::shared().pending.get(), 1);

    ASSERT_EQ(store.selectedID.get(), other->id);
    // Invoking the "default" action on the bell's id stands for a click on that notification.
    server->invokeAction(bell.id, "default");
    EXPECT_TRUE(runMainLoopUntil([&] { return store.selectedID.get() == session->id; }, 20s));
    // The click also brings the panel in, exactly once.
    EXPECT_EQ(panel.shows, 1);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace driftdeck
