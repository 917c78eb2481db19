/*
 * Tests the application delegate wired to the real session store, attention centre and panel
 * controller, with the fixture's fakes standing for the status item, menus, hot keys, dialogs,
 * network and files. The fixture sets up one 1920×1080 screen and a running bundle at version
 * 1.0.0, then builds the delegate. Its destructor destroys the delegate before clearing the bundle
 * hook. Most tests call launch, which delivers applicationDidFinishLaunching and drains the main
 * queue, so deferred work has run before any assertion; tests about that deferral drive the queue
 * themselves. The update tests reuse the fixture and inspect the status menu's fourth item.
 */
#include "shell/AppDelegate.h"

#include "fakes/FakeApplication.h"
#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeMenus.h"
#include "fakes/FakeUpdates.h"
#include "platform/StatusItem.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"
#include "shell/PanelController.h"
#include "update/AppUpdateChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace driftdeck {
namespace {

// The delegate over the real store, attention centre and panel controller, on fakes.
class AppDelegateTest : public testing::Test, protected test::FakeApplication {
protected:
    AppDelegateTest() {
        // One screen whose two rectangles are identical here, so no part of it is left out of the
        // second one.
        screens.list = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
        shareController();
        bundle.info["CFBundleShortVersionString"] = "1.0.0";
        // The fake bundle's short version, 1.0.0, is what the up-to-date dialog later quotes and
        // what each release manifest is compared against.
        ReleaseManifest::useRunningBundle(&bundle);
        delegate = makeDelegate();
    }
    ~AppDelegateTest() override {
        delegate.reset();
        // The delegate is reset first, so it is gone before the bundle hook it was built with is
        // cleared.
        ReleaseManifest::useRunningBundle(nullptr);
    }
    std::unique_ptr<AppDelegate> makeDelegate() {
        // The last two callbacks take the place of quitting and of opening the settings window:
        // one counts quits, the other records whether the panel was visible at that moment.
        return std::make_unique<AppDelegate>(AppDelegate::Dependencies{
            statusItem, mainMenu, hotKeys, world.queue, dialogs, log, edgeSwipe(), updates,
            [this] { ++quits; }, [this] { settingsShown.push_back(panelVisible()); }});
    }
    // The default arguments hold only the program name, which asks for neither the panel nor the
    // settings.
    void launch(std::vector<std::string> arguments = {"driftdeck"}) {
        delegate->applicationDidFinishLaunching(arguments);
        world.queue.runPending();
    }
    std::shared_ptr<TerminalSession> openAgent() {
        // The shared pointer lets a test end the child later with childExited and then check how
        // the delegate reacts.
        return store->open({"agent", "Agent", "agent", "terminal", true, false}, "/tmp");
    }
    bool panelVisible() const { return PanelController::shared().isVisible(); }

