// The real panel on a real X server: where it maps and how it slides, its outline, what it tells
// the window manager, the selected shell taking typed input, an outside click sending it away,
// the monitors and screens beneath, and under real window managers the focus handed back.
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeSessions.h"
#include "fakes/SharedObjects.h"
#include "gui/EventSigns.h"
#include "gui/MainLoop.h"
#include "gui/RealPanel.h"
#include "gui/RealShells.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/GtkPanelWindow.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "platform/linux/X11EventMonitors.h"
#include "platform/linux/X11Workspace.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"
#include "shell/PanelController.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <limits>
#include <optional>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vte/vte.h>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include "gui/RootSelection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::inputHandled;
using test::runMainLoopUntil;
using test::runProgram;
using testing::IsSupersetOf;

constexpr int panelWidth = test::RealPanel::panelWidth;

Display* xDisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Atom atom(const char* name) {
    return XInternAtom(xDisplay(), name, False);
}

std::vector<std::string> atomNames(Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(xDisplay(), window, atom(property), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(xDisplay(), atoms[i]);
            out.emplace_back(name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return out;
}

std::vector<Window> windowList(Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(xDisplay(), window, atom(property), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
        auto* windows = reinterpret_cast<Window*>(data);
        out.assign(windows, windows + count);
    }
    if (data)
        XFree(data);
    return out;
}

struct Placement {
    bool mapped = false;
    DesktopRect rect;
};

// Where the X server has the window, in root coordinates.
Placement placementOf(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(xDisplay(), window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(xDisplay(), window, DefaultRootWindow(xDisplay()), 0, 0, &x, &y, &child);
    return {attributes.map_state == IsViewable, {x, y, attributes.width, attributes.height}};
}

// Runs the main loop until `done`; answers the leftmost x at which the window was seen mapped
// meanwhile, or none when `done` never came.
std::optional<int> leftmostUntil(Window window, const std::function<bool()>& done,
                                 std::chrono::milliseconds deadline) {
    int leftmost = std::numeric_limits<int>::max();
    bool reached = runMainLoopUntil(
        [&] {
            if (Placement p = placementOf(window); p.mapped)
                leftmost = std::min(leftmost, p.rect.x);
            return done();
        },
        deadline);
    return reached ? std::optional<int>(leftmost) : std::nullopt;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An ordinary window of another client, to be the application that was active before.
class OtherApplication {
public:
    OtherApplication() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 900, 200, 400, 300, 0,
                                      0, 0xffffff);
        XStoreName(display_, window_, "other");
        XMapWindow(display_, window_);
        // Processed before anyone asks about the window.
        XSync(display_, False);
    }
    ~OtherApplication() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;
    Window window() const { return window_; }
    // Asks again for the window to be mapped.
    void map() {
        XMapWindow(display_, window_);
        XFlush(display_);
    }

private:
    Display* display_;
    Window window_;
};

// Whether a window manager has put the window into a frame of its own.
bool framed(Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    Status queried = XQueryTree(xDisplay(), window, &root, &parent, &children, &count);
    bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (children)
        XFree(children);
    return !failed && queried && parent != root;
}

// The manager must not outlive a test that crashed.
void dieWithParent(gpointer) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// A window manager on the test's display, for the behaviour a window manager decides.
class WindowManager {
public:
    explicit WindowManager(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // Off the test's private bus: settings daemons it would start outlive the manager.
        std::unique_ptr<gchar*, Release<g_strfreev>> environment(
            g_environ_unsetenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS"));
        g_spawn_async(nullptr, args.data(), environment.get(),
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                  G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      dieWithParent, nullptr, &pid_, nullptr);
    }
    ~WindowManager() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Running, and GDK has noticed (it looks for a manager at most every 15 seconds). A
    // manager that has just set its properties may still be starting and drop a map request
    // (openbox does), so a window mapped now, and again, must get its frame first.
    bool ready() const {
        if (pid_ <= 0 || !runMainLoopUntil([] { return managed() && gdkSeesManager(); }, 30s))
            return false;
        OtherApplication probe;
        return runMainLoopUntil(
            [&] {
                if (framed(probe.window()))
                    return true;
                runMainLoopUntil([] { return false; }, 100ms);
                probe.map();
                return false;
            },
            10s);
    }

private:
    static bool managed() {
        return !atomNames(DefaultRootWindow(xDisplay()), "_NET_SUPPORTED").empty();
    }
    static bool gdkSeesManager() {
        return gdk_x11_screen_supports_net_wm_hint(
            gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
    }
    GPid pid_ = -1;
};

class PanelOnX : public testing::Test, protected test::RealPanel {
protected:
    GtkWindow* panelWindow() const {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* item = toplevels; item; item = item->next)
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Driftdeck") == 0)
                found = GTK_WINDOW(item->data);
        g_list_free(toplevels);
        return found;
    }
    Window panelXid() const {
        GtkWindow* window = panelWindow();
        return window ? GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))) : None;
    }
    GtkWidget* terminalOf(const std::shared_ptr<TerminalSession>& session) const {
        return dynamic_cast<VteTerminalView&>(session->terminal.view()).gobj();
    }
    // The full height of the work area at the left edge, at the configured width.
    bool shownAtLeftEdge() const {
        DesktopRect area = GdkScreens::toDesktop(screens.mainScreen()->visibleFrame);
        Placement p = placementOf(panelXid());
        return p.mapped && p.rect.x == area.x && p.rect.y == area.y && p.rect.width == panelWidth &&
               p.rect.height == area.height;
    }
    bool shownAndFocused() {
        auto session = store->selected();
        return session && shownAtLeftEdge() && gtk_window_is_active(panelWindow()) &&
               gtk_widget_has_focus(terminalOf(session));
    }
    // The shell has drawn its prompt.
    bool promptShown() {
        auto session = store->selected();
        if (!session || !session->terminal->hasProcess())
            return false;
        glong column = 0;
        vte_terminal_get_cursor_position(VTE_TERMINAL(terminalOf(session)), &column, nullptr);
        return column > 0;
    }
    bool typeCommandAndSeeItRun() {
        auto out = world.home / "typed.txt";
        if (!runProgram(
                {"xdotool", "type", "--delay", "15", "echo typed-in-panel > " + out.string()}) ||
            !runProgram({"xdotool", "key", "Return"}))
            return false;
        return runMainLoopUntil([&] { return readFile(out) == "typed-in-panel\n"; }, 20s);
    }
};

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

