// The pane tree on real shells in a real window: layout changes move the one terminal widget
// without re-making it, a divider dragged with the real pointer writes new weights, and
// "Restart" after the program ended runs it again in the same folder.
#include "shell/views/PaneTreeView.h"

#include "fakes/FakeDialogs.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSessions.h"
#include "gui/EventSigns.h"
#include "gui/MainLoop.h"
#include "gui/RealShells.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "sessions/SessionStore.h"
#include "shell/PaneDrag.h"
#include "shell/views/SessionPane.h"
#include "shell/views/TerminalHost.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <set>
#include <vte/vte.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::cwdOf;
using test::inputHandled;
using test::runMainLoopUntil;
using test::runProgram;

// Every view this fixture's factory makes is a VteTerminalView, so the reference cast holds here;
// the GTK widget it returns is what the tests compare by pointer to prove a terminal was moved
// rather than re-made.
GtkWidget* vteOf(const std::shared_ptr<TerminalSession>& session) {
    return dynamic_cast<VteTerminalView&>(session->terminal.view()).gobj();
}

// vte_terminal_get_text hands back a newly allocated string, which the unique_ptr frees with
// g_free; a null result reads as an empty string, so a search in it simply fails and the wait goes
// on.
std::string textOf(const std::shared_ptr<TerminalSession>& session) {
    std::unique_ptr<char, decltype(&g_free)> text(
        vte_terminal_get_text(VTE_TERMINAL(vteOf(session)), nullptr, nullptr, nullptr), g_free);
    return text ? text.get() : "";
}

// The bytes go to the shell as if typed, so a command only runs when the text ends in a newline.
void type(const std::shared_ptr<TerminalSession>& session, const std::string& line) {
    vte_terminal_feed_child(VTE_TERMINAL(vteOf(session)), line.c_str(),
                            static_cast<gssize>(line.size()));
}

// Members initialise in declaration order, and that order is needed: the store takes the views,
// queue, clock, world and fakes declared above it, the drag takes the store, and the tree takes
// both.
class PaneTreeViewTest : public testing::Test {
protected:
    // The layout is written before the store bootstraps, so the first pane is built as a tab;
    // tests that need a known set of sessions close whatever the bootstrap opened.
    PaneTreeViewTest() {
        setLayout(SessionLayout::tabs);
        store.bootstrapIfNeeded();
        window.set_default_size(800, 600);
        window.move(0, 0);
        window.add(tree.widget());
        window.show_all();
    }
    // Every session's shell is terminated before the tree leaves the window, so no child process
    // outlives the test.
    ~PaneTreeViewTest() override {
        for (const auto& s : store.sessions.get())
            s->terminate();
        window.remove();
    }

    // The preferences are read as a copy, changed, and written back as one whole value rather than
    // edited in place.
    void setLayout(SessionLayout layout) {
        auto values = world.preferences().values.get();
        values.layout = layout;
        world.preferences().values = values;
    }
    // The folder is created under the test home first, so the shell has a real directory to start
    // in.
    std::shared_ptr<TerminalSession> openIn(const std::string& name) {
        auto folder = world.home / name;
        std::filesystem::create_directories(folder);
        return store.open(Harness::defaults().back(), folder.string());
    }
    // A spawned process is not enough: its working directory must already be the session's folder,
    // which shows the shell has started where it was asked to.
    bool running(const std::shared_ptr<TerminalSession>& s) {
        return s->terminal->hasProcess() && cwdOf(s->terminal->processId()) == s->directory;
    }
    // Both conditions are needed: the terminal could sit in the window's widget tree without being
    // mapped, as an unselected tab's would.
    bool shows(const std::shared_ptr<TerminalSession>& s) {
        return gtk_widget_is_ancestor(vteOf(s), GTK_WIDGET(window.gobj())) &&
               gtk_widget_get_mapped(vteOf(s));
    }
    // Only the tree widget's direct children are searched; null means the pane is gone, which the
    // close tests wait for.
    SessionPane* paneOf(const std::shared_ptr<TerminalSession>& s) {
        auto* canvas = dynamic_cast<Gtk::Container*>(&tree.widget());
        for (auto* child : canvas->get_children())
            if (auto* pane = dynamic_cast<SessionPane*>(child); pane && pane->session() == s)
                return pane;
        return nullptr;
    }
    // A root that is a leaf, or none at all, gives an empty list; two equally weighted children
    // give {0.5, 0.5}, as the divider test asserts first.
    std::vector<double> rootShares() {
        const auto* split = store.root.get() ? store.root.get()->asSplit() : nullptr;
        return split ? PaneNode::shares(split->weights, std::ssize(split->children))
                     : std::vector<double>{};
    }

