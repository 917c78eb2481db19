// The panel's root view in the real panel window on a real X server, with real shells: the
// empty state, one chip per session, real clicks on chips and header buttons, the new-session
// menu, and a chip dragged onto another pane.
#include "shell/views/PanelRootView.h"

#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "fakes/SharedObjects.h"
#include "gui/EventSigns.h"
#include "gui/MainLoop.h"
#include "gui/RealPanel.h"
#include "gui/RealShells.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/GtkPanelWindow.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "platform/linux/X11EventMonitors.h"
#include "platform/linux/X11Workspace.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"
#include "shell/PanelController.h"
#include "shell/views/TabChip.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>
#include <string_view>
#include <sys/wait.h>
#include <vte/vte.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::inputHandled;
using test::runMainLoopUntil;
using test::runProgram;

constexpr int panelWidth = test::RealPanel::panelWidth;

// Where on the screen a point of the widget is, as fractions of its size.
std::pair<int, int> onScreen(Gtk::Widget& widget, double fx, double fy) {
    // Answers root-window coordinates by adding the toplevel's GDK window origin to the point
    // translated into the toplevel. For example, a 80 px wide widget at fx 0.5 gives 40, and if
    // the widget starts 100 px into a window whose origin is (0, 30), x comes out as 140.
    // Fractions are truncated toward zero.
    Gtk::Widget* top = widget.get_toplevel();
    int ox = 0;
    int oy = 0;
    top->get_window()->get_origin(ox, oy);
    int x = 0;
    int y = 0;
    widget.translate_coordinates(*top, static_cast<int>(fx * widget.get_allocated_width()),
                                 static_cast<int>(fy * widget.get_allocated_height()), x, y);
    return {ox + x, oy + y};
}

// Moves the real pointer and presses button 1 through xdotool, so the click reaches the panel
// through the X server as a user's would. Answers what runProgram answers for that run.
bool clickAt(std::pair<int, int> point) {
    return runProgram({"xdotool", "mousemove", std::to_string(point.first),
                       std::to_string(point.second), "click", "1"});
}

// The timers GTK arms at each draw of a widget that keeps a pixel cache (a viewport, a text
// view), to free the cache 20 s later: each one wakes a panel that is shown and idle.
int pixelCacheTimers() {
    // Source ids count up, so every pending source has an id below a new one.
    guint newest = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    // Counts the pending sources whose name GTK gives to the pixel cache timer. Looking up each id
    // is the only way here to reach them, since they are not held anywhere the test can see.
    int count = 0;
    // GLib source ids start at 1, so this range covers every source still pending in the default
    // context.
    for (guint id = 1; id < newest; ++id) {
        // Ids of sources already removed come back null and are skipped.
        GSource* source = g_main_context_find_source_by_id(nullptr, id);
        const char* name = source ? g_source_get_name(source) : nullptr;
        if (name && std::string_view(name) == "[gtk+] blow_cache_cb")
            ++count;
    }
    // Drops the probe source, so the probe itself never runs and leaves nothing behind.
    g_source_remove(newest);
    return count;
}

// Gives a menu item the text the menu test expects. A check item gives its label, and a separator
// gives "---". Any other item gives the concatenation of every label inside it, in depth-first
// order.
std::string menuItemText(Gtk::Widget& item) {
    if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(&item))
        return check->get_label();
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(&item))
        return "---";
    // A harness item: a symbol and a label in a row.
    std::string text;
    // Written as a std::function so that the lambda can call itself on each child.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&w))
            text += label->get_text();
        if (auto* container = dynamic_cast<Gtk::Container*>(&w))
            for (Gtk::Widget* child : container->get_children())
                walk(*child);
    };
    walk(item);
    return text;
}

// Puts the real panel on X with a content maker that calls makeRoot. Each panel window the
// controller builds therefore gets a new PanelRootView, and `root` always points at the newest
// one.
class PanelRootOnX : public testing::Test, protected test::RealPanel {
protected:
    // The preferences are held as one value, so a field is changed on a copy and the copy is
    // assigned back. Asking for a folder is turned off, so that choosing a harness opens a session
    // without a dialog.
    PanelRootOnX() : RealPanel([this] { return makeRoot(); }) {
        auto values = world.preferences().values.get();
        values.askFolderForNewSession = false;
        world.preferences().values = values;
        // As the real appearance reports it on an X server without a compositor.
        world.appearance.reduceTransparency = true;
    }

