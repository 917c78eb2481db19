// Input meant for other applications, seen through XInput2 raw events on a real X server:
// scrolls outside our windows for the edge swipe's fallback, and key presses anywhere for the
// keyboard's idle time. xdotool's wheel has no precise deltas: touchpads cannot be faked here.
#include "gui/MainLoop.h"
#include "gui/RealShells.h"
#include "platform/linux/X11EventMonitors.h"
#include "platform/linux/X11InputIdle.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <vector>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include "gui/RootSelection.h"

namespace driftdeck {
namespace {

using test::rootSelects;
using test::runMainLoopUntil;
using test::runProgram;

// One of our own windows at 100,100, 300 × 300.
struct OwnWindow {
    OwnWindow() {
        window.set_default_size(300, 300);
        window.move(100, 100);
        window.show();
        runMainLoopUntil([&] { return gdk_window_is_viewable(window.get_window()->gobj()); });
    }
    Gtk::Window window;
};

TEST(GlobalScrollMonitor, SeesOnlyOtherApplicationsScrolls) {
    OwnWindow own;
    int delivered = 0;
    own.window.add_events(Gdk::SCROLL_MASK);
    own.window.signal_scroll_event().connect([&](GdkEventScroll*) {
        ++delivered;
        return true;
    });
    X11EventMonitors monitors;
    std::vector<ScrollEvent> seen;
    auto monitor =
        monitors.addGlobalScrollMonitor([&](const ScrollEvent& e) { seen.push_back(e); });
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(rootSelects(XI_RawMotion));

    // Our window gets its scroll after the raw event has been looked at; the pointer tells
    // whose window it was, so each scroll is looked at before the pointer moves.
    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "250", "250", "click", "6"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return delivered > 0; }));
    EXPECT_TRUE(seen.empty()) << "a scroll in our own window";

    ASSERT_TRUE(runProgram({"xdotool", "mousemove", "1500", "700", "click", "7"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return !seen.empty(); }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasPreciseScrollingDeltas) << "a wheel";
    EXPECT_LT(seen[0].scrollingDeltaX, 0) << "scrolling right moves the content left";
    EXPECT_EQ(seen[0].scrollingDeltaY, 0);

    ASSERT_TRUE(runProgram({"xdotool", "click", "4"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return seen.size() >= 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[1].scrollingDeltaY, 0) << "scrolling up moves the content down";
    EXPECT_EQ(seen[1].scrollingDeltaX, 0);
}

TEST(GlobalScrollMonitor, SelectsOnlyWhatTheInstalledMonitorsNeed) {
    X11EventMonitors monitors;
    auto presses = monitors.addGlobalMouseDownMonitor([] {});
    auto scrolls = monitors.addGlobalScrollMonitor([](const ScrollEvent&) {});
    ASSERT_TRUE(presses && scrolls);
    EXPECT_TRUE(rootSelects(XI_RawButtonPress));
    EXPECT_TRUE(rootSelects(XI_RawMotion));
    scrolls.reset();
    EXPECT_TRUE(rootSelects(XI_RawButtonPress)) << "the press monitor still needs it";
    EXPECT_FALSE(rootSelects(XI_RawMotion));
    scrolls = monitors.addGlobalScrollMonitor([](const ScrollEvent&) {});
    presses.reset();
    EXPECT_TRUE(rootSelects(XI_RawButtonPress)) << "wheels arrive as buttons";
    scrolls.reset();
    EXPECT_FALSE(rootSelects(XI_RawButtonPress));
    EXPECT_FALSE(rootSelects(XI_RawMotion));
}

TEST(X11InputIdle, AKeyPressAnywhereRestartsTheIdleTime) {
    X11InputIdle idle;
    EXPECT_TRUE(rootSelects(XI_RawKeyPress));
    ASSERT_GT(idle.secondsSinceLastKeyPress(), 1.0) << "no key pressed in the last second";
    ASSERT_TRUE(runProgram({"xdotool", "key", "shift"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return idle.secondsSinceLastKeyPress() < 1.0; }));
    EXPECT_GE(idle.secondsSinceLastKeyPress(), 0.0);
}

TEST(X11InputIdle, LeavesOtherSelectionsOfTheRootWindow) {
    X11EventMonitors monitors;
    auto presses = monitors.addGlobalMouseDownMonitor([] {});
    {
        X11InputIdle idle;
        EXPECT_TRUE(rootSelects(XI_RawKeyPress));
    }
    EXPECT_FALSE(rootSelects(XI_RawKeyPress));
    EXPECT_TRUE(rootSelects(XI_RawButtonPress));
}

} // namespace
} // namespace driftdeck