TEST_F(PanelOnX, SelectingAnotherSessionMovesItsOwnTerminalIntoThePanel) {
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAtLeftEdge(); }, 10s));
    auto first = store->selected();
    GtkWidget* firstTerminal = terminalOf(first);
    auto second = store->open(Harness::defaults().back(), world.home.path().string());
    GtkWidget* window = GTK_WIDGET(panelWindow());

    EXPECT_EQ(gtk_widget_get_parent(terminalOf(second)), window);
    GtkWidget* parking = gtk_widget_get_parent(firstTerminal);
    ASSERT_TRUE(parking);
    EXPECT_TRUE(GTK_IS_OFFSCREEN_WINDOW(parking)) << "back where it waits, alive";

    store->select(0);
    EXPECT_EQ(gtk_widget_get_parent(firstTerminal), window);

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

// The window managers whose handling of docks we rely on; one that is not installed is
// skipped.
class PanelUnderWindowManager : public PanelOnX,
                                public testing::WithParamInterface<std::vector<std::string>> {
protected:
    void SetUp() override {
        CharPtr path(g_find_program_in_path(GetParam().front().c_str()));
        if (!path)
            GTEST_SKIP() << GetParam().front() << " is not installed";
        manager.emplace(GetParam());
        ASSERT_TRUE(manager->ready());
    }
    void TearDown() override {
        controller->hide(false);
        manager.reset();
    }
    std::optional<WindowManager> manager;
};

TEST_P(PanelUnderWindowManager, TakesTheFocusAndGivesItBack) {
    OtherApplication other;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto frontmost = workspace.frontmostApplication();
            if (!frontmost || frontmost->window != other.window())
                workspace.activate(RunningApplication{other.window()});
            return frontmost && frontmost->window == other.window();
        },
        10s));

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

INSTANTIATE_TEST_SUITE_P(Managers, PanelUnderWindowManager,
                         testing::Values(std::vector<std::string>{"openbox", "--sm-disable"},
                                         std::vector<std::string>{"xfwm4", "--compositor=off",
                                                                  "--sm-client-disable"}),
                         [](const auto& info) { return info.param.front(); });

} // namespace
} // namespace driftdeck