    // Ownership of the view passes to the window that asked for it; the fixture only keeps a raw
    // pointer to it. The count lets a test tell that a second window, and so a second view, was
    // made.
    std::unique_ptr<Gtk::Widget> makeRoot() {
        auto view = std::make_unique<PanelRootView>(PanelRootView::Dependencies{
            *store, world.preferences(), *controller, world.appearance, dialogs, queue});
        root = view.get();
        ++rootsMade;
        return view;
    }

    // Shown at the left edge, laid out and drawn.
    bool shown() {
        // Waits up to 10 s until the current root is mapped, its window's origin has x 0, and it
        // is allocated the width from the preferences. That is the preference value, not
        // RealPanel's constant, so a test that sets 1100 is checked against 1100. A frame must
        // also have been painted.
        return runMainLoopUntil(
                   [&] {
                       if (!root || !root->get_mapped())
                           return false;
                       int x = 0;
                       int y = 0;
                       // get_origin answers root-window coordinates, so x 0 means the panel
                       // touches the screen's left edge.
                       root->get_toplevel()->get_window()->get_origin(x, y);
                       return x == 0 &&
                              root->get_allocated_width() == world.preferences().values->panelWidth;
                   },
                   10s) &&
               test::framePainted(*root);
    }
    // Shown, without the session the first showing starts.
    bool shownEmpty() {
        // The first showing starts a session, so any sessions are closed only after the panel is
        // up.
        controller->show();
        if (!shown())
            return false;
        // Each close removes the first session, so the list is read again on every pass until it
        // is empty.
        while (!store->sessions->empty())
            store->close(store->sessions.get()[0]);
        return true;
    }
    std::shared_ptr<TerminalSession> openShell() {
        // Opens the last of the default harnesses in the test home folder and answers the new
        // session.
        return store->open(Harness::defaults().back(), world.home.path().string());
    }
    GtkWidget* terminalOf(const std::shared_ptr<TerminalSession>& session) const {
        return dynamic_cast<VteTerminalView&>(session->terminal.view()).gobj();
    }
    // Answers true for an empty store.
    bool allRunning() const {
        for (const auto& s : store->sessions.get())
            if (!s->terminal->hasProcess())
                return false;
        return true;
    }
    // Shown with nine shells: more chips than the strip holds at once.
    bool shownWithMoreChipsThanFit() {
        // Nine chips are opened. The strip's upper bound exceeding its page size proves the chips
        // are wider than the visible part of the strip, so it must scroll.
        if (!shownEmpty())
            return false;
        for (int i = 0; i < 9; ++i)
            openShell();
        auto strip = root->tabStrip().get_hadjustment();
        return chipsLaidOut() && strip->get_upper() > strip->get_page_size();
    }
    // Every chip laid out in the strip.
    bool chipsLaidOut() {
        // Waits until there is one chip per session and each chip is mapped and wider than 20 px.
        // The 20 px floor rules out chips not yet given a real allocation.
        return runMainLoopUntil([&] {
            auto chips = root->chips();
            return chips.size() == store->sessions->size() &&
                   std::all_of(chips.begin(), chips.end(), [](TabChip* chip) {
                       return chip->get_mapped() && chip->get_allocated_width() > 20;
                   });
        });
    }

    // Not owned: it is replaced each time the factory builds a view for a new window.
    PanelRootView* root = nullptr; // the current window's, made by the factory
    int rootsMade = 0;
};

TEST_F(PanelRootOnX, WithoutSessionsTheAreaShowsTheEmptyState) {
    ASSERT_TRUE(shownEmpty());
    ASSERT_TRUE(store->sessions->empty());
    // The session area is a stack whose child named "empty" holds the empty state.
    EXPECT_EQ(root->sessionArea().get_visible_child_name(), "empty");
    Gtk::Widget* empty = root->sessionArea().get_visible_child();
    ASSERT_TRUE(empty);
    std::vector<std::string> texts;
    // Every child of the empty state must be a mapped label. Exactly two texts are expected, in
    // this order.
    for (Gtk::Widget* child : dynamic_cast<Gtk::Container&>(*empty).get_children()) {
        auto* label = dynamic_cast<Gtk::Label*>(child);
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->get_mapped());
        texts.push_back(label->get_text());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"No sessions", "Use + to start one"}));
    EXPECT_TRUE(root->chips().empty());

    openShell();
    // The first session switches the stack over to the pane tree.
    EXPECT_EQ(root->sessionArea().get_visible_child_name(), "paneTree");
}

