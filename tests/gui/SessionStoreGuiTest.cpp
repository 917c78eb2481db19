// The session store on real terminals and the real stored defaults: an arrangement of real
// shells written at one launch is restored at the next, and closing sessions reaps them.
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "gui/MainLoop.h"
#include "gui/RealShells.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "sessions/SessionStore.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::cwdOf;
using test::runMainLoopUntil;

// Each launch() builds a fresh store over the same file-backed defaults, so a second launch reads
// what the first one wrote. Terminals are real VTE views and a real glib queue, while the dialogs,
// panel and attention are recording fakes.
class StoreOnRealTerminals : public testing::Test {
protected:
    StoreOnRealTerminals() {
        auto values = world.preferences().values.get();
        // The layout is set before any store exists, so the relaunched root is expected to be a
        // split and its weights can be checked.
        values.layout = SessionLayout::sideBySide;
        world.preferences().values = values;
    }
    ~StoreOnRealTerminals() override {}

    std::unique_ptr<SessionStore> launch() {
        return std::make_unique<SessionStore>(SessionStore::Dependencies{
            {views, queue, clock, world.appearance, world.paths, attention},
            defaults,
            dialogs,
            panel,
            world.log});
    }
    // Answers false for an empty store, so a wait on it keeps polling instead of passing before
    // any session exists; otherwise it needs every terminal to have a child process.
    static bool running(const SessionStore& store) {
        for (const auto& s : store.sessions.get())
            if (!s->terminal->hasProcess())
                return false;
        return !store.sessions->empty();
    }

    test::PreferencesWorld world;
    test::ShellEnvironment shellEnvironment{world.home.path()};
    test::RecordingLog log;
    // The defaults get the fixture's own log, whose lines must stay empty at the end of the test;
    // the store logs to world.log instead.
    FileUserDefaults defaults{world.home / "config", log};
    GlibMainQueue queue;
    MonotonicClock clock;
    VteTerminalViewFactory views;
    test::RecordingAttention attention;
    test::FakeDialogs dialogs;
    test::FakePanel panel;
};

TEST_F(StoreOnRealTerminals, ArrangementOfRealShellsSurvivesARelaunch) {
    auto api = world.home / "api";
    auto web = world.home / "web";
    std::filesystem::create_directories(api);
    std::filesystem::create_directories(web);

    auto store = launch();
    store->bootstrapIfNeeded(); // nothing saved: the start-up harness, here a plain shell
    ASSERT_EQ(store->sessions->size(), 1u);
    // The bootstrap session is closed so that only the two sessions opened next, in api and web,
    // make up the saved arrangement.
    store->close(store->sessions.get()[0]);
    store->open(Harness::defaults().back(), api.string());
    store->open(Harness::defaults().back(), web.string());
    // Weights 1 and 3 give the second pane a share of 3 / (1 + 3) = 0.75, which the relaunch must
    // reproduce.
    store->setWeights({1, 3}, {});
    store->select(0);
    ASSERT_TRUE(runMainLoopUntil([&] { return running(*store); }, 20s));
    for (const auto& s : store->sessions.get())
        EXPECT_TRUE(runMainLoopUntil([&] {
            // The child's current directory, read from its process id, must match the directory
            // the session was opened in.
            return cwdOf(s->terminal->processId()) == s->directory;
        })) << s->directory;

    // Quitting terminates every child and writes nothing.
    auto written = defaults.data(SessionStore::arrangementKey);
    // The arrangement is already stored before quitting; that value is the reference every later
    // check compares against.
    ASSERT_TRUE(written);
    for (const auto& s : store->sessions.get())
        s->terminate();
    // Destroying the store after terminating its children must leave the stored bytes unchanged.
    store.reset();
    EXPECT_EQ(defaults.data(SessionStore::arrangementKey), written);

    auto relaunched = launch();
    relaunched->bootstrapIfNeeded();
    // The fake panel's slide-in is ended before waiting for the restore to finish.
    panel.endSlideIn();
    ASSERT_TRUE(runMainLoopUntil([&] { return !relaunched->isRestoring(); }, 20s));
    ASSERT_EQ(relaunched->sessions->size(), 2u);
    EXPECT_EQ(relaunched->sessions.get()[0]->directory, api.string());
    EXPECT_EQ(relaunched->sessions.get()[1]->directory, web.string());
    // The selection made before quitting, index 0, comes back as the selected session.
    EXPECT_EQ(relaunched->selected(), relaunched->sessions.get()[0]);
    const auto* split = relaunched->root.get()->asSplit();
    ASSERT_TRUE(split);
    EXPECT_NEAR(PaneNode::shares(split->weights, 2)[1], 0.75, 1e-9);
    ASSERT_TRUE(runMainLoopUntil([&] { return running(*relaunched); }, 20s));
    // Restoring and restarting the shells stores exactly the bytes the first launch wrote.
    EXPECT_EQ(defaults.data(SessionStore::arrangementKey), written) << "the same arrangement";

    // The pids are taken before closing, because the sessions, and with them the terminals, are
    // gone afterwards.
    std::vector<pid_t> children;
    for (const auto& s : relaunched->sessions.get())
        children.push_back(s->terminal->processId());
    while (!relaunched->sessions->empty())
        relaunched->close(relaunched->sessions.get()[0]);
    // Closing the last session removes the arrangement key instead of storing an empty one.
    EXPECT_FALSE(defaults.data(SessionStore::arrangementKey));
    for (pid_t child : children)
        EXPECT_TRUE(runMainLoopUntil([&] { return kill(child, 0) != 0; }, 20s))
            << "child " << child << " still there";
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
} // namespace driftdeck
