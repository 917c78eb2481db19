// The panel on a desktop of two monitors side by side (run through on-two-monitors.sh), under
// real window managers, toggled with the real hot key: called on the other monitor than the
// one it last left, it shows up there only where it slides in. Another client's window over
// the rest of that monitor is never covered, not even for one frame.
#include "fakes/Eventually.h"
#include "gui/PanelOnX.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "shell/HotKey.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr int monitorWidth = 1920;
constexpr int monitorHeight = 1080;

// Another application's window that notes every moment anything covers part of it. The
// server reports a change of what covers a window as it makes the change, so a panel mapped
// or moved over it for a single request is seen too.
class Lookout : public ClientWindow {
public:
    explicit Lookout(DesktopRect area)
        : ClientWindow(area.x, area.y, static_cast<unsigned>(area.width),
                       static_cast<unsigned>(area.height), 0x3366cc) {
        // Placed where asked, as a user's window that stays where it was put.
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = area.x;
        hints.y = area.y;
        hints.width = area.width;
        hints.height = area.height;
        XSetWMNormalHints(display_, window_, &hints);
        XStoreName(display_, window_, "lookout");
        XSelectInput(display_, window_, VisibilityChangeMask | StructureNotifyMask);
        mapNow();
        // xfwm4 now and then places a new window itself, whatever it asked for: moved back
        // where it was put, as a user would.
        bool placed = test::eventually([&] {
            read();
            if (mapped_ && placedAt(area))
                return true;
            XMoveWindow(display_, window_, area.x, area.y);
            return false;
        });
        EXPECT_TRUE(placed) << "the window manager kept the lookout elsewhere";
    }

    // Mapped, and nothing covers it now.
    bool clear() {
        read();
        return mapped_ && state_ == VisibilityUnobscured;
    }
    // How often something has covered part of it since it was last clear.
    int timesCovered() {
        read();
        return covered_;
    }
    void forget() {
        read();
        covered_ = 0;
    }

private:
    // Inside the window manager's frame, whose corner is where it was put.
    bool placedAt(const DesktopRect& area) {
        int x = 0;
        int y = 0;
        Window child = None;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return x >= area.x && x - area.x < 20 && y >= area.y && y - area.y < 60;
    }

    void read() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify)
                mapped_ = true;
            else if (event.type == UnmapNotify)
                mapped_ = false;
            else if (event.type == VisibilityNotify) {
                state_ = event.xvisibility.state;
                if (state_ != VisibilityUnobscured)
                    ++covered_;
            }
        }
    }

    bool mapped_ = false;
    int state_ = VisibilityFullyObscured;
    int covered_ = 0;
};

// A switch from one monitor to the other: the panel was last shown on `from`, and the hot key
// is pressed again with the pointer on `to`, either once it has slid out or while it does.
struct Switch {
    PanelEdge edge;
    int from;
    int to;
    bool whileSlidingOut;
};

std::string describe(const Switch& s) {
    return std::string(s.edge == PanelEdge::right ? "right" : "left") + " edge, monitor " +
           std::to_string(s.from) + " to " + std::to_string(s.to) +
           (s.whileSlidingOut ? ", while sliding out" : ", once slid out");
}

class TwoMonitors : public PanelUnderWindowManager {
protected:
    void SetUp() override {
        PanelUnderWindowManager::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(screens.screens().size(), 2u) << "run through on-two-monitors.sh";
        const auto& values = world.preferences().values.get();
        ASSERT_TRUE(hotKey.registerKey(values.hotKeyCode, values.hotKeyModifiers));
    }

    void setEdge(PanelEdge edge) {
        auto values = world.preferences().values.get();
        values.edge = edge;
        world.preferences().values = values;
        controller->invalidatePanel();
    }

    static int panelX(PanelEdge edge, int monitor) {
        return monitor * monitorWidth + (edge == PanelEdge::right ? monitorWidth - panelWidth : 0);
    }

    // Slid in at that monitor's edge, and the slide over.
    bool shownOn(PanelEdge edge, int monitor) {
        if (!panelWindow())
            return false;
        Placement p = placementOf(panelXid());
        return p.mapped && p.rect.x == panelX(edge, monitor) && p.rect.y == 0 &&
               p.rect.width == panelWidth && controller->isVisible() && !controller->isSlidingIn();
    }