TEST_F(PanelRootOnX, OneChipPerSessionAndTheSelectedOneStandsOut) {
    ASSERT_TRUE(shownEmpty());
    openShell();
    openShell();
    auto third = openShell();
    ASSERT_TRUE(chipsLaidOut());
    auto chips = root->chips();
    ASSERT_EQ(chips.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(chips[i]->session(), store->sessions.get()[i]) << "in store order";
    EXPECT_EQ(store->selected(), third);
    // The newest session is selected, and in tabs it is the only one on screen.
    EXPECT_EQ(chips[2]->style(), ChipStyle::of({true, true}));
    // Tabs: the others are off screen.
    EXPECT_EQ(chips[0]->style(), ChipStyle::of({false, false}));
    EXPECT_EQ(chips[1]->style(), ChipStyle::of({false, false}));

    // A long title is cut to the chip's width.
    third->title = std::string(200, 'w');
    // Waits until the label carries the whole 200-character title and has grown past 100 px. This
    // ensures the cut below is measured on a real layout.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return chips[2]->titleLabel().get_text() == third->title.get() &&
               chips[2]->titleLabel().get_allocated_width() > 100;
    }));
    ASSERT_TRUE(test::framePainted(*chips[2]));
    EXPECT_LE(chips[2]->titleLabel().get_allocated_width(), ChipStyle::maxTitleWidth);

    store->close(store->sessions.get()[1]);
    EXPECT_EQ(root->chips().size(), 2u);
    // Closing the middle session keeps the first chip as the same widget rather than rebuilding
    // it.
    EXPECT_EQ(root->chips()[0], chips[0]) << "a chip lives as long as its session";
}

TEST_F(PanelRootOnX, MoreChipsThanFitScrollWhileTheButtonsStay) {
    ASSERT_TRUE(shownWithMoreChipsThanFit());
    auto strip = root->tabStrip().get_hadjustment();
    // The pin button's right edge, at its vertical middle. The panel sits at x 0, so the edge must
    // lie within the panel width.
    auto [pinX, pinY] = onScreen(root->pinButton(), 1, 0.5);
    EXPECT_LE(pinX, panelWidth) << "the buttons keep their place at the right";
    EXPECT_TRUE(runMainLoopUntil([&] {
        // One pixel of slack allows for rounding in the adjustment's values.
        return strip->get_value() + strip->get_page_size() >= strip->get_upper() - 1;
    })) << "the newest, selected chip is scrolled into view";

    double shown = strip->get_value();
    // X button 4 is the wheel turned up. Two turns at the strip's middle, at the buttons' height,
    // must scroll the strip back toward its start.
    ASSERT_TRUE(runProgram({"xdotool", "mousemove",
                            std::to_string(onScreen(root->tabStrip(), 0.5, 0.5).first),
                            std::to_string(pinY), "click", "4", "click", "4"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return strip->get_value() < shown; })) << "the wheel";
}

TEST_F(PanelRootOnX, AShownPanelLeavesNoPixelCacheTimerBehindItsDrawing) {
    ASSERT_TRUE(shownWithMoreChipsThanFit());
    // Scrolled, so that the strip draws again.
    auto strip = root->tabStrip().get_hadjustment();
    // Scrolling to the start makes the strip draw again, which is when such a timer would be
    // armed.
    strip->set_value(strip->get_lower());
    ASSERT_TRUE(test::framePainted(*root));
    ASSERT_TRUE(root->tabStrip().get_mapped());
    EXPECT_EQ(pixelCacheTimers(), 0);
}

