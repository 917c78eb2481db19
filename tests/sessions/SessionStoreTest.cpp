/*
 * Tests SessionStore, which holds the ordered session list, a pane tree (root) and a selected id,
 * and arranges panes according to the layout preference. The StoreTest fixture supplies the store
 * and fakes for terminal views, attention marks, the panel, folder dialogs and arrangement
 * storage. openShell opens a shell session, tree() and selection() render root and the selection
 * with letters in opening order ("h[...]" for side by side, "v[...]" for stacked), and
 * world.queue.runPending() runs work the store defers. The tests cover opening, selecting,
 * closing, drag-and-drop, layout and preference changes, interactive opening through the folder
 * chooser, and when the arrangement is written.
 */
#include "sessions/SessionStore.h"

#include "sessions/StoreFixture.h"
#include "sessions/TerminalTheme.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using test::StoreTest;
using testing::ElementsAre;

// Each layout gets a new store, and names are cleared so its first session is lettered A again; a
// single session is always a lone selected leaf.
TEST_F(StoreTest, FirstSessionIsShownAloneAndSelectedInEveryLayout) {
    for (SessionLayout layout : allCases<SessionLayout>()) {
        setLayout(layout);
        store = std::make_unique<SessionStore>(deps());
        names.clear();
        openShell();
        EXPECT_EQ(tree(), "A") << rawValue(layout);
        EXPECT_EQ(selection(), "A");
    }
}

// With tabs, a new session replaces the shown leaf; the earlier one stays in the list but hidden.
TEST_F(StoreTest, OpeningInTabsReplacesTheShownPane) {
    openShell();
    openShell();
    EXPECT_EQ(tree(), "B");
    EXPECT_EQ(selection(), "B");
    EXPECT_EQ(store->sessions->size(), 2u);
}

// Split layouts append each new session at the end of the split and select it: sideBySide splits
// horizontally, stacked vertically.
TEST_F(StoreTest, OpeningInSplitLayoutsAppendsOnTheLayoutsAxis) {
    setLayout(SessionLayout::sideBySide);
    openShell();
    openShell();
    openShell();
    EXPECT_EQ(tree(), "h[A, B, C]");
    EXPECT_EQ(selection(), "C");

    store = std::make_unique<SessionStore>(deps());
    names.clear();
    setLayout(SessionLayout::stacked);
    openShell();
    openShell();
    EXPECT_EQ(tree(), "v[A, B]");
}

// With A and B shown, selecting B and then hidden C puts C into B's pane.
TEST_F(StoreTest, SelectingAHiddenSessionTakesTheSelectedPaneOrStandsAlone) {
    setLayout(SessionLayout::sideBySide);
    openShell();
    openShell();
    auto c = openShell();
    store->root =
        PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(store->sessions.get()[0]->id),
                                                PaneNode::leaf(store->sessions.get()[1]->id)});
    store->selectedID = store->sessions.get()[1]->id; // B, shown
    store->selectedID = c->id;                        // C, hidden: takes B's pane
    EXPECT_EQ(tree(), "h[A, C]");

    // The selection (C) is no longer in the tree, so selecting hidden B finds no selected pane to
    // take and becomes the whole tree.
    store->root = PaneNode::leaf(store->sessions.get()[0]->id);
    store->selectedID = store->sessions.get()[1]->id; // selection C was not shown
    EXPECT_EQ(tree(), "B");
}

// Counts are taken after bootstrap(); reassigning the same id must neither write the arrangement
// nor mark attention.
TEST_F(StoreTest, AssigningTheCurrentSelectionWritesNothingAndMarksNothing) {
    openShell();
    bootstrap();
    int writes = arrangement.writes;
    int marks = world.attention.marks;
    store->selectedID = store->selectedID.get();
    EXPECT_EQ(arrangement.writes, writes);
    EXPECT_EQ(world.attention.marks, marks);
}

struct CloseCase {
    const char* name;
    SessionLayout layout;
    int close; // position of the selected session to close
    const char* treeBefore;
    const char* treeAfter;
    const char* selectedAfter;
};