    test::FakeHotKeyRegistrar hotKeys;
    test::RecordingLog log;
    test::FakeStatusItem statusItem;
    test::FakeMainMenu mainMenu;
    // Answers reach the checker through world.queue, so a test must run the queue after each
    // answer.
    test::FakeUrlSession urlSession{world.queue};
    test::MemoryFiles files;
    // Members are built before the constructor body runs, so the checker already exists when
    // makeDelegate hands it to the delegate.
    AppUpdateChecker updates{
        {world.defaults, urlSession, world.queue, world.clock, world.paths, files}, std::nullopt};
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
    // Whether the panel was visible at each showing of the settings window.
    std::vector<bool> settingsShown;
};

TEST_F(AppDelegateTest, LaunchWithoutArgumentsShowsNothingAndStartsNoSession) {
    launch();
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    EXPECT_EQ(statusItem.symbol, "terminal");
    EXPECT_EQ(statusItem.accessibilityDescription, "Driftdeck");
    std::vector<std::string> titles;
    for (const auto& item : statusItem.menu)
        titles.push_back(item.separator ? "—" : item.title);
    EXPECT_THAT(titles, testing::ElementsAre("Toggle Panel", "—", "Settings…", "Check for Updates…",
                                             "—", "Quit Driftdeck"));
    // The main menu ends with numbered session items, the last being Session 9 on key 9.
    EXPECT_EQ(mainMenu.items.size(), 17u);
    EXPECT_EQ(mainMenu.items.back().title, "Session 9");
    EXPECT_EQ(mainMenu.items.back().keyEquivalent, "9");
    // This is the key and modifier pair that the next test labels ⌃⌥Space.
    EXPECT_THAT(hotKeys.calls, testing::Contains("register 49 6144"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(store->sessions->empty());
    EXPECT_FALSE(panelVisible());
    ASSERT_FALSE(statusItem.badges.empty());
    // With no pending session the badge title is empty, as badgeTitle(0) gives.
    EXPECT_EQ(statusItem.badges.back().first, std::nullopt);
}

// Without a hot key the user must learn why and how to reach the panel anyway.
TEST_F(AppDelegateTest, ARefusedOrInvalidHotKeyIsLoggedOnceWithTheTrayAlternative) {
    // The first case is the default modifier value. The second sets only bit 40, and its label
    // shows no modifier symbols at all.
    const std::pair<std::int64_t, std::string> cases[] = {{6144, "⌃⌥Space"},
                                                          {std::int64_t(1) << 40, "Space"}};
    for (const auto& [modifiers, label] : cases) {
        auto values = world.preferences().values.get();
        values.hotKeyModifiers = modifiers;
        world.preferences().values = values;
        hotKeys.refused = {{49, 6144}};
        log.lines.clear();
        // A fresh delegate reads the changed preference at launch, and each round expects exactly
        // one log line of its own.
        delegate = makeDelegate();
        launch();
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "Driftdeck: the panel shortcut " + label +
                                 " is taken by another application or not a valid shortcut; "
                                 "the status menu's Toggle Panel still shows and hides the panel"});
    }
}

TEST_F(AppDelegateTest, ShowArgumentShowsThePanelAndASecondLaunchCanAskAgain) {
    // --settings comes first here, yet --show still shows the panel.
    launch({"driftdeck", "--settings", "--show"});
    EXPECT_TRUE(panelVisible());
    PanelController::shared().hide(true);
    // Calling handleArguments directly is how a second launch's arguments reach the running
    // delegate.
    delegate->handleArguments({"driftdeck", "--show"});
    EXPECT_TRUE(panelVisible());
}

TEST_F(AppDelegateTest, SettingsOpenAfterThePanelFromTheArgumentAndFromBothMenus) {
    launch({"driftdeck", "--settings", "--show"});
    // A recorded true means the panel was already visible when the settings window was asked for.
    EXPECT_THAT(settingsShown, testing::ElementsAre(true)) << "the panel first, then the settings";
    // Finishing the last window's slide-in and draining the queue lets the menus act on a settled
    // panel.
    windows.made.back()->finishAnimation(world.queue);
    world.queue.runPending();
    mainMenu.run("Settings…");
    for (const MenuItem& item : statusItem.menu)
        if (item.title == "Settings…")
            item.action();
    delegate->handleArguments({"driftdeck", "--settings"});
    // Four showings in all: the launch argument, the main menu, the status menu and the later
    // argument.
    EXPECT_EQ(settingsShown.size(), 4u);
}

TEST_F(AppDelegateTest, TheStatusItemWaitsUntilAPanelShownAtLaunchHasSlidIn) {
    // Only one drain of the queue, with no animation finished, so whatever waits on the slide-in
    // is still waiting.
    delegate->applicationDidFinishLaunching({"driftdeck", "--show"});
    world.queue.runPending();
    EXPECT_TRUE(panelVisible());
    EXPECT_TRUE(statusItem.symbol.empty()) << "the slide-in is still running";
    EXPECT_FALSE(statusItem.badges.empty()) << "the count is published from the start";
    windows.made.back()->finishAnimation(world.queue);
    world.queue.runPending();
    EXPECT_EQ(statusItem.symbol, "terminal");
}

TEST_F(AppDelegateTest, AStatusItemStillWaitingWhenTheDelegateEndsIsNeverMade) {
    delegate->applicationDidFinishLaunching({"driftdeck"});
    // Ending the delegate before the queue runs leaves its queued status-item work with no effect.
    delegate.reset();
    world.queue.runPending();
    EXPECT_TRUE(statusItem.symbol.empty());
}

TEST_F(AppDelegateTest, HotKeyAndHidePanelToggle) {
    launch();
    hotKeys.press();
    EXPECT_FALSE(panelVisible()) << "the action waits for the main loop";
    world.queue.runPending();
    EXPECT_TRUE(panelVisible());
    // The same Hide Panel item hides a shown panel and shows a hidden one.
    mainMenu.run("Hide Panel");
    EXPECT_FALSE(panelVisible());
    mainMenu.run("Hide Panel");
    EXPECT_TRUE(panelVisible());
}

TEST_F(AppDelegateTest, BadgeFollowsThePendingCount) {
    // Zero pending gives no title, one gives a filled circle, and larger counts are written out
    // with a leading space, so 12 becomes " 12".
    EXPECT_EQ(AppDelegate::badgeTitle(0), std::nullopt);
    EXPECT_EQ(AppDelegate::badgeTitle(1), " \u25CF");
    EXPECT_EQ(AppDelegate::badgeTitle(2), " 2");
    EXPECT_EQ(AppDelegate::badgeTitle(12), " 12");

    launch();
    auto session = openAgent();
    // The child exiting marks the session as having something for the user, and after the queue
    // runs the badge shows one pending with its accessibility text.
    session->childExited(0);
    world.queue.runPending();
    ASSERT_EQ(statusItem.badges.back().first, " \u25CF");
    EXPECT_EQ(statusItem.badges.back().second, "A session has something for you");
}

TEST_F(AppDelegateTest, QuittingWithBusySessionsAsksOnceAndCancelKeepsEverything) {
    launch();
    openAgent();
    openAgent();
    dialogs.answer = false;
    // With two busy sessions, a single alert covers both, and cancelling keeps every session and
    // child running.
    delegate->terminate();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Quit Driftdeck?");
    EXPECT_EQ(quits, 0);
    for (auto* view : world.views.made)
        EXPECT_EQ(view->terminations, 0);

    dialogs.answer = true;
    delegate->terminate();
    EXPECT_EQ(quits, 1);
    for (auto* view : world.views.made)
        EXPECT_EQ(view->terminations, 1) << "every child is asked to end";
}

TEST_F(AppDelegateTest, SystemEndingNeverAsks) {
    launch();
    openAgent();
    // Passing true gives an immediate yes with no alert, even though a session is still busy.
    EXPECT_TRUE(delegate->applicationShouldTerminate(true));
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(AppDelegateTest, NewSessionNeedsAHarness) {
    launch();
    // With every harness off and the folder question off, New Session has nothing to start from.
    auto values = world.preferences().values.get();
    for (Harness& h : values.harnesses)
        h.enabled = false;
    values.askFolderForNewSession = false;
    world.preferences().values = values;
    mainMenu.run("New Session");
    EXPECT_TRUE(store->sessions->empty());

    auto agent = openAgent();
    mainMenu.run("New Session"); // the selected session's harness
    // The new session reuses the selected agent's harness even though every harness in the
    // preferences is disabled.
    ASSERT_EQ(store->sessions->size(), 2u);
    EXPECT_EQ(store->sessions.get()[1]->harness.id, "agent");
}

TEST_F(AppDelegateTest, CloseSessionConfirmsOnlyBusySessions) {
    launch();
    auto agent = openAgent();
    dialogs.answer = false;
    // The busy session asks first, and the declined answer keeps it open.
    mainMenu.run("Close Session");
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(store->sessions->size(), 1u);
    // After the child exits and the queue runs, the session no longer counts as busy.
    agent->childExited(0);
    world.queue.runPending();
    mainMenu.run("Close Session");
    EXPECT_EQ(dialogs.alerts.size(), 1u) << "an ended session is closed without a question";
    EXPECT_TRUE(store->sessions->empty());
}

TEST_F(AppDelegateTest, NumberedSessionsSelectWithoutShowingThePanel) {
    launch();
    auto a = openAgent();
    openAgent();
    openAgent();
    mainMenu.run("Session 1");
    EXPECT_EQ(store->selectedID.get(), a->id);
    // With only three sessions, Session 5 leaves the selection where it was.
    mainMenu.run("Session 5");
    EXPECT_EQ(store->selectedID.get(), a->id);
    world.queue.runPending();
    EXPECT_FALSE(panelVisible());
}

TEST_F(AppDelegateTest, LaunchStartsTheEdgeSwipeAndTheSettingsRestartIt) {
    // Before launch, restarting installs no scroll monitor.
    delegate->restartSwipeMonitor();
    EXPECT_EQ(monitors.globalScrollCount(), 0u) << "no monitor before launch";
    launch();
    EXPECT_EQ(monitors.globalScrollCount(), 1u);

    // The pointer is one point inside the left border, and a dx of -100 is fingers moving
    // rightwards, i.e. inward from the left edge.
    screens.mouse = {1, 500};
    monitors.globalScroll(test::scrollEvent(-100, 0, ScrollEvent::Phase::began));
    world.queue.runPending();
    EXPECT_TRUE(panelVisible()) << "a swipe at the left edge shows the panel";

    // The panel is hidden first, so the later restarts test only the setting.
    PanelController::shared().hide(false);
    auto values = world.preferences().values.get();
    values.swipeEnabled = false;
    world.preferences().values = values;
    delegate->restartSwipeMonitor();
    // A restart with the swipe switched off removes the global scroll monitor without adding one.
    EXPECT_EQ(monitors.globalScrollCount(), 0u);
    values.swipeEnabled = true;
    world.preferences().values = values;
    delegate->restartSwipeMonitor();
    EXPECT_EQ(monitors.globalScrollCount(), 1u);
}

std::string manifestBody(const std::string& version) {
    // The body has a fixed build, a 64-character hash, a size of 2048 bytes shown as "2 KB", and a
    // download URL.
    return R"({"version": ")" + version + R"(", "build": "1", "sha256": ")" + std::string(64, 'e') +
           R"(", "sizeBytes": 2048, "size": "2 KB", "url": "https://localhost/d.dmg"})";
}