TEST_F(PanelRootOnX, ClickingAChipSelectsItsSessionAndFocusesItsTerminal) {
    ASSERT_TRUE(shownEmpty());
    auto first = openShell();
    openShell();
    ASSERT_TRUE(chipsLaidOut());
    ASSERT_NE(store->selected(), first);

    // Clicks at 30 % of the chip's width, on the chip itself.
    ASSERT_TRUE(clickAt(onScreen(*root->chips()[0], 0.3, 0.5)));
    EXPECT_TRUE(runMainLoopUntil([&] { return store->selected() == first; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_has_focus(terminalOf(first)); }))
        << "the chip's queued focus request";
    EXPECT_EQ(root->chips()[0]->style(), ChipStyle::of({true, true}));
}

TEST_F(PanelRootOnX, ClosingABusySessionFromItsChipAsksFirst) {
    ASSERT_TRUE(shownEmpty());
    auto busy = openShell();
    // Input is fed only once the shell runs, or the command could be lost.
    ASSERT_TRUE(runMainLoopUntil([&] { return allRunning(); }, 20s));
    vte_terminal_feed_child(VTE_TERMINAL(terminalOf(busy)), "sleep 300\n", -1);
    ASSERT_TRUE(runMainLoopUntil([&] { return busy->isBusy(); }, 20s));
    ASSERT_TRUE(chipsLaidOut());

    // The fake dialog answers every alert with this value; false stands for Cancel.
    dialogs.answer = false; // Cancel
    ASSERT_TRUE(clickAt(onScreen(root->chips()[0]->closeButton(), 0.5, 0.5)));
    ASSERT_TRUE(runMainLoopUntil([&] { return dialogs.alerts.size() == 1; }));
    EXPECT_EQ(dialogs.alerts[0].destructiveButton, "Close Session");
    // All input must have been handled before the count is checked. Otherwise "kept" could only
    // mean that the click had not arrived yet.
    ASSERT_TRUE(inputHandled());
    EXPECT_EQ(store->sessions->size(), 1u) << "kept";

    dialogs.answer = true;
    ASSERT_TRUE(clickAt(onScreen(root->chips()[0]->closeButton(), 0.5, 0.5)));
    EXPECT_TRUE(runMainLoopUntil([&] { return store->sessions->empty(); }));
    // The second close asked again: one alert per click on a busy session.
    EXPECT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(root->sessionArea().get_visible_child_name(), "empty");
}

TEST_F(PanelRootOnX, NewSessionMenuListsTheEnabledHarnessesAndTheToggle) {
    ASSERT_TRUE(shownEmpty());
    // The popup menu attached to the + button; its items are read without opening it.
    Gtk::Menu* menu = root->newSessionButton().get_popup();
    ASSERT_TRUE(menu);
    // Expects the enabled harnesses' names in order, then a separator, then the toggle as the last
    // item.
    std::vector<std::string> expected;
    for (const auto& harness : world.preferences().enabledHarnesses())
        expected.push_back(harness.name);
    expected.push_back("---");
    expected.push_back("Ask for a folder each time");
    std::vector<std::string> items;
    for (Gtk::Widget* item : menu->get_children())
        items.push_back(menuItemText(*item));
    EXPECT_EQ(items, expected);
    auto* toggle = dynamic_cast<Gtk::CheckMenuItem*>(menu->get_children().back());
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->get_active());

    // A real click opens it; the toggle writes the preference.
    ASSERT_TRUE(clickAt(onScreen(root->newSessionButton(), 0.5, 0.5)));
    ASSERT_TRUE(runMainLoopUntil([&] { return menu->get_mapped(); }));
    // Activated only after a real click has mapped the menu, as a user would choose it.
    toggle->activate();
    EXPECT_TRUE(world.preferences().values->askFolderForNewSession);
    ASSERT_TRUE(runProgram({"xdotool", "key", "Escape"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !menu->get_mapped(); }));
    EXPECT_TRUE(toggle->get_active());

    // Choosing a harness opens a session of it (asking for a folder first, now).
    auto values = world.preferences().values.get();
    values.askFolderForNewSession = false;
    world.preferences().values = values;
    EXPECT_FALSE(toggle->get_active());
    // The last harness sits just before the separator and the toggle. With two harnesses, expected
    // is {a, b, "---", toggle}, size 4, so the index is 1.
    std::size_t shellIndex = expected.size() - 3;
    menu->get_children()[shellIndex]->activate();
    // Activation opens the session at once, without a run of the main loop.
    ASSERT_EQ(store->sessions->size(), 1u);
    EXPECT_EQ(store->sessions.get()[0]->harness.name, expected[shellIndex]);
}