class StoreCloseTest : public StoreTest, public testing::WithParamInterface<CloseCase> {};

// Three sessions A, B, C; the session at `close` is selected, then closed.
TEST_P(StoreCloseTest, SelectionMovesToTheNextShownSession) {
    // close is an int position, cast for indexing; the session there is selected first so the
    // close moves the selection.
    const CloseCase& c = GetParam();
    setLayout(c.layout);
    openShell();
    openShell();
    openShell();
    store->selectedID = store->sessions.get()[static_cast<std::size_t>(c.close)]->id;
    ASSERT_EQ(tree(), c.treeBefore);
    store->close(store->sessions.get()[static_cast<std::size_t>(c.close)]);
    EXPECT_EQ(tree(), c.treeAfter);
    EXPECT_EQ(selection(), c.selectedAfter);
}

// In splits, closing selects the session that followed the closed one, or the new last one. In
// tabs the selected session is the one shown, so its pane passes to that same successor. The
// lambda names each instance.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreCloseTest,
    testing::Values(
        CloseCase{"MiddleOfSplitSelectsFormerThird", SessionLayout::sideBySide, 1, "h[A, B, C]",
                  "h[A, C]", "C"},
        CloseCase{"LastOfSplitSelectsNewLast", SessionLayout::sideBySide, 2, "h[A, B, C]",
                  "h[A, B]", "B"},
        CloseCase{"MiddleInTabsSelectsTheFormerThird", SessionLayout::tabs, 1, "B", "C", "C"},
        CloseCase{"LastInTabsSelectsTheNewLast", SessionLayout::tabs, 2, "C", "B", "B"}),
    [](const auto& info) { return info.param.name; });

TEST_F(StoreTest, ClosingWhenTheNextSessionIsHiddenSelectsTheFirstLeaf) {
    setLayout(SessionLayout::sideBySide);
    openShell();
    openShell();
    auto c = openShell();
    // Only A and C shown, C selected: closing C, the candidate (none past the end → B) is
    // hidden, so the tree's first leaf wins.
    store->root =
        PaneNode::split(SplitAxis::horizontal,
                        {PaneNode::leaf(store->sessions.get()[0]->id), PaneNode::leaf(c->id)});
    store->close(c);
    EXPECT_EQ(tree(), "A");
    EXPECT_EQ(selection(), "A");
}

// Closing the last session empties the list, tree and selection, removes the stored arrangement
// key and terminates its view exactly once.
TEST_F(StoreTest, ClosingTheOnlySessionLeavesNothingAndRemovesTheKey) {
    auto a = openShell();
    bootstrap();
    ASSERT_TRUE(arrangement.data(SessionStore::arrangementKey));
    store->close(a);
    EXPECT_TRUE(store->sessions->empty());
    EXPECT_EQ(tree(), "none");
    EXPECT_EQ(selection(), "none");
    EXPECT_FALSE(arrangement.data(SessionStore::arrangementKey));
    EXPECT_EQ(world.views.made[0]->terminations, 1);
}

// Root shows only B and C, with C selected. Closing hidden A marks no attention; closing shown B
// marks once; C stays selected throughout.
TEST_F(StoreTest, ClosingAnUnselectedSessionKeepsSelectionAndMarksOnlyWhenShown) {
    setLayout(SessionLayout::sideBySide);
    auto a = openShell();
    auto b = openShell();
    auto c = openShell();
    store->root =
        PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(b->id), PaneNode::leaf(c->id)});
    int marks = world.attention.marks;
    store->close(a); // hidden
    EXPECT_EQ(world.attention.marks, marks);
    EXPECT_EQ(selection(), "C");
    store->close(b); // shown
    EXPECT_EQ(world.attention.marks, marks + 1);
    EXPECT_EQ(selection(), "C");
}

// A session made outside the store is still terminated, but the list is untouched.
TEST_F(StoreTest, ClosingASessionNotInTheListOnlyTerminatesIt) {
    openShell();
    auto stranger = TerminalSession::make(shellHarness(), "/tmp", world.deps());
    store->close(stranger);
    EXPECT_EQ(store->sessions->size(), 1u);
    EXPECT_EQ(world.views.made.back()->terminations, 1);
}

