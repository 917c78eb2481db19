// The real panel on a real X server: where it maps and how it slides, its outline, what it tells
// the window manager, the selected shell taking typed input, an outside click sending it away,
// the monitors and screens beneath, and under real window managers the focus handed back.
#include "fakes/Eventually.h"
#include "fakes/TempDir.h"
#include "gui/EventSigns.h"
#include "gui/FakeTrayDock.h"
#include "gui/PanelOnX.h"
#include "gui/PrivateSessionBus.h"
#include "platform/linux/AyatanaStatusItem.h"
#include "platform/linux/GdkScreens.h"
#include "sessions/SessionStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include "gui/RootSelection.h"

#include <X11/extensions/XInput2.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using namespace test;
using testing::IsSupersetOf;

TEST_F(PanelOnX, SlidesInAtTheLeftEdgeAsADockAndOutAgain) {
    controller->show();
    Window xid = panelXid();
    auto leftmost = leftmostUntil(
        xid, [&] { return shownAtLeftEdge(); }, 10s);
    ASSERT_TRUE(leftmost);
    EXPECT_LT(*leftmost, -panelWidth / 2) << "came in from beyond the edge";
    EXPECT_EQ(placementOf(xid).rect.height, 1080) << "no panel of a desktop reserves space";
    GtkWindow* window = panelWindow();

    EXPECT_THAT(atomNames(xid, "_NET_WM_WINDOW_TYPE"),
                testing::ElementsAre("_NET_WM_WINDOW_TYPE_DOCK"));
    EXPECT_THAT(atomNames(xid, "_NET_WM_STATE"),
                IsSupersetOf({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY"}));
    EXPECT_FALSE(gtk_window_get_decorated(window));
    EXPECT_EQ(gtk_widget_get_toplevel(terminalOf(store->selected())), GTK_WIDGET(window));

    controller->hide(false);
    leftmost = leftmostUntil(
        xid, [&] { return !placementOf(xid).mapped; }, 10s);
    ASSERT_TRUE(leftmost);
    EXPECT_LT(*leftmost, -panelWidth / 2) << "slid beyond the edge before it was unmapped";
    EXPECT_EQ(placementOf(xid).rect.x, -panelWidth - 20);
}

// The window manager can work on the map while the panel still draws: the map leaves for the X
// server when the window is ordered front, not when the main loop next polls.
TEST_F(PanelOnX, OrderingFrontSendsTheMapAtOnce) {
    GtkPanelWindow window(PanelEdge::left, queue, [] { return std::make_unique<Gtk::Label>(); });
    window.setFrame({0, 0, 300, 400});
    // Asked on a connection of its own, so the question flushes nothing of ours.
    std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(other);

    window.orderFrontRegardless();
    // Our main loop does not run while this waits: a map still held in our output buffer
    // would never arrive. The server may take its time reading what was sent.
    EXPECT_TRUE(eventually([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(other.get(), window.windowNumber(), &attributes) &&
               attributes.map_state == IsViewable;
    }));
    window.orderOut();
}

TEST_F(PanelOnX, SelectingAnotherSessionMovesItsOwnTerminalIntoThePanel) {
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAtLeftEdge(); }, 10s));
    auto first = store->selected();
    GtkWidget* firstTerminal = terminalOf(first);
    auto second = store->open(Harness::defaults().back(), world.home.path().string());
    GtkWidget* window = GTK_WIDGET(panelWindow());

    EXPECT_EQ(gtk_widget_get_toplevel(terminalOf(second)), window);
    GtkWidget* parking = gtk_widget_get_parent(firstTerminal);
    ASSERT_TRUE(parking);
    EXPECT_TRUE(GTK_IS_OFFSCREEN_WINDOW(parking)) << "back where it waits, alive";

    store->select(0);
    EXPECT_EQ(gtk_widget_get_toplevel(firstTerminal), window);

    // A new window after an edge change hosts the very same widget.
    auto values = world.preferences().values.get();
    values.edge = PanelEdge::right;
    world.preferences().values = values;
    controller->invalidatePanel();
    EXPECT_NE(GTK_WIDGET(panelWindow()), window);
    EXPECT_EQ(gtk_widget_get_toplevel(firstTerminal), GTK_WIDGET(panelWindow()));
    EXPECT_EQ(terminalOf(first), firstTerminal);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            Placement p = placementOf(panelXid());
            return p.mapped && p.rect.x == 1920 - panelWidth;
        },
        10s));
}