    test::PreferencesWorld world;
    test::ShellEnvironment shellEnvironment{world.home.path()};
    test::MemoryUserDefaults defaults;
    GlibMainQueue queue;
    MonotonicClock clock;
    VteTerminalViewFactory views;
    test::RecordingAttention attention;
    test::FakeDialogs dialogs;
    test::FakePanel panel;
    SessionStore store{
        SessionStore::Dependencies{{views, queue, clock, world.appearance, world.paths, attention},
                                   defaults,
                                   dialogs,
                                   panel,
                                   world.log}};
    PaneDrag drag{{store, panel, queue}};
    Gtk::Window window;
    PaneTreeView tree{store, drag, dialogs, queue};
};

TEST_F(PaneTreeViewTest, LayoutChangesKeepTheSameTerminalWithItsScrollBack) {
    while (!store.sessions->empty())
        store.close(store.sessions.get()[0]);
    auto first = openIn("first");
    auto second = openIn("second");
    store.selectedID = first->id;
    ASSERT_TRUE(runMainLoopUntil([&] { return running(first) && running(second); }, 20s));
    GtkWidget* widget = vteOf(first);
    // The arithmetic keeps the echoed command line from containing "scroll-back-42"; only the
    // shell's output does, so finding it proves the command ran.
    type(first, "echo scroll-back-$((6*7))\n");
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return textOf(first).find("scroll-back-42") != std::string::npos; }, 20s))
        << textOf(first);
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(first) && !shows(second); }));

    // The cycle ends on tabs again, and the scroll-back check after each step shows the text
    // survived every move.
    for (auto layout : {SessionLayout::sideBySide, SessionLayout::stacked, SessionLayout::tabs}) {
        setLayout(layout);
        bool both = layout != SessionLayout::tabs;
        EXPECT_TRUE(runMainLoopUntil([&] { return shows(first) && shows(second) == both; }))
            << static_cast<int>(layout);
        // An unchanged pointer means the same VTE widget was re-parented, not replaced.
        EXPECT_EQ(vteOf(first), widget);
        EXPECT_NE(textOf(first).find("scroll-back-42"), std::string::npos) << textOf(first);
        auto* pane = paneOf(first);
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->header().get_visible(), both);
    }
}

TEST_F(PaneTreeViewTest, DividerDragWritesWeightsAndTheArrangement) {
    setLayout(SessionLayout::sideBySide);
    openIn("other");
    ASSERT_TRUE(runMainLoopUntil([&] { return drag.frames.size() == 2; }));
    ASSERT_TRUE(runMainLoopUntil([&] {
        return std::all_of(store.sessions->begin(), store.sessions->end(),
                           [&](const auto& s) { return shows(s); });
    }));
    // This snapshot is compared at the end to show the drag wrote a new arrangement.
    auto written = defaults.data(SessionStore::arrangementKey);
    ASSERT_EQ(rootShares(), (std::vector<double>{0.5, 0.5}));
    const auto leaves = store.root.get()->leaves();
    Rect left = drag.frames.at(leaves[0]);
    Rect right = drag.frames.at(leaves[1]);
    EXPECT_DOUBLE_EQ(right.x - (left.x + left.width), SplitLayout::gap);

    int originX = 0, originY = 0;
    window.get_window()->get_origin(originX, originY);
    // Pane frames are window-relative, while xdotool takes screen coordinates, so the window's
    // origin is added; x lands in the middle of the gap between the two panes.
    int x = originX + static_cast<int>(left.x + left.width + SplitLayout::gap / 2);
    int y = originY + static_cast<int>(left.y + left.height / 2);
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}));
    // Each pointer step waits until GTK has handled it, so the press and moves are not merged or
    // lost.
    ASSERT_TRUE(inputHandled()); // the pointer's entry
    ASSERT_TRUE(runProgram({"xdotool", "mousedown", "1"}));
    for (int step = 20; step <= 80; step += 20) {
        ASSERT_TRUE(
            runProgram({"xdotool", "mousemove", std::to_string(x + step), std::to_string(y)}));
        ASSERT_TRUE(inputHandled());
    }
    ASSERT_TRUE(runProgram({"xdotool", "mouseup", "1"}));

    // For example, if room came to 800, the 80 points dragged would make the left share 0.5 +
    // 80/800 = 0.6.
    double room = SplitLayout::room(left.width + right.width + SplitLayout::gap, 2);
    EXPECT_TRUE(runMainLoopUntil([&] {
        auto shares = rootShares();
        return shares.size() == 2 && std::abs(shares[0] - (0.5 + 80 / room)) < 1e-6;
    })) << rootShares()[0];
    // More than 70 of the 80 points is required, leaving slack for rounding in the layout.
    EXPECT_TRUE(runMainLoopUntil([&] { return drag.frames.at(leaves[0]).width > left.width + 70; }))
        << "the panes follow the new shares";
    auto arrangement = defaults.data(SessionStore::arrangementKey);
    ASSERT_TRUE(arrangement);
    EXPECT_NE(arrangement, written);
    auto saved = SessionStore::SavedArrangement::decode(*arrangement);
    ASSERT_TRUE(saved && saved->shape.weights);
    // The weights decoded from the saved arrangement must give the same share as the live tree.
    auto savedShares = PaneNode::shares(*saved->shape.weights, 2);
    EXPECT_NEAR(savedShares[0], rootShares()[0], 1e-6);
}