    bool pointTo(int monitor) {
        return runProgram(
            {"xdotool", "mousemove", std::to_string(monitor * monitorWidth + 960), "540"});
    }

    static bool pressHotKey(int times = 1) {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
        for (int i = 0; i < times; ++i)
            argv.emplace_back("ctrl+alt+space");
        return runProgram(argv);
    }

    // Most of the other monitor beside the strip the panel slides into, clear of the screen's
    // borders (a window reaching beyond them counts as covered) and of the panel's place.
    static DesktopRect besideThePanel(PanelEdge edge, int monitor) {
        constexpr int margin = 40;
        constexpr int width = monitorWidth - panelWidth - 2 * margin;
        int x = monitor * monitorWidth + (edge == PanelEdge::right ? margin : panelWidth + margin);
        return {x, 100, width, monitorHeight - 300};
    }

    // Runs one switch; answers whether the panel was still on screen, sliding out, when the
    // hot key called it to the other monitor.
    bool run(const Switch& s, Lookout& lookout) {
        bool mappedAtShow = false;
        toggled = [&] {
            if (!controller->isVisible())
                mappedAtShow = panelXid() != None && placementOf(panelXid()).mapped;
        };
        EXPECT_TRUE(pointTo(s.from));
        EXPECT_TRUE(pressHotKey());
        EXPECT_TRUE(runMainLoopUntil([&] { return shownOn(s.edge, s.from); }, 20s));
        EXPECT_TRUE(runMainLoopUntil([&] { return lookout.clear(); }, 10s));
        lookout.forget();

        EXPECT_TRUE(pointTo(s.to));
        if (s.whileSlidingOut) {
            EXPECT_TRUE(pressHotKey(2));
        } else {
            EXPECT_TRUE(pressHotKey());
            EXPECT_TRUE(runMainLoopUntil([&] { return !placementOf(panelXid()).mapped; }, 10s));
            EXPECT_TRUE(pressHotKey());
        }
        EXPECT_TRUE(runMainLoopUntil([&] { return shownOn(s.edge, s.to); }, 20s));
        EXPECT_EQ(lookout.timesCovered(), 0) << "the panel showed beside its place";
        toggled = {};
        return mappedAtShow;
    }

    void beforeShowOrHide() {
        if (toggled)
            toggled();
    }

    X11HotKeyRegistrar registrar;
    std::function<void()> toggled;
    HotKey hotKey{registrar, queue, [this] {
                      beforeShowOrHide();
                      controller->isVisible() ? controller->hide(true) : controller->show();
                  }};
};

TEST_P(TwoMonitors, CalledOnTheOtherMonitorThePanelShowsOnlyWhereItSlidesIn) {
    std::optional<Lookout> lookout;
    for (Switch s : {Switch{PanelEdge::right, 0, 1, false}, Switch{PanelEdge::right, 0, 1, true},
                     Switch{PanelEdge::left, 1, 0, false}, Switch{PanelEdge::left, 1, 0, true}}) {
        SCOPED_TRACE(describe(s));
        setEdge(s.edge);
        // The new window may get the last one's id: a window manager that has not yet let go
        // of the old one would take the new one for it and keep it where the old one stood.
        if (lookout) {
            Window gone = lookout->window();
            lookout.reset();
            ASSERT_TRUE(runMainLoopUntil(
                [&] {
                    auto managed = windowList(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST");
                    return std::find(managed.begin(), managed.end(), gone) == managed.end();
                },
                10s));
        }
        lookout.emplace(besideThePanel(s.edge, s.to));
        // The slide-out may be over before a loaded machine delivers the second press; each
        // try still must not flash, and one of them comes while the panel is on screen.
        for (int attempt = 0; attempt < 5; ++attempt) {
            bool mappedAtShow = run(s, *lookout);
            if (HasFailure())
                return;
            // Put away before the next try, whose first press must call it, or the next switch.
            ASSERT_TRUE(pressHotKey());
            ASSERT_TRUE(runMainLoopUntil([&] { return !placementOf(panelXid()).mapped; }, 10s));
            if (!s.whileSlidingOut || mappedAtShow)
                break;
            ASSERT_LT(attempt, 4) << "the second press never came during the slide-out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, TwoMonitors, windowManagers(), managerName);

} // namespace
} // namespace driftdeck