TEST_F(PanelOnX, TypedCommandRunsInTheSelectedShell) {
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    EXPECT_TRUE(typeCommandAndSeeItRun());
}

TEST_F(PanelOnX, ClickInAnotherApplicationHidesThePanel) {
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAtLeftEdge(); }, 10s));
    Window xid = panelXid();

    // Inside the panel: it stays.
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "300", "500", "click", "1"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_TRUE(controller->isVisible());

    controller->isPinned = true;
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "1700", "500", "click", "1"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_TRUE(controller->isVisible()) << "pinned";

    controller->isPinned = false;
    ASSERT_TRUE(runProgram({"xdotool", "click", "1"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->isVisible(); }, 10s));
    EXPECT_TRUE(runMainLoopUntil([&] { return !placementOf(xid).mapped; }, 10s));
}

TEST_F(PanelOnX, OutsideClicksAreIgnoredWhenTheSettingIsOff) {
    auto values = world.preferences().values.get();
    values.hideOnClickOutside = false;
    world.preferences().values = values;
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAtLeftEdge(); }, 10s));
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "1700", "500", "click", "1"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PanelOnX, CornersAreRoundOnlyOnTheSideAwayFromTheEdge) {
    // Without a compositor the outline is the window's shape: outside it the root shows.
    auto pixel = [](int x, int y) {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        const guchar* p = gdk_pixbuf_read_pixels(shot);
        guint32 rgb = (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
        g_object_unref(shot);
        return rgb;
    };
    auto expectCorners = [&](int left, int right, bool roundRight) {
        guint32 surface = pixel(left + 3, 540);
        EXPECT_NE(pixel(left + 1, 1) == surface, !roundRight) << "top-left";
        EXPECT_NE(pixel(left + 1, 1078) == surface, !roundRight) << "bottom-left";
        EXPECT_NE(pixel(right - 1, 1) == surface, roundRight) << "top-right";
        EXPECT_NE(pixel(right - 1, 1078) == surface, roundRight) << "bottom-right";
        EXPECT_EQ(pixel(right - 3, 540), surface);
    };

    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAtLeftEdge(); }, 10s));
    ASSERT_TRUE(test::framePainted(GTK_WIDGET(panelWindow())));
    expectCorners(0, panelWidth, true);

    auto values = world.preferences().values.get();
    values.edge = PanelEdge::right;
    world.preferences().values = values;
    controller->invalidatePanel();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            Placement p = placementOf(panelXid());
            return p.mapped && p.rect.x == 1920 - panelWidth;
        },
        10s));
    ASSERT_TRUE(test::framePainted(GTK_WIDGET(panelWindow())));
    expectCorners(1920 - panelWidth, 1920, false);
}

TEST_F(PanelOnX, ScreensAndPointerInBottomUpCoordinates) {
    ASSERT_EQ(screens.screens().size(), 1u);
    Screen screen = screens.screens()[0];
    EXPECT_EQ(screen.frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(screen.visibleFrame, (Rect{0, 0, 1920, 1080})) << "nothing reserves space";
    EXPECT_EQ(screens.mainScreen(), screen);
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "100", "200"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return screens.mouseLocation() == Point{100, 880}; }));
    EXPECT_EQ(GdkScreens::toDesktop({10, 880, 300, 100}).y, 100);
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "0", "0"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return screens.mouseLocation() == Point{0, 1080}; }));
    EXPECT_TRUE(screen.frame.contains(screens.mouseLocation())) << "the top row is on the screen";
}

TEST_F(PanelOnX, PressMonitorSeesOnlyOtherApplicationsPresses) {
    // Someone else's selection on the same root window and devices stays as it was.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask keys{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(xDisplay(), DefaultRootWindow(xDisplay()), &keys, 1);

    Gtk::Window own;
    own.set_default_size(300, 300);
    own.move(100, 100);
    own.show();
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return placementOf(GDK_WINDOW_XID(own.get_window()->gobj())).mapped; }));

    int presses = 0;
    auto monitor = monitors.addGlobalMouseDownMonitor([&] { ++presses; });
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(test::rootSelects(XI_RawButtonPress));
    // The pointer tells whose window was pressed: each press is looked at before it moves.
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "250", "250", "click", "1"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_EQ(presses, 0) << "a press in our own window";
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "1500", "700", "click", "2"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_EQ(presses, 0) << "the middle button";
    ASSERT_TRUE(runProgram({"xdotool", "click", "3"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return presses == 1; }));

    monitor.reset();
    EXPECT_FALSE(test::rootSelects(XI_RawButtonPress));
    EXPECT_TRUE(test::rootSelects(XI_RawKeyPress));
    ASSERT_TRUE(runProgram({"xdotool", "click", "1"}));
    ASSERT_TRUE(inputHandled());
    EXPECT_EQ(presses, 1);

    XIClearMask(bits, XI_RawKeyPress);
    XISelectEvents(xDisplay(), DefaultRootWindow(xDisplay()), &keys, 1);
}