// The texts of every label inside `widget`.
std::set<std::string> labelsIn(Gtk::Widget& widget) {
    // A widget can be both a label and a container only in principle; each child's set is merged
    // in, so duplicate texts collapse.
    std::set<std::string> texts;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget))
        texts.insert(label->get_text());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children())
            texts.merge(labelsIn(*child));
    return texts;
}

// A folder's name need not be UTF-8; the pane's header still names it.
TEST_F(PaneTreeViewTest, AFolderNameThatIsNotUtf8IsShownInItsPane) {
    setLayout(SessionLayout::sideBySide);
    // The bytes 0xFF and 0xFE are not valid UTF-8; the expected title replaces each with U+FFFD.
    auto session = openIn("bad\xff\xfename");
    ASSERT_TRUE(runMainLoopUntil([&] { return paneOf(session) != nullptr; }));
    EXPECT_TRUE(runMainLoopUntil([&] {
        return labelsIn(*paneOf(session)).contains("Shell \u00B7 bad\uFFFD\uFFFDname");
    })) << "the header's label refused the title";
}

TEST_F(PaneTreeViewTest, RestartAfterExitRunsTheShellAgainInTheSameFolder) {
    while (!store.sessions->empty())
        store.close(store.sessions.get()[0]);
    auto session = openIn("project");
    ASSERT_TRUE(runMainLoopUntil([&] { return running(session) && shows(session); }, 20s));
    // The old process id tells a restarted shell from the one that exited.
    pid_t before = session->terminal->processId();
    type(session, "exit 3\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return session->exitCode.get() == 3; }, 20s));
    auto* pane = paneOf(session);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(runMainLoopUntil([&] { return pane->restartButton().get_is_drawable(); }));
    // Attention is raised by hand so the click can be shown to clear it.
    session->needsAttention = true;

    // The click resets the exit code and the attention flag at once, before the main loop runs
    // again, as the next two checks require.
    pane->restartButton().clicked();
    EXPECT_FALSE(session->exitCode.get());
    EXPECT_FALSE(session->needsAttention.get());
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return running(session) && session->terminal->processId() != before; }, 20s));
    EXPECT_EQ(cwdOf(session->terminal->processId()), session->directory);
    EXPECT_EQ(vteOf(session), dynamic_cast<VteTerminalView&>(session->terminal.view()).gobj());
    EXPECT_TRUE(runMainLoopUntil([&] { return !pane->restartButton().get_is_drawable(); }));
}

TEST_F(PaneTreeViewTest, HeaderDraggedOntoAnotherPanesRightQuarterPutsItBeside) {
    setLayout(SessionLayout::stacked);
    auto lower = openIn("lower");
    ASSERT_TRUE(runMainLoopUntil([&] { return drag.frames.size() == 2; }));
    // The store's first session is the one opened in the fixture's bootstrap, stacked above the
    // pane opened here.
    auto upper = store.sessions.get()[0];
    ASSERT_EQ(store.root.get()->leaves(), (std::vector<Uuid>{upper->id, lower->id}));
    // Frames are read only after a painted frame, so they match where the panes are drawn.
    ASSERT_TRUE(test::framePainted(window)); // the panes settle where they are drawn
    Rect from = drag.frames.at(lower->id);
    Rect onto = drag.frames.at(upper->id);

    int originX = 0, originY = 0;
    window.get_window()->get_origin(originX, originY);
    auto at = [&](double x, double y) {
        return std::vector<std::string>{"xdotool", "mousemove",
                                        std::to_string(originX + static_cast<int>(x)),
                                        std::to_string(originY + static_cast<int>(y))};
    };
    // The header's title, well away from its close button.
    ASSERT_TRUE(runProgram(at(from.x + 60, from.y + 12)));
    ASSERT_TRUE(inputHandled());
    ASSERT_TRUE(runProgram({"xdotool", "mousedown", "1"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return store.selectedID.get() == lower->id; }))
        << "a press on the header selects";
    // A 4-point move stays below the drag threshold, so dragging has not begun yet.
    ASSERT_TRUE(runProgram(at(from.x + 64, from.y + 12)));
    ASSERT_TRUE(inputHandled());
    EXPECT_FALSE(drag.draggedID.get()) << "4 points are no drag yet";
    Point start{from.x + 64, from.y + 12};
    // 90% of the width lies inside the target pane's right quarter.
    Point target{onto.x + onto.width * 0.9, onto.y + onto.height / 2};
    // Ten interpolated moves, each handled before the next, give the drag real motion events along
    // the way.
    for (int step = 1; step <= 10; ++step) {
        double t = step / 10.0;
        ASSERT_TRUE(
            runProgram(at(start.x + (target.x - start.x) * t, start.y + (target.y - start.y) * t)));
        ASSERT_TRUE(inputHandled());
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return drag.draggedID.get() == lower->id; }));
    ASSERT_TRUE(runProgram({"xdotool", "mouseup", "1"}));

    EXPECT_TRUE(runMainLoopUntil([&] {
        const auto* split = store.root.get() ? store.root.get()->asSplit() : nullptr;
        return split && split->axis == SplitAxis::horizontal && !drag.draggedID.get();
    }));
    // Dropping on the right keeps the upper pane first and puts the dragged one after it.
    EXPECT_EQ(store.root.get()->leaves(), (std::vector<Uuid>{upper->id, lower->id}));
    EXPECT_TRUE(runMainLoopUntil([&] {
        return drag.frames.at(lower->id).x > drag.frames.at(upper->id).x;
    })) << "the moved pane is laid out beside";
    EXPECT_TRUE(shows(lower));
}