class AppDelegateUpdateTest : public AppDelegateTest {
protected:
    using State = AppUpdateChecker::State;
    // Index 3 is "Check for Updates…" in the status menu order checked by the first test.
    const MenuItem& updateItem() const { return statusItem.menu.at(3); }
    ReleaseManifest manifest(const std::string& version) {
        // Expected states are decoded the same way the checker decodes what it reads, so the
        // manifests compare equal.
        return ReleaseManifest::decode(manifestBody(version));
    }
};

TEST_F(AppDelegateUpdateTest, LaunchOffersTheCachedReleaseThenChecksAndStartsTheTimer) {
    // The cached manifest names 1.2.0, newer than the bundle's 1.0.0, so launch offers it before
    // the network answers.
    files.files[updates.cacheURL()] = manifestBody("1.2.0");
    launch();
    EXPECT_EQ(updates.state(), State(State::Available{manifest("1.2.0")}));
    EXPECT_EQ(updateItem().title, "Update to Driftdeck 1.2.0 (2 KB)");
    EXPECT_TRUE(statusItem.enabled.at(3));
    EXPECT_EQ(statusItem.symbols.at(3), "arrow.down.circle");
    ASSERT_EQ(urlSession.requests.size(), 1u);
    EXPECT_EQ(urlSession.requests[0].url, ReleaseManifest::endpoint());
    auto timers = world.queue.timerCount();
    // Asking for periodic checks again adds no timer, because launch already made one.
    updates.checkPeriodically();
    EXPECT_EQ(world.queue.timerCount(), timers) << "launch made the half-hourly timer";

    // The release was withdrawn meanwhile: the item goes back to its own title.
    urlSession.answer(200, manifestBody("1.0.0"));
    world.queue.runPending();
    EXPECT_EQ(updateItem().title, "Check for Updates…");
    EXPECT_TRUE(statusItem.enabled.at(3));
    EXPECT_EQ(statusItem.symbols.at(3), std::nullopt);
    EXPECT_TRUE(dialogs.information.empty()) << "an automatic check says nothing";
}

