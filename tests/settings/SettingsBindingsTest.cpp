/*
 * Tests the settings bindings over the shared application on fakes. Each setter changes the
 * preferences through a write, which publishes the new values and counts a save. Some setters also
 * act on the shared panel, on notifications or on the update checker. Through SettingsWorld,
 * published holds every publication made after launch, and saves() counts writes to the defaults.
 */
#include "settings/SettingsBindings.h"

#include "common/Uuid.h"
#include "settings/SettingsWorld.h"
#include "shell/PanelController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;

class SettingsBindingsTest : public testing::Test, protected test::SettingsWorld {
protected:
    // Builds a harness with the given id and a fixed name, command and symbol.
    Harness custom(std::string id) { return {std::move(id), "Mine", "mine", "terminal.fill"}; }
    // Clears the record after setting the list, so that tests see only the publications their own
    // calls make.
    void setStartup(std::vector<std::string> ids) {
        SettingsBindings::write([&](Preferences::Values& v) { v.startupHarnessIDs = ids; });
        published.clear();
    }
    std::vector<std::vector<std::string>> publishedStartLists() const {
        std::vector<std::vector<std::string>> lists;
        for (const auto& v : published)
            lists.push_back(v.startupHarnessIDs);
        return lists;
    }
};

// Moving the edge while the panel is shown saves once and builds a second window at the new edge,
// with the panel still visible.
TEST_F(SettingsBindingsTest, EdgeChangeStoresOnceAndRebuildsAVisiblePanelAtTheNewEdge) {
    PanelController::shared().show(std::nullopt);
    world.queue.runPending();
    ASSERT_EQ(windows.made.size(), 1u);
    int before = saves();

    SettingsBindings::setEdge(PanelEdge::right);

    EXPECT_EQ(values().edge, PanelEdge::right);
    EXPECT_EQ(saves(), before + 1);
    ASSERT_EQ(windows.made.size(), 2u);
    EXPECT_EQ(windows.made.back()->edge, PanelEdge::right);
    EXPECT_TRUE(PanelController::shared().isVisible());
}

// With no application delegate, both setters still store their values.
TEST_F(SettingsBindingsTest, EdgeAndSwipeSettersStoreWithoutADelegate) {
    delegate.reset();
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    SettingsBindings::setEdge(PanelEdge::right);
    SettingsBindings::setSwipeEnabled(false);
    EXPECT_EQ(values().edge, PanelEdge::right);
    EXPECT_FALSE(values().swipeEnabled);
}

// Permission is asked for only on the first switch to on in a run; later toggles do not ask again.
TEST_F(SettingsBindingsTest, NotificationsTurnedOnAskForPermissionOncePerRun) {
    SettingsBindings::setNotifyEnabled(false);
    EXPECT_FALSE(values().notifyEnabled);
    EXPECT_EQ(notifications.authorizationRequests, 0);
    SettingsBindings::setNotifyEnabled(true);
    EXPECT_TRUE(values().notifyEnabled);
    EXPECT_EQ(notifications.authorizationRequests, 1);
    SettingsBindings::setNotifyEnabled(false);
    SettingsBindings::setNotifyEnabled(true);
    EXPECT_EQ(notifications.authorizationRequests, 1);
}

// Running from outside an app bundle skips the request but still stores the flag.
TEST_F(SettingsBindingsTest, NotificationsOutsideABundleAskNothing) {
    bundle.path = "/opt/driftdeck/bin";
    SettingsBindings::setNotifyEnabled(false);
    SettingsBindings::setNotifyEnabled(true);
    EXPECT_TRUE(values().notifyEnabled);
    EXPECT_EQ(notifications.authorizationRequests, 0);
}

// The value lives under the checker's own defaults key, so no preferences are published and
// exactly one save happens.
TEST_F(SettingsBindingsTest, AutomaticUpdatesAreTheCheckersOwnSettingNotAPreference) {
    EXPECT_TRUE(SettingsBindings::checksAutomatically());
    int before = saves();
    SettingsBindings::setChecksAutomatically(false);
    EXPECT_FALSE(SettingsBindings::checksAutomatically());
    EXPECT_FALSE(updates.checksAutomatically());
    EXPECT_TRUE(published.empty());
    // One write, of the checker's own key.
    EXPECT_EQ(saves(), before + 1);
    EXPECT_EQ(world.defaults.boolean(AppUpdateChecker::checksAutomaticallyKey), false);
}

// Only the right edge combined with the system gesture being on produces the conflict notice.
TEST_F(SettingsBindingsTest, TheConflictShowsOnlyAtTheRightEdgeWithTheSystemGestureOn) {
    EXPECT_TRUE(SettingsBindings::showsGestureConflict(PanelEdge::right, true));
    EXPECT_FALSE(SettingsBindings::showsGestureConflict(PanelEdge::left, true));
    EXPECT_FALSE(SettingsBindings::showsGestureConflict(PanelEdge::right, false));
}