// Index is signed, so -1 and 2 (one past the end of two) are both out of range and leave B
// selected.
TEST_F(StoreTest, SelectIndexOutOfRangeDoesNothing) {
    openShell();
    openShell();
    for (std::int64_t index : {-1, 2}) {
        store->select(index);
        EXPECT_EQ(selection(), "B");
    }
    store->select(0);
    EXPECT_EQ(selection(), "A");
}

// Dropping onto hidden C and dragging an unknown id both change nothing. Dropping C on A's left
// edge inserts C before A and selects the dragged session.
TEST_F(StoreTest, DropOntoAPaneThatIsNotShownDoesNothingAndADropSelectsTheDragged) {
    setLayout(SessionLayout::sideBySide);
    auto a = openShell();
    auto b = openShell();
    auto c = openShell();
    store->root =
        PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(a->id), PaneNode::leaf(b->id)});
    store->selectedID = b->id;
    store->move(a->id, c->id, DropEdge::left);
    EXPECT_EQ(tree(), "h[A, B]");
    store->move(Uuid::random(), b->id, DropEdge::left);
    EXPECT_EQ(tree(), "h[A, B]");

    store->move(c->id, a->id, DropEdge::left);
    EXPECT_EQ(tree(), "h[C, A, B]");
    EXPECT_EQ(selection(), "C");
}

TEST_F(StoreTest, LayoutChangesRebuildThePresetOnlyOnRealChangesAndKeepTheSelection) {
    openShell();
    openShell();
    openShell();
    store->select(1);
    std::vector<std::string> trees;
    // Records the rendered tree on each assignment to root, so the test counts rebuilds.
    ScopedConnection watch(sigc::connection(store->root.signalAssigned().connect(
        [&](const std::optional<PaneNode>&) { trees.push_back(tree()); })));

    // Stacked rebuilds the preset once, giving v[A, B, C]; repeating stacked assigns nothing; tabs
    // then shows only the selected B and keeps it selected.
    setLayout(SessionLayout::stacked);
    EXPECT_EQ(trees, std::vector<std::string>{"v[A, B, C]"});
    setLayout(SessionLayout::stacked);
    EXPECT_EQ(trees.size(), 1u);
    setLayout(SessionLayout::tabs);
    EXPECT_EQ(trees.back(), "B");
    EXPECT_EQ(selection(), "B");
}

TEST_F(StoreTest, AnyPreferenceChangeReappliesThemeAndFontToEveryTerminal) {
    openShell();
    openShell();
    // Drains the work deferred by opening, then clears view call logs so only effects of the
    // preference change remain.
    world.queue.runPending();
    for (auto* view : world.views.made)
        view->calls.clear();
    int announced = 0;
    ScopedConnection watch(sigc::connection(store->signalChanged.connect([&] { ++announced; })));

    // panelWidth has nothing to do with theme or font, yet every view still gets palette, colors
    // and font in that order, and signalChanged fires once.
    auto values = world.preferences().values.get();
    values.panelWidth += 10;
    world.preferences().values = values;
    world.queue.runPending();
    for (auto* view : world.views.made)
        EXPECT_THAT(view->calls, ElementsAre("palette", "colors", "font"));
    EXPECT_EQ(announced, 1);
}

// Running the queue after creation announces once with no session open. An appearance signal then
// defers a reapplication that announces again and gives the view the dark theme's colors.
TEST_F(StoreTest, AppearanceChangesReapplyTheThemeAndTheFirstComesSoonAfterCreation) {
    int announced = 0;
    ScopedConnection watch(sigc::connection(store->signalChanged.connect([&] { ++announced; })));
    world.queue.runPending();
    EXPECT_EQ(announced, 1) << "once after creation, with no session";
    openShell();
    world.views.made[0]->calls.clear();
    world.appearance.dark = true;
    world.appearance.changed.emit();
    world.queue.runPending();
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(world.views.made[0]->palette, TerminalTheme::dark().terminalColors());
}