TEST_F(PanelOnX, ScrollMonitorSeesOurWindowsWheelFirstAndMaySwallowIt) {
    Gtk::Window own;
    own.set_default_size(300, 300);
    own.move(100, 100);
    own.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    int delivered = 0;
    own.signal_scroll_event().connect([&](GdkEventScroll*) {
        ++delivered;
        return true;
    });
    own.show();
    Window xid = GDK_WINDOW_XID(own.get_window()->gobj());
    ASSERT_TRUE(runMainLoopUntil([&] { return placementOf(xid).mapped; }));

    std::vector<ScrollEvent> seen;
    bool swallow = false;
    auto monitor = monitors.addLocalScrollMonitor([&](const ScrollEvent& event) {
        seen.push_back(event);
        return swallow;
    });
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "250", "250", "click", "5"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return delivered > 0; }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().windowNumber, xid);
    EXPECT_FALSE(seen.back().hasPreciseScrollingDeltas) << "a wheel";
    EXPECT_LT(seen.back().scrollingDeltaY, 0) << "scrolling down moves the content up";

    swallow = true;
    int before = delivered;
    std::size_t seenBefore = seen.size();
    ASSERT_TRUE(runProgram({"xdotool", "click", "5"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return seen.size() > seenBefore; }));
    ASSERT_TRUE(inputHandled());
    EXPECT_EQ(delivered, before);

    monitor.reset();
    ASSERT_TRUE(runProgram({"xdotool", "click", "5"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return delivered > before; }));
}

TEST_P(PanelUnderWindowManager, TakesTheFocusAndGivesItBack) {
    OtherApplication other;
    ASSERT_TRUE(activate(other));

    controller->show();
    Window xid = panelXid();
    auto leftmost = leftmostUntil(
        xid, [&] { return shownAndFocused() && promptShown(); }, 20s);
    ASSERT_TRUE(leftmost);
    EXPECT_LT(*leftmost, -panelWidth / 2) << "mapped beyond the edge, not clamped on screen";
    EXPECT_EQ(workspace.frontmostApplication(), RunningApplication{xid});
    EXPECT_THAT(atomNames(xid, "_NET_WM_STATE"), testing::Contains("_NET_WM_STATE_ABOVE"));
    auto stacking = windowList(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST_STACKING");
    auto position = [&](Window w) { return std::find(stacking.begin(), stacking.end(), w); };
    ASSERT_NE(position(xid), stacking.end());
    EXPECT_GT(position(xid), position(other.window())) << "above the active application";
    EXPECT_TRUE(workspace.isApplicationActive());
    EXPECT_TRUE(typeCommandAndSeeItRun());

    controller->hide(true);
    leftmost = leftmostUntil(
        xid, [&] { return !placementOf(xid).mapped; }, 10s);
    ASSERT_TRUE(leftmost);
    EXPECT_LT(*leftmost, -panelWidth / 2) << "the window manager followed the slide off screen";
    EXPECT_TRUE(runMainLoopUntil(
        [&] { return workspace.frontmostApplication() == RunningApplication{other.window()}; },
        10s));
    EXPECT_FALSE(workspace.isApplicationActive());
}

TEST_P(PanelUnderWindowManager, OutsideClickHidesThePanel) {
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 20s));
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "1700", "500", "click", "1"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->isVisible(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Managers, PanelUnderWindowManager, windowManagers(), managerName);

