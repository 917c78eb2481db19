// The edge-swipe monitor over fake touchpads, keyboard, screens and global scroll monitor,
// with the real preferences and panel controller: when each source runs, what a swipe does,
// and the scroll-at-edge fallback.
#include "shell/EdgeSwipeMonitor.h"

#include "fakes/FakeApplication.h"
#include "shell/PanelController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using Mode = test::FakeMultitouch::Mode;
using Phase = ScrollEvent::Phase;

// The one line logged when touchpads cannot be read; the tests expect it once, however often the
// monitor starts.
const std::string unavailable =
    "Driftdeck: touchpads cannot be read; using scroll-at-edge fallback only";

class EdgeSwipeMonitorTest : public testing::Test, protected test::FakeApplication {
protected:
    EdgeSwipeMonitorTest() {
        // Two screens side by side: the first is 1920 wide with a shorter second rectangle, and
        // the second starts at x 1920. The pointer begins mid-screen, away from every edge.
        screens.list = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}},
                        {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
        screens.mouse = {960, 500};
        shareController();
    }

    // Copies the preferences, applies the change, writes them back and drains the queue, so
    // anything reacting to the change has run.
    void set(auto change) {
        auto values = world.preferences().values.get();
        change(values);
        world.preferences().values = values;
        world.queue.runPending();
    }
    // A touch from the left touchpad edge inward that the recogniser takes as a swipe.
    void leftSwipe(double start = 10) {
        // Six frames 0.1 s apart: the lead moves from 0.05 to 0.35 and the trail from 0.20 to
        // 0.35, at height 0.5. A final empty frame lifts both fingers, so the next call is a new
        // touch.
        for (int i = 0; i <= 5; ++i) {
            float k = static_cast<float>(i) / 5;
            multitouch.frame({{0.05f + 0.30f * k, 0.5f}, {0.20f + 0.15f * k, 0.5f}},
                             start + i * 0.1);
        }
        multitouch.frame({}, start + 0.6);
    }
    // Horizontal touchpad scrolling in another application, handed to the main loop.
    void scroll(double dx, Phase phase = Phase::changed, bool natural = false, bool precise = true,
                double dy = 0) {
        monitors.globalScroll(test::scrollEvent(dx, dy, phase, natural, precise));
    }
    // Queued actions run only here, so the count reflects what reached the main loop.
    int swipesAfterRunning() {
        world.queue.runPending();
        return swipes;
    }

    int swipes = 0;
    // The action only counts, which lets each test see how many swipes reached it.
    EdgeSwipeMonitor monitor{edgeSwipe(), [this] { ++swipes; }};
};

// Construction alone neither loads the touchpad library nor adds a scroll monitor.
TEST_F(EdgeSwipeMonitorTest, CreatingStartsNothing) {
    EXPECT_EQ(monitors.globalScrollCount(), 0u);
    EXPECT_EQ(multitouch.loads, 0);
}

// Every change of the edge or of the swipe setting starts the monitor again.
TEST_F(EdgeSwipeMonitorTest, UnreadableTouchpadsAreLoggedOncePerRunAndLeaveTheFallbackWorking) {
    // The fake's default touchpads are unreadable, so start logs once, uses no touchpad edge and
    // still installs the scroll fallback.
    monitor.start();
    EXPECT_THAT(world.log.lines, testing::ElementsAre(unavailable));
    EXPECT_FALSE(monitor.usingTrackpadEdge());
    EXPECT_EQ(monitors.globalScrollCount(), 1u);
    for (int i = 0; i < 10; ++i)
        monitor.start();
    // Eleven loads come from one per start: the first start plus ten more.
    EXPECT_EQ(multitouch.loads, 11) << "each start tries again";
    EXPECT_THAT(world.log.lines, testing::ElementsAre(unavailable));
    EXPECT_EQ(monitors.globalScrollCount(), 1u) << "the old scroll monitor is removed";

    // The fallback still works: -50 and -31 make 81 points of inward travel, past the 80 the
    // right-edge test shows as the limit.
    screens.mouse = {1, 500};
    scroll(-50, Phase::began);
    scroll(-31);
    EXPECT_EQ(swipesAfterRunning(), 1);
}

TEST_F(EdgeSwipeMonitorTest, NoDeviceListOrAnEmptyOneIsTriedAgainWithoutALogLine) {
    // In both modes each start lists the devices again (two lists per mode), and neither mode
    // writes a log line.
    for (Mode mode : {Mode::noList, Mode::emptyList}) {
        multitouch.mode = mode;
        multitouch.lists = 0;
        monitor.start();
        monitor.start();
        EXPECT_FALSE(monitor.usingTrackpadEdge());
        EXPECT_EQ(multitouch.lists, 2);
    }
    EXPECT_TRUE(world.log.lines.empty());
    multitouch.mode = Mode::devices;
    monitor.start();
    EXPECT_TRUE(monitor.usingTrackpadEdge()) << "a later start finds the touchpad";
}