TEST_F(AppDelegateUpdateTest, ChoosingTheItemWhenIdleChecksAndSaysWhenUpToDate) {
    // With automatic checks off, launch sends no request.
    world.defaults.setBool(AppUpdateChecker::checksAutomaticallyKey, false);
    launch();
    EXPECT_EQ(updateItem().title, "Check for Updates…");
    EXPECT_TRUE(urlSession.requests.empty());

    updateItem().action();
    world.queue.runPending();
    ASSERT_EQ(urlSession.requests.size(), 1u);
    // "1.0" counts as the running version, and the dialog quotes the bundle's "1.0.0" rather than
    // the manifest's string.
    urlSession.answer(200, manifestBody("1.0"));
    world.queue.runPending();
    ASSERT_EQ(dialogs.information.size(), 1u);
    EXPECT_EQ(dialogs.information[0].first, "Driftdeck is up to date");
    EXPECT_EQ(dialogs.information[0].second, "You have the latest version (1.0.0).");

    // A failure shows on the item, and choosing it again tries again.
    updateItem().action();
    world.queue.runPending();
    // A 404 with an empty body ends in the failed state, whose title names the manifest's source.
    urlSession.answer(404, "");
    world.queue.runPending();
    EXPECT_EQ(updateItem().title,
              "Update failed — the release manifest did not come from localhost. Try again?");
    EXPECT_EQ(statusItem.symbols.at(3), "exclamationmark.triangle");
    updateItem().action();
    world.queue.runPending();
    // Choosing the failed item sends a new request, and the fake then holds exactly one.
    EXPECT_EQ(urlSession.requests.size(), 1u);
}