// With the folder question off, opening is immediate and the panel shows at once, but focus is
// requested only after the queue runs. A second open while the panel is visible does not show it
// again but still requests focus.
TEST_F(StoreTest, InteractiveOpenWithoutFolderQuestionShowsThePanelAndFocusesLater) {
    auto values = world.preferences().values.get();
    values.askFolderForNewSession = false;
    world.preferences().values = values;
    store->openInteractively(shellHarness());
    EXPECT_EQ(store->sessions->size(), 1u);
    EXPECT_EQ(panel.shows, 1);
    EXPECT_EQ(panel.focusRequests, 0);
    world.queue.runPending();
    EXPECT_EQ(panel.focusRequests, 1);

    store->openInteractively(shellHarness()); // already visible
    world.queue.runPending();
    EXPECT_EQ(panel.shows, 1);
    EXPECT_EQ(panel.focusRequests, 2);
}

// A nullopt answer cancels: no session, no panel, and lastSessionFolder unchanged.
TEST_F(StoreTest, CancelledFolderQuestionOpensNothing) {
    auto before = world.preferences().values->lastSessionFolder;
    store->openInteractively(shellHarness());
    ASSERT_EQ(dialogs.folders.size(), 1u);
    dialogs.answerFolder(std::nullopt);
    world.queue.runPending();
    EXPECT_TRUE(store->sessions->empty());
    EXPECT_EQ(panel.shows, 0);
    EXPECT_EQ(world.preferences().values->lastSessionFolder, before);
}

// The chooser starts at Preferences::chooserStartFolder. The answer is remembered and the session
// opened before any queue run.
TEST_F(StoreTest, ChosenFolderIsRememberedAndUsed) {
    auto folder = (world.home / "project").string();
    std::filesystem::create_directory(folder);
    store->openInteractively(shellHarness());
    ASSERT_EQ(dialogs.folders.size(), 1u);
    EXPECT_EQ(dialogs.folders[0].startFolder, world.preferences().chooserStartFolder());
    dialogs.answerFolder(folder);
    EXPECT_EQ(world.preferences().values->lastSessionFolder, folder);
    ASSERT_EQ(store->sessions->size(), 1u);
    EXPECT_EQ(store->sessions.get()[0]->directory, folder);
    EXPECT_EQ(panel.shows, 1);
}

// File names need not be UTF-8: such a folder is the session's, while the stored settings keep
// every other change without it.
TEST_F(StoreTest, AChosenFolderWhoseNameIsNotUtf8CostsTheStoredSettingsNothing) {
    // Name bytes that are never valid UTF-8, legal in a file name.
    auto folder = world.home / "parent" / "bad\xff\xfename";
    std::filesystem::create_directories(folder);
    store->openInteractively(shellHarness());
    ASSERT_EQ(dialogs.folders.size(), 1u);
    dialogs.answerFolder(folder.string());
    ASSERT_EQ(store->sessions->size(), 1u);
    EXPECT_EQ(store->sessions.get()[0]->directory, folder.string());
    // The title is the harness name, a middle dot, and the folder name with each invalid byte
    // shown as U+FFFD.
    EXPECT_EQ(store->sessions.get()[0]->title.get(), "Shell \u00B7 bad\uFFFD\uFFFDname");
    EXPECT_EQ(world.preferences().chooserStartFolder(), folder.string()) << "for this run";

    // Two unrelated changes after the folder answer; both must reach the stored settings.
    for (auto change : {+[](Preferences::Values& v) { v.notifyEnabled = false; },
                        +[](Preferences::Values& v) { v.harnesses[1].enabled = false; }}) {
        auto values = world.preferences().values.get();
        change(values);
        world.preferences().values = values;
    }
    // A second Preferences over the same defaults reads back what was stored: both changes, but an
    // empty lastSessionFolder. The log explains the omission once, showing the name with
    // replacement characters.
    Preferences restarted(
        {world.defaults, world.appearance, world.loginItem, world.log, world.paths});
    EXPECT_FALSE(restarted.values->notifyEnabled);
    EXPECT_FALSE(restarted.values->harnesses[1].enabled);
    EXPECT_EQ(restarted.values->lastSessionFolder, "");
    EXPECT_EQ(world.log.lines,
              std::vector<std::string>{"Driftdeck: could not keep the last session folder " +
                                       (world.home / "parent").string() +
                                       "/bad\uFFFD\uFFFDname in the settings: its name is "
                                       "not UTF-8"});
}