TEST_F(PanelRootOnX, PinButtonTogglesPinning) {
    ASSERT_TRUE(shownEmpty());
    Gtk::Button& pin = root->pinButton();
    // The tooltip follows the pinned state: unpinned first, then pinned, then unpinned again.
    EXPECT_EQ(pin.get_tooltip_text(), HeaderButtons::pin(false).tooltip);
    ASSERT_TRUE(clickAt(onScreen(pin, 0.5, 0.5)));
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->isPinned.get(); }));
    EXPECT_EQ(pin.get_tooltip_text(), HeaderButtons::pin(true).tooltip);
    ASSERT_TRUE(clickAt(onScreen(pin, 0.5, 0.5)));
    ASSERT_TRUE(runMainLoopUntil([&] { return !controller->isPinned.get(); }));
    EXPECT_EQ(pin.get_tooltip_text(), HeaderButtons::pin(false).tooltip);
}

TEST_F(PanelRootOnX, HideButtonSlidesThePanelAway) {
    controller->show();
    ASSERT_TRUE(shown());
    EXPECT_EQ(root->hideButton().get_tooltip_text(), "Hide panel");
    ASSERT_TRUE(clickAt(onScreen(root->hideButton(), 0.5, 0.5)));
    // The controller reports hidden before the window is unmapped, so the two are awaited in turn.
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->isVisible(); }));
    EXPECT_TRUE(runMainLoopUntil([&] { return !root->get_mapped(); }, 10s));
}

TEST_F(PanelRootOnX, ANewWindowAfterAnEdgeChangeShowsTheSameTerminalWithTheKeyboard) {
    controller->show();
    ASSERT_TRUE(shown());
    auto session = store->selected();
    ASSERT_TRUE(session);
    GtkWidget* terminal = terminalOf(session);
    // The terminal starts out in the first window's root view.
    EXPECT_EQ(gtk_widget_get_toplevel(terminal), GTK_WIDGET(root->get_toplevel()->gobj()));

    auto values = world.preferences().values.get();
    values.edge = PanelEdge::right;
    world.preferences().values = values;
    // Changing the edge and invalidating the panel makes the controller build a new window through
    // the factory.
    controller->invalidatePanel();
    // The first view was made by the first showing, so two means exactly one new one.
    ASSERT_EQ(rootsMade, 2) << "a new root view with the new window";
    ASSERT_TRUE(runMainLoopUntil([&] {
        // Waits until the same terminal widget has been moved into the new window's root.
        return root->get_mapped() &&
               gtk_widget_get_toplevel(terminal) == GTK_WIDGET(root->get_toplevel()->gobj());
    }));
    EXPECT_EQ(terminalOf(session), terminal) << "moved, never re-made";
    controller->focusSelectedTerminal();
    EXPECT_TRUE(runMainLoopUntil([&] { return gtk_widget_has_focus(terminal); }));
}

TEST_F(PanelRootOnX, ChipDraggedOntoTheRightQuarterOfAPanePutsItBeside) {
    ASSERT_TRUE(shownEmpty());
    auto first = openShell();
    auto second = openShell();
    // In tabs, selecting the first session leaves only its pane on screen, so the second chip is
    // dragged onto that pane.
    store->selectedID = first->id; // tabs: the first alone on screen
    ASSERT_TRUE(chipsLaidOut());
    // The drag state keeps each pane's frame by session id; the target point is computed from this
    // frame.
    ASSERT_TRUE(runMainLoopUntil([&] { return root->drag().frames.count(first->id) == 1; }))
        << "the pane reports its frame";
    Rect pane = root->drag().frames.at(first->id);

    auto [fromX, fromY] = onScreen(*root->chips()[1], 0.3, 0.5);
    int ox = 0;
    int oy = 0;
    root->get_toplevel()->get_window()->get_origin(ox, oy);
    // Seven eighths across is the middle of the pane's right quarter. A pane at x 0 that is 800
    // wide gives 700, added to the window's origin.
    int toX = ox + static_cast<int>(pane.x + pane.width * 7 / 8);
    int toY = oy + static_cast<int>(pane.y + pane.height / 2);
    // The button is pressed over the second chip, at 30 % of its width.
    ASSERT_TRUE(runProgram(
        {"xdotool", "mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"}));
    ASSERT_TRUE(inputHandled());
    // Ten steps, each awaited, give the view a series of motions instead of one jump to the
    // target.
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(
            runProgram({"xdotool", "mousemove", std::to_string(fromX + (toX - fromX) * step / 10),
                        std::to_string(fromY + (toY - fromY) * step / 10)}));
        ASSERT_TRUE(inputHandled());
    }
    // While the button is still down, the drag must carry the second session and aim at the first
    // pane's right edge.
    ASSERT_TRUE(runMainLoopUntil([&] { return root->drag().draggedID.get() == second->id; }));
    auto target = root->drag().target();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, first->id);
    EXPECT_EQ(target->edge, DropEdge::right);
    ASSERT_TRUE(runProgram({"xdotool", "mouseup", "1"}));

    // Releasing ends the drag; the store's root then splits horizontally with the first session
    // left and the dragged one right.
    ASSERT_TRUE(runMainLoopUntil([&] { return !root->drag().draggedID.get(); }));
    ASSERT_TRUE(store->root.get());
    const auto* split = store->root.get()->asSplit();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->axis, SplitAxis::horizontal);
    EXPECT_EQ(store->root.get()->leaves(), (std::vector<Uuid>{first->id, second->id}));
    EXPECT_EQ(store->selected(), second) << "the dragged session";
}