TEST_F(AppDelegateUpdateTest, ChoosingTheItemWhileBusyDoesNothing) {
    world.defaults.setBool(AppUpdateChecker::checksAutomaticallyKey, false);
    launch();
    auto m = manifest("1.2.0");
    // In each busy state the item is disabled, and choosing it changes neither the state nor the
    // network.
    for (const State& state : {State(State::Downloading{10, 2048, m}), State(State::Checking{m}),
                               State(State::Installing{m})}) {
        updates.setState(state);
        EXPECT_FALSE(statusItem.enabled.at(3));
        updateItem().action();
        world.queue.runPending();
        EXPECT_EQ(updates.state(), state);
        EXPECT_TRUE(urlSession.requests.empty());
    }
    // 1,572,864 / 1,048,576 = 1.5 and 10,485,760 / 1,048,576 = 10.0, which gives the "1.5 of 10.0
    // MB" title.
    updates.setState(State::Downloading{1'572'864, 10'485'760, m});
    EXPECT_EQ(updateItem().title, "Downloading 1.2.0 — 1.5 of 10.0 MB");
}

TEST_F(AppDelegateUpdateTest, InstallingWithBusySessionsAsksOnceForTheWholeRun) {
    world.defaults.setBool(AppUpdateChecker::checksAutomaticallyKey, false);
    launch();
    openAgent();
    updates.setState(State::Ready{"/tmp/Driftdeck-1.2.0.dmg", manifest("1.2.0")});
    EXPECT_EQ(updateItem().title, "Install Driftdeck 1.2.0 and restart");
    EXPECT_EQ(statusItem.symbols.at(3), "shippingbox");

    // The first confirmation is answered no, which declines the install.
    dialogs.answers = {false};
    updateItem().action();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    // Quitting afterwards asks again, because the declined install confirmed nothing.
    delegate->terminate();
    EXPECT_EQ(dialogs.alerts.size(), 2u) << "declining the install leaves quitting to ask";
    EXPECT_EQ(quits, 0);

    dialogs.answers = {true};
    // Confirming the install is the third alert, and the quit that follows asks nothing more and
    // quits once.
    updateItem().action();
    ASSERT_EQ(dialogs.alerts.size(), 3u);
    delegate->terminate();
    EXPECT_EQ(dialogs.alerts.size(), 3u) << "the confirmed install covers the quit";
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace driftdeck