// The chooser may answer with a name that is no folder (removed meanwhile, or a file): the
// session starts in the default folder, nothing of the answer is kept, and the log says so.
TEST_F(StoreTest, ChosenFolderThatIsNoFolderIsNeitherUsedNorKept) {
    std::ofstream(world.home / "notes.txt") << "text";
    const std::pair<std::string, const char*> answers[] = {
        {(world.home / "gone").string(), "missing"},
        {(world.home / "notes.txt").string(), "a file"},
    };
    for (const auto& [answer, what] : answers) {
        SCOPED_TRACE(what);
        auto before = world.preferences().values->lastSessionFolder;
        auto opened = store->sessions->size();
        world.log.lines.clear();
        store->openInteractively(shellHarness());
        ASSERT_FALSE(dialogs.folders.empty());
        dialogs.answerFolder(answer);
        ASSERT_EQ(store->sessions->size(), opened + 1);
        EXPECT_EQ(store->sessions->back()->directory,
                  world.preferences().resolvedWorkingDirectory());
        EXPECT_EQ(world.preferences().values->lastSessionFolder, before);
        EXPECT_THAT(world.log.lines,
                    testing::ElementsAre("Driftdeck: chosen folder " + answer +
                                         " is missing or not a folder; starting in " +
                                         world.preferences().resolvedWorkingDirectory()));
        // The missing folder is not created by the fallback.
        EXPECT_FALSE(std::filesystem::exists(world.home / "gone"));
    }
}

// The store is destroyed before the dialog answers, so the late answer and any queued work must
// show nothing.
TEST_F(StoreTest, FolderAnswerAfterTheStoreIsGoneDoesNothing) {
    store->openInteractively(shellHarness());
    store.reset();
    dialogs.answerFolder((world.home / "x").string());
    world.queue.runPending();
    EXPECT_EQ(panel.shows, 0);
}

TEST_F(StoreTest, BusySessionsKeepTabOrderAndLeaveOutEndedOnes) {
    Harness agent{"agent", "Agent", "agent", "terminal", true, false};
    auto a = store->open(agent, "/tmp");
    auto b = openShell();
    auto c = store->open(agent, "/tmp");
    auto d = store->open(agent, "/tmp");
    // c ends; running the queue lets the store see the exit before busySessions is read.
    c->childExited(0);
    world.queue.runPending();
    // Only a and d count, in tab order: the exited c and the shell session b are left out.
    auto busy = store->busySessions();
    ASSERT_EQ(busy.size(), 2u);
    EXPECT_EQ(busy[0], a);
    EXPECT_EQ(busy[1], d);
    static_cast<void>(b);
}

// selected() is null both with no sessions and when selectedID names no session.
TEST_F(StoreTest, SelectedIsTheSessionNamedBySelection) {
    EXPECT_EQ(store->selected(), nullptr);
    auto a = openShell();
    EXPECT_EQ(store->selected(), a);
    store->selectedID = Uuid::random();
    EXPECT_EQ(store->selected(), nullptr);
}

TEST_F(StoreTest, DividerDragsWriteOnlyWhenTheTreeChanges) {
    setLayout(SessionLayout::sideBySide);
    openShell();
    openShell();
    bootstrap();
    int writes = arrangement.writes;
    // Equal shares leave the two-pane tree unchanged, so nothing is written; 0.3/0.7 changes it
    // and writes once.
    store->setWeights({0.5, 0.5}, {});
    EXPECT_EQ(arrangement.writes, writes) << "equal shares: no change";
    store->setWeights({0.3, 0.7}, {});
    EXPECT_EQ(arrangement.writes, writes + 1);
}

} // namespace
} // namespace driftdeck