// A chip as it shows: its session's place in the store, title, state, the colours of its
// title and symbols, the attention dot and the tooltips.
std::string describe(TabChip& chip, const std::vector<std::shared_ptr<TerminalSession>>& store) {
    // A session no longer in the store shows as "closed"; any other shows its index in the store.
    auto place = std::find(store.begin(), store.end(), chip.session());
    std::string out = place == store.end() ? "closed" : std::to_string(place - store.begin());
    out += " '" + std::string(chip.titleLabel().get_text()) + "'";
    out += chip.state().selected ? " selected" : "";
    out += chip.state().onScreen ? " onScreen" : "";
    // The title's Pango attributes, such as its colour, are printed as text when the label has
    // any.
    PangoAttrList* attributes = gtk_label_get_attributes(chip.titleLabel().gobj());
    if (attributes) {
        char* text = pango_attr_list_to_string(attributes);
        out += std::string(" title[") + text + "]";
        g_free(text);
    }
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* image = dynamic_cast<Gtk::Image*>(&widget)) {
            // The symbol's colour: a checksum of its pixels.
            auto pixbuf = image->get_pixbuf();
            std::size_t sum = 0;
            // The checksum wraps on overflow, which is defined for an unsigned size_t. An image
            // without a pixbuf gives 0.
            if (pixbuf)
                for (gsize i = 0; i < pixbuf->get_byte_length(); ++i)
                    sum = sum * 31 + pixbuf->get_pixels()[i];
            out += " image " + std::to_string(sum);
        }
        if (auto* dot = dynamic_cast<AttentionDot*>(&widget))
            out += dot->get_visible() ? " dot '" + dot->get_tooltip_text() + "'" : " no dot";
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                walk(*child);
    };
    walk(chip);
    out += " tooltip '" + chip.get_tooltip_text() + "'";
    return out;
}