// Ticking first removes every copy of the id in one write, then appends a single copy in a second,
// so a duplicate ends as one entry at the end. Unticking does only the removal write.
TEST_F(SettingsBindingsTest, TickingStartRemovesEveryCopyThenAppendsOneInASecondWrite) {
    setStartup({"claude", "codex", "claude"});
    SettingsBindings::setStartsAutomatically("claude", true);
    EXPECT_THAT(publishedStartLists(),
                ElementsAre(ElementsAre("codex"), ElementsAre("codex", "claude")));
    EXPECT_TRUE(SettingsBindings::startsAutomatically("claude"));

    published.clear();
    SettingsBindings::setStartsAutomatically("codex", false);
    EXPECT_THAT(publishedStartLists(), ElementsAre(ElementsAre("claude")));
    EXPECT_FALSE(SettingsBindings::startsAutomatically("codex"));
}

// Both writes publish, but only the write that changes the list is saved: removing the absent id
// saves nothing, and the append saves once.
TEST_F(SettingsBindingsTest, StartWritesSaveOnlyWhatChanged) {
    setStartup({"codex"});
    int before = saves();
    // The first write leaves the list as it was: published, not saved.
    SettingsBindings::setStartsAutomatically("claude", true);
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(saves(), before + 1);
    EXPECT_THAT(values().startupHarnessIDs, ElementsAre("codex", "claude"));
}

// Disabling a harness changes only its enabled flag, in a single write.
TEST_F(SettingsBindingsTest, SwitchingAHarnessOffKeepsItsStartTick) {
    setStartup({"codex"});
    SettingsBindings::setHarnessEnabled("codex", false);
    EXPECT_FALSE(Preferences::shared().harness("codex")->enabled);
    EXPECT_THAT(values().startupHarnessIDs, ElementsAre("codex"));
    EXPECT_EQ(published.size(), 1u);
}

// The start list keeps the deleted harness's id.
TEST_F(SettingsBindingsTest, DeletingRemovesOnlyThatHarnessAndKeepsItsStartId) {
    SettingsBindings::write([&](Preferences::Values& v) {
        v.harnesses.push_back(custom("A"));
        v.harnesses.push_back(custom("B"));
    });
    setStartup({"A"});
    auto before = values().harnesses;
    SettingsBindings::deleteHarness("A");
    // A was the second-to-last harness pushed, so erasing at end minus two mirrors removing just
    // A.
    before.erase(before.end() - 2);
    EXPECT_EQ(values().harnesses, before);
    EXPECT_THAT(values().startupHarnessIDs, ElementsAre("A"));
    EXPECT_EQ(published.size(), 1u);
}

// The name is trimmed of surrounding whitespace and the command is kept as typed. The new harness
// gets a fresh id in upper-case UUID form, the terminal.fill symbol, is enabled, and is not built
// in. Adding the same name and command again gives a second harness with a different id.
TEST_F(SettingsBindingsTest, AddTrimsTheNameKeepsTheCommandAndAppendsAFreshHarness) {
    auto before = values().harnesses;
    setStartup({"claude"});
    auto added = SettingsBindings::addHarness(" \t My Agent  ", "aider --model sonnet");
    ASSERT_TRUE(added);
    EXPECT_EQ(published.size(), 1u);
    const auto after = values().harnesses;
    const Harness& last = after.back();
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(last, *added);
    EXPECT_EQ(last.name, "My Agent");
    EXPECT_EQ(last.command, "aider --model sonnet");
    EXPECT_EQ(last.symbol, "terminal.fill");
    EXPECT_TRUE(last.enabled);
    EXPECT_FALSE(last.builtIn);
    ASSERT_TRUE(Uuid::parse(last.id));
    EXPECT_EQ(Uuid::parse(last.id)->string(), last.id) << "upper-case standard form";
    EXPECT_THAT(values().startupHarnessIDs, ElementsAre("claude"));

    auto again = SettingsBindings::addHarness("My Agent", "aider --model sonnet");
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, added->id);
}

// An empty or blank name, or an empty command, returns nothing and publishes nothing.
TEST_F(SettingsBindingsTest, AddWithAnEmptyNameOrCommandChangesNothing) {
    struct Case {
        const char* name;
        const char* command;
    };
    for (Case c : {Case{"", "aider"}, Case{" \t ", "aider"}, Case{"Agent", ""}, Case{"", ""}}) {
        EXPECT_FALSE(SettingsBindings::addHarness(c.name, c.command)) << c.name << c.command;
    }
    EXPECT_TRUE(published.empty());
    // A command of spaces only counts as typed.
    auto spaces = SettingsBindings::addHarness("Agent", "  ");
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->command, "  ");
}

} // namespace
} // namespace driftdeck