TEST_F(EdgeSwipeMonitorTest, DevicesAreStartedOnceAndOutliveEveryStop) {
    multitouch.mode = Mode::devices;
    multitouch.deviceCount = 2;
    // Two touchpads are found and started on the first start only; stopping leaves them running,
    // and later starts neither reload nor restart them.
    monitor.start();
    EXPECT_TRUE(monitor.usingTrackpadEdge());
    EXPECT_EQ(multitouch.started.size(), 2u);
    monitor.stop();
    monitor.start();
    monitor.start();
    EXPECT_EQ(multitouch.loads, 1);
    EXPECT_EQ(multitouch.started.size(), 2u);
    EXPECT_TRUE(monitor.usingTrackpadEdge());
}

TEST_F(EdgeSwipeMonitorTest, ATouchpadSwipeRunsTheActionOnTheMainLoopOnly) {
    multitouch.mode = Mode::devices;
    monitor.start();
    leftSwipe();
    EXPECT_EQ(swipes, 0) << "the reader thread only queues the action";
    EXPECT_EQ(swipesAfterRunning(), 1);
    leftSwipe(20);
    EXPECT_EQ(swipesAfterRunning(), 2);
}

TEST_F(EdgeSwipeMonitorTest, ASwipeWhileStoppedOrWithThePanelShownDoesNothing) {
    multitouch.mode = Mode::devices;
    monitor.start();
    // Stopping before the touch means no action is queued.
    monitor.stop();
    leftSwipe();
    EXPECT_EQ(swipesAfterRunning(), 0);

    monitor.start();
    leftSwipe(20);
    monitor.stop(); // between the recognition and the queued action
    EXPECT_EQ(swipesAfterRunning(), 0);

    monitor.start();
    // With the panel shown, the recognised swipe is ignored.
    PanelController::shared().show(std::nullopt);
    leftSwipe(30);
    EXPECT_EQ(swipesAfterRunning(), 0);
}

TEST_F(EdgeSwipeMonitorTest, TheSwitchedOffSwipeRunsNeitherSource) {
    multitouch.mode = Mode::devices;
    monitor.start();
    set([](auto& v) { v.swipeEnabled = false; });
    leftSwipe();
    EXPECT_EQ(swipesAfterRunning(), 0) << "the action checks the switch";
    // Restarting with the switch off adds no scroll monitor, so only the touchpad is left, and its
    // action is suppressed too.
    monitor.start();
    EXPECT_EQ(monitors.globalScrollCount(), 0u);
    leftSwipe(20);
    scroll(-100, Phase::began);
    EXPECT_EQ(swipesAfterRunning(), 0);
}

TEST_F(EdgeSwipeMonitorTest, StartHandsTheRecogniserTheCurrentEdge) {
    multitouch.mode = Mode::devices;
    monitor.start();
    set([](auto& v) { v.edge = PanelEdge::right; });
    // The restart hands the recogniser the right edge, so the left-edge swipe is ignored.
    monitor.start();
    leftSwipe();
    EXPECT_EQ(swipesAfterRunning(), 0);
    // Mirror of leftSwipe: the lead moves 0.95 to 0.65 and the trail 0.80 to 0.60, at height 0.4.
    for (int i = 0; i <= 5; ++i) {
        float k = static_cast<float>(i) / 5;
        multitouch.frame({{0.95f - 0.30f * k, 0.4f}, {0.80f - 0.20f * k, 0.4f}}, 20 + i * 0.1);
    }
    EXPECT_EQ(swipesAfterRunning(), 1);
}

TEST_F(EdgeSwipeMonitorTest, FallbackAtTheRightEdgeCountsInwardTravelPastTheDistance) {
    set([](auto& v) { v.edge = PanelEdge::right; });
    monitor.start();
    screens.mouse = {1918, 500}; // 2 points inside the first screen's right border
    // 40 + 40 is exactly 80, which does not fire; one more point makes 81, which does. After the
    // swipe the travel starts over, so 79 is too little.
    scroll(40, Phase::began);
    scroll(40);
    EXPECT_EQ(swipesAfterRunning(), 0) << "80 points is not past 80";
    scroll(1);
    EXPECT_EQ(swipesAfterRunning(), 1);
    scroll(79);
    EXPECT_EQ(swipesAfterRunning(), 1) << "the travel starts again after a swipe";
}