// The strip in the row's own order, checked against the view's list of chips.
std::vector<std::string> describe(PanelRootView& view, const SessionStore& store) {
    // No chips gives an empty list, which matches an empty store.
    std::vector<std::string> out;
    auto chips = view.chips();
    if (chips.empty())
        return out;
    // The row is taken as the first chip's parent. Its children give the order actually shown,
    // which may differ from the view's own list.
    auto* row = dynamic_cast<Gtk::Container*>(chips.front()->get_parent());
    if (!row)
        return {"no row"};
    auto children = row->get_children();
    // A count that disagrees adds a line, so the comparison with a fresh strip fails.
    if (children.size() != chips.size())
        out.push_back("the row holds " + std::to_string(children.size()) + " chips, the view " +
                      std::to_string(chips.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto* chip = dynamic_cast<TabChip*>(children[i]);
        // Each child must be the very TabChip at the same index in the view's list. Otherwise the
        // position is reported instead of described.
        if (!chip || i >= chips.size() || chips[i] != chip) {
            out.push_back("row and view differ at " + std::to_string(i));
            continue;
        }
        out.push_back(describe(*chip, store.sessions.get()));
    }
    return out;
}

// One change to apply to the store or the appearance. How index and text are read depends on the
// kind.
struct StripStep {
    enum class Kind { open, openAt, close, reorder, rename, select, attention, layout, dark };
    // Index and text default, so a step that needs neither is written as just its kind.
    StripStep(Kind kind, int index = 0, std::string text = {})
        : kind(kind), index(index), text(std::move(text)) {}
    Kind kind;
    int index;
    std::string text; // a title, an order such as "201", a layout; empty turns a mark off
};

struct StripCase {
    const char* name;
    std::vector<StripStep> steps;
};
// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

using K = StripStep::Kind;

// Changes of the store one after another: after each, the shown strip is the one a new root
// view would build over the same store.
class StripChangesOnX : public PanelRootOnX, public testing::WithParamInterface<StripCase> {
protected:
    // Indices refer to the store as it stands before this step. An index outside the list throws
    // from at().
    void apply(const StripStep& step) {
        auto list = store->sessions.get();
        auto at = [&](int i) { return list.at(static_cast<std::size_t>(i)); };
        switch (step.kind) {
        case K::open:
            openShell();
            break;
        // The session is opened at the end and then moved. With [A, B], openAt 0 gives [C, A, B].
        case K::openAt: {
            // As a restore places a session among those already open.
            auto added = openShell();
            auto next = store->sessions.get();
            next.pop_back();
            next.insert(next.begin() + step.index, added);
            store->sessions = next;
            break;
        }
        case K::close:
            store->close(at(step.index));
            break;
        // Each digit picks a session by its index before the step. "3012" on [A, B, C, D] gives
        // [D, A, B, C]; every session must appear once for none to be lost.
        case K::reorder: {
            std::vector<std::shared_ptr<TerminalSession>> next;
            for (char c : step.text)
                next.push_back(at(c - '0'));
            store->sessions = next;
            break;
        }
        case K::rename:
            at(step.index)->title = step.text;
            break;
        case K::select:
            store->select(step.index);
            break;
        case K::attention:
            // Any non-empty text turns the mark on, and an empty text turns it off.
            at(step.index)->needsAttention = !step.text.empty();
            break;
        case K::layout: {
            auto values = world.preferences().values.get();
            // The layout is parsed from its raw name, and the result is dereferenced without a
            // check.
            values.layout = *fromRawValue<SessionLayout>(step.text);
            world.preferences().values = values;
            break;
        }
        case K::dark:
            // The change is signalled by hand, because setting the field alone tells no one.
            world.appearance.dark = !step.text.empty();
            world.appearance.changed.emit();
            break;
        }
    }
};

TEST_P(StripChangesOnX, TheStripMatchesAFreshOneAfterEachChange) {
    ASSERT_TRUE(shownEmpty());
    int number = 0;
    for (const StripStep& step : GetParam().steps) {
        apply(step);
        ++number;
        // A fresh view built over the same store and preferences is the reference that the live
        // strip is compared to.
        PanelRootView fresh(PanelRootView::Dependencies{*store, world.preferences(), *controller,
                                                        world.appearance, dialogs, queue});
        auto expected = describe(fresh, *store);
        // This checks the reference itself: one line per session and no mismatch lines.
        ASSERT_EQ(expected.size(), store->sessions->size());
        ASSERT_EQ(describe(*root, *store), expected) << "after step " << number;
    }
    // Laid out in the same order.
    ASSERT_TRUE(chipsLaidOut());
    auto chips = root->chips();
    // Each chip must start to the right of the one before it, so the row's order is also the order
    // on screen.
    for (std::size_t i = 1; i < chips.size(); ++i)
        EXPECT_LT(chips[i - 1]->get_allocation().get_x(), chips[i]->get_allocation().get_x());
}

// Each case is named by its name field, so a failure names the sequence.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StripChangesOnX,
    testing::Values(
        StripCase{"ClosingTheMiddleOne", {{K::open}, {K::open}, {K::open}, {K::close, 1}}},
        StripCase{"ClosingTheSelectedFirstOne",
                  {{K::open}, {K::open}, {K::open}, {K::select, 0}, {K::close, 0}, {K::open}}},
        StripCase{"ReorderedThenRenamed",
                  {{K::open},
                   {K::open},
                   {K::open},
                   {K::open},
                   {K::rename, 3, "last"},
                   {K::reorder, 0, "3012"},
                   {K::rename, 0, "first"},
                   {K::rename, 2, "second"}}},
        StripCase{"OpenedAmongOthers",
                  {{K::open}, {K::open}, {K::openAt, 0}, {K::openAt, 2}, {K::close, 3}}},
        StripCase{"AttentionFollowsItsSession",
                  {{K::open},
                   {K::open},
                   {K::open},
                   {K::attention, 2, "yes"},
                   {K::reorder, 0, "201"},
                   {K::close, 1},
                   {K::attention, 0, ""},
                   {K::attention, 1, "yes"}}},
        StripCase{"SelectionAndPanesThroughLayouts",
                  {{K::open},
                   {K::open},
                   {K::open},
                   {K::layout, 0, "sideBySide"},
                   {K::select, 1},
                   {K::reorder, 0, "210"},
                   {K::layout, 0, "tabs"},
                   {K::select, 2}}},
        StripCase{"SchemeChanges",
                  {{K::open},
                   {K::open},
                   {K::attention, 0, "yes"},
                   {K::dark, 0, "yes"},
                   {K::select, 0},
                   {K::dark, 0, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three shells side by side, the second needing attention and the third ended, in the light
// and the dark scheme. Saved where DRIFTDECK_SCREENSHOT says (the dark one with "-dark"), for
// a look at the finished panel.
class PanelRootThreeSessions : public PanelRootOnX, public testing::WithParamInterface<bool> {};

TEST_P(PanelRootThreeSessions, SideBySideWithAttentionAndAnEndedOne) {
    bool dark = GetParam();
    world.appearance.dark = dark;
    auto values = world.preferences().values.get();
    values.layout = SessionLayout::sideBySide;
    // 1100 px makes room for three panes side by side and matches the width cropped for the
    // screenshot.
    values.panelWidth = 1100;
    world.preferences().values = values;
    ASSERT_TRUE(shownEmpty());
    openShell();
    auto waiting = openShell();
    auto ended = openShell();
    ASSERT_TRUE(runMainLoopUntil([&] { return allRunning(); }, 20s));
    ASSERT_TRUE(store->root.get());
    EXPECT_EQ(store->root.get()->leaves().size(), 3u);
    // Selecting the first session, with all three on screen in this layout, leaves the second chip
    // not selected but on screen.
    store->select(0);
    // The shell exits with code 3, so the third session ends with a nonzero exit code.
    vte_terminal_feed_child(VTE_TERMINAL(terminalOf(ended)), "exit 3\n", -1);
    ASSERT_TRUE(runMainLoopUntil([&] { return ended->exitCode.get().has_value(); }, 20s));
    waiting->needsAttention = true;
    // A running shell counts as ready once its cursor has left column 0; an ended shell is
    // skipped.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            for (const auto& session : store->sessions.get()) {
                glong column = 0;
                vte_terminal_get_cursor_position(VTE_TERMINAL(terminalOf(session)), &column,
                                                 nullptr);
                if (!session->exitCode.get() && column == 0)
                    return false;
            }
            return true;
        },
        20s))
        << "every running shell shows its prompt";
    ASSERT_TRUE(test::framePainted(*root));

    EXPECT_EQ(root->chips()[0]->style(), ChipStyle::of({true, true}));
    EXPECT_EQ(root->chips()[1]->style(), ChipStyle::of({false, true}));
    // Saves a screenshot only when the variable is set. For the dark scheme, /tmp/shot.png becomes
    // /tmp/shot-dark.png.
    if (const char* path = std::getenv("DRIFTDECK_SCREENSHOT")) {
        std::filesystem::path file(path);
        if (dark)
            file.replace_filename(file.stem().string() + "-dark" + file.extension().string());
        EXPECT_TRUE(
            runProgram({"import", "-window", "root", "-crop", "1100x1080+0+0", file.string()}));
        EXPECT_TRUE(std::filesystem::exists(file));
    }
}

// The parameter is the dark scheme, and the instances are named Light and Dark.
INSTANTIATE_TEST_SUITE_P(Schemes, PanelRootThreeSessions, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace driftdeck