// Driftdeck's status item shown by a tray host in another client, as on a desktop with a
// panel: the host's presses on our icon and menu reach the press monitor like any other
// client's.
class PanelWithTrayHost : public PanelUnderWindowManager {
protected:
    void SetUp() override {
        ASSERT_EQ(bus.failure(), "");
        PanelUnderWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(tray.start(), "");
        item.emplace(icons.path(), &statusMenu);
        item->show("terminal", "Driftdeck",
                   {{"Toggle Panel", "", [this] { togglePanel(); }},
                    MenuItem::divider(),
                    {"Quit Driftdeck", "", [] {}}});
        ASSERT_TRUE(runMainLoopUntil([&] { return tray.menuReady(); }, 10s));
        ASSERT_EQ(tray.entryLabels().front(), "Toggle Panel");
        controller->show();
        ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 20s));
    }
    void TearDown() override {
        item.reset();
        PanelUnderWindowManager::TearDown();
    }

    // As the program's menu does.
    void togglePanel() {
        ++toggles;
        if (controller->isVisible())
            controller->hide(true);
        else
            controller->show();
    }
    static bool clickAt(int x, int y) {
        return runProgram(
            {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    static bool clickOurIcon() {
        const DesktopRect& icon = FakeTrayDock::icon;
        return clickAt(icon.x + icon.width / 2, icon.y + icon.height / 2);
    }
    bool chooseFromMenu(std::size_t entry) {
        auto [x, y] = tray.entryCentre(entry);
        return clickAt(x, y);
    }
    // Returns once the presses made before the call have been handled, have outlived the
    // time in which a press on a dock may still prove to be our menu's, and what they caused
    // has run.
    static bool pressesSettled() {
        if (!inputHandled())
            return false;
        const gint64 over = g_get_monotonic_time() +
                            static_cast<gint64>(StatusMenuPresses::grace * G_USEC_PER_SEC) +
                            50 * G_TIME_SPAN_MILLISECOND;
        return runMainLoopUntil([&] { return g_get_monotonic_time() > over; }) && inputHandled();
    }

    PrivateSessionBus bus; // the item registers on the session bus
    // Held as the program's application holds it. The indicator asks for it and watches for
    // a tray at once; when the tray answers first, the indicator never registers.
    ObjectPtr<GDBusConnection> sessionBus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
    FakeTrayDock tray;
    TempDir icons;
    std::optional<AyatanaStatusItem> item;
    int toggles = 0;
};

TEST_P(PanelWithTrayHost, OurTrayMenuLeavesThePanelAndItsToggleHidesIt) {
    // The press on our icon opens our menu; the panel stays.
    ASSERT_TRUE(clickOurIcon());
    ASSERT_TRUE(runMainLoopUntil([&] { return tray.menuShown() && statusMenu.isOpen(); }));
    ASSERT_TRUE(pressesSettled());
    EXPECT_TRUE(controller->isVisible()) << "the press that opened our menu";

    // So does the press that chooses Toggle Panel, which then hides it.
    ASSERT_TRUE(chooseFromMenu(0));
    ASSERT_TRUE(runMainLoopUntil([&] { return toggles == 1 && !statusMenu.isOpen(); }));
    ASSERT_TRUE(pressesSettled());
    EXPECT_FALSE(controller->isVisible());
    EXPECT_FALSE(tray.menuShown());

    // Toggle Panel shows it again.
    ASSERT_TRUE(clickOurIcon());
    ASSERT_TRUE(runMainLoopUntil([&] { return statusMenu.isOpen(); }));
    ASSERT_TRUE(chooseFromMenu(0));
    ASSERT_TRUE(runMainLoopUntil([&] { return toggles == 2 && shownAndFocused(); }, 20s));

    // A press beside the open menu only closes it.
    OtherApplication other;
    ASSERT_TRUE(clickOurIcon());
    ASSERT_TRUE(runMainLoopUntil([&] { return statusMenu.isOpen(); }));
    ASSERT_TRUE(clickAt(1100, 350));
    ASSERT_TRUE(runMainLoopUntil([&] { return !statusMenu.isOpen() && !tray.menuShown(); }));
    ASSERT_TRUE(pressesSettled());
    EXPECT_TRUE(controller->isVisible()) << "the press that closed our menu";
    EXPECT_EQ(toggles, 2);

    // With the menu closed, a click into another application sends the panel away.
    ASSERT_TRUE(clickAt(1100, 350));
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->isVisible(); }, 10s));
}

TEST_P(PanelWithTrayHost, APressOnTheDockThatOpensNoMenuHidesThePanel) {
    ASSERT_TRUE(clickAt(FakeTrayDock::dock.x + 20, FakeTrayDock::dock.y + 10));
    EXPECT_TRUE(runMainLoopUntil([&] { return !controller->isVisible(); }, 10s));
    EXPECT_FALSE(tray.menuShown());
}

INSTANTIATE_TEST_SUITE_P(Managers, PanelWithTrayHost, windowManagers(), managerName);

} // namespace
} // namespace driftdeck