TEST_F(PaneTreeViewTest, CloseButtonAsksOnlyWhileAProgramRuns) {
    setLayout(SessionLayout::sideBySide);
    while (!store.sessions->empty())
        store.close(store.sessions.get()[0]);
    auto idle = openIn("idle");
    auto busy = openIn("busy");
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return running(idle) && running(busy) && paneOf(idle) && paneOf(busy); }, 20s));
    type(busy, "sleep 60\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return busy->isBusy(); }, 20s));
    // A false answer stands for Cancel in the fake dialogs.
    dialogs.answer = false;
    paneOf(busy)->closeButton().clicked();
    // The alert is raised and answered synchronously within the click, so the count is checked
    // with no loop run.
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(store.sessions->size(), 2u) << "Cancel keeps the session";

    dialogs.answer = true;
    paneOf(busy)->closeButton().clicked();
    EXPECT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(store.sessions->size(), 1u);
    EXPECT_TRUE(runMainLoopUntil([&] { return !paneOf(busy) && drag.frames.size() == 1; }));

    // A shell with no program running closes without asking, so the alert count stays at two.
    paneOf(idle)->closeButton().clicked();
    EXPECT_EQ(dialogs.alerts.size(), 2u) << "an idle shell closes at once";
    EXPECT_TRUE(store.sessions->empty());
    EXPECT_TRUE(runMainLoopUntil([&] { return drag.frames.empty(); }));
}

TEST_F(PaneTreeViewTest, HostsPassTheOneTerminalOnAndGiveItBackToItsParking) {
    while (!store.sessions->empty())
        store.close(store.sessions.get()[0]);
    auto session = openIn("hosted");
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(session); }));
    GtkWidget* terminal = vteOf(session);
    GtkWidget* paneHost = gtk_widget_get_parent(terminal);
    // The test's shared_ptr keeps the session alive after the store drops its pane.
    store.close(session); // the pane goes; the session lives on in this test
    ASSERT_TRUE(runMainLoopUntil([&] { return !paneOf(session); }));
    // A terminal no host is showing goes back to a parking window, not to nothing.
    GtkWidget* parking = gtk_widget_get_parent(terminal);
    ASSERT_TRUE(parking && GTK_IS_WINDOW(parking)) << "back in its parking window";
    EXPECT_NE(parking, paneHost);

    Gtk::Box box;
    TerminalHost first, second;
    box.add(first);
    box.add(second);
    first.show(session);
    EXPECT_EQ(gtk_widget_get_parent(terminal), GTK_WIDGET(first.gobj()));
    // Showing the same session in a second host moves the single terminal there.
    second.show(session);
    EXPECT_EQ(gtk_widget_get_parent(terminal), GTK_WIDGET(second.gobj()));
    EXPECT_FALSE(first.get_child()) << "the old host is left empty";
    // Release from a host that no longer holds the terminal must leave it where it is.
    first.release(); // not its terminal any more: nothing moves
    EXPECT_EQ(gtk_widget_get_parent(terminal), GTK_WIDGET(second.gobj()));
    // Showing a session already in this host is a no-op for the parent.
    second.show(session);
    EXPECT_EQ(gtk_widget_get_parent(terminal), GTK_WIDGET(second.gobj()));
    second.release();
    EXPECT_EQ(gtk_widget_get_parent(terminal), parking);
    EXPECT_EQ(vteOf(session), terminal);
    // Closed, the session is no longer among store.sessions, so the fixture's destructor would not
    // terminate its shell.
    session->terminate();
}

} // namespace
} // namespace driftdeck