TEST_F(EdgeSwipeMonitorTest, FallbackAwayFromTheEdgeResetsTheTravel) {
    set([](auto& v) { v.edge = PanelEdge::right; });
    monitor.start();
    screens.mouse = {1916, 500}; // 4 points inside
    // Ten scrolls of 20 make 200 points, but 4 points inside the border is outside the edge band,
    // so nothing adds up there.
    for (int i = 0; i < 10; ++i)
        scroll(20);
    EXPECT_EQ(swipesAfterRunning(), 0);
    scroll(70);
    world.queue.runPending(); // the pointer is read when the scroll is handled
    // Moving to 2 points inside starts a new count from this scroll alone, so only 70 points are
    // counted.
    screens.mouse = {1918, 500};
    scroll(70);
    EXPECT_EQ(swipesAfterRunning(), 0) << "the travel away from the edge was dropped";
}

TEST_F(EdgeSwipeMonitorTest, FallbackRules) {
    struct Case {
        const char* name;
        PanelEdge edge;
        Point mouse;
        std::function<void()> scrolls;
        double sinceKey;
        int expected;
    };
    // A began and a changed scroll of the same dx give 82 points in one gesture, just past 80.
    auto twice = [this](double dx, bool natural) {
        return [=, this] {
            scroll(dx, Phase::began, natural);
            scroll(dx, Phase::changed, natural);
        };
    };
    // Natural scrolling reverses the sign. A pointer at x 1920 lies on the second screen, so it is
    // not the first screen's right edge. A key pressed 1.0 s ago still blocks the swipe. A wheel
    // (not precise, no phase) and mostly vertical scrolling never count.
    const std::vector<Case> cases = {
        {"left edge, fingers rightwards", PanelEdge::left, {2, 500}, twice(-41, false), 5, 1},
        {"left edge, natural scrolling", PanelEdge::left, {3, 500}, twice(41, true), 5, 1},
        {"left edge, outward", PanelEdge::left, {0, 500}, twice(41, false), 5, 0},
        {"left edge of the second screen", PanelEdge::left, {1922, 500}, twice(-41, false), 5, 1},
        {"right edge of the second screen", PanelEdge::right, {3199, 500}, twice(41, false), 5, 1},
        {"right border of the first screen is the second's left",
         PanelEdge::right,
         {1920, 500},
         twice(41, false),
         5,
         0},
        {"pointer on no screen", PanelEdge::left, {-5, 500}, twice(-41, false), 5, 0},
        {"a key pressed within the second", PanelEdge::left, {1, 500}, twice(-41, false), 1.0, 0},
        {"a wheel",
         PanelEdge::left,
         {1, 500},
         [this] {
             for (int i = 0; i < 5; ++i)
                 scroll(-41, Phase::none, false, false);
         },
         5,
         0},
        {"more vertical than horizontal",
         PanelEdge::left,
         {1, 500},
         [this] {
             for (int i = 0; i < 5; ++i)
                 scroll(-41, Phase::changed, false, true, 42);
         },
         5,
         0},
        {"a new gesture starts the travel again",
         PanelEdge::left,
         {1, 500},
         [this] {
             // Each began starts the travel again, so two scrolls of 70 never add up past 80.
             scroll(-70, Phase::began);
             scroll(-70, Phase::began);
         },
         5,
         0},
    };
    // Each case restarts the monitor on its edge and clears the count, so earlier cases leave
    // nothing behind.
    for (const auto& c : cases) {
        set([&](auto& v) { v.edge = c.edge; });
        monitor.start();
        screens.mouse = c.mouse;
        inputIdle.seconds = c.sinceKey;
        swipes = 0;
        c.scrolls();
        EXPECT_EQ(swipesAfterRunning(), c.expected) << c.name;
    }
}

TEST_F(EdgeSwipeMonitorTest, FallbackDoesNothingWhileThePanelIsShown) {
    monitor.start();
    PanelController::shared().show(std::nullopt);
    screens.mouse = {1, 500};
    scroll(-100, Phase::began);
    EXPECT_EQ(swipesAfterRunning(), 0);
}

TEST_F(EdgeSwipeMonitorTest, ARefusedScrollMonitorLeavesNoFallback) {
    // When the global monitor is refused, start adds nothing, so there is no scroll fallback.
    monitors.refuseGlobal = true;
    monitor.start();
    EXPECT_EQ(monitors.globalScrollCount(), 0u);
}

TEST_F(EdgeSwipeMonitorTest, ScrollsQueuedForAMonitorThatIsGoneAreDropped) {
    multitouch.mode = Mode::devices;
    // The scroll and the swipe are queued while this monitor exists. Once it is destroyed, neither
    // queued item runs its action, and the touchpads it started keep delivering frames that lead
    // nowhere.
    auto gone = std::make_unique<EdgeSwipeMonitor>(edgeSwipe(), [this] { ++swipes; });
    gone->start();
    screens.mouse = {1, 500};
    scroll(-100, Phase::began);
    leftSwipe();
    gone.reset();
    EXPECT_EQ(swipesAfterRunning(), 0);
    leftSwipe(20);
    EXPECT_EQ(swipesAfterRunning(), 0) << "the touchpad still runs, with no action";
}

} // namespace
} // namespace driftdeck
