// The panel controller on fake displays, window and monitors, with the real session store and
// attention centre on the fake main loop: frames, the slides and their late completions, the
// outside click, the swipe back and the focus handed to the selected terminal.
#include "shell/PanelController.h"

#include "fakes/FakeApplication.h"
#include "fakes/Fixtures.h"
#include "sessions/AttentionCenter.h"
#include "sessions/SessionStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;
using Phase = ScrollEvent::Phase;

// Control points of the curve the slide in must use; later tests also sample it to check what the
// window shows partway through.
constexpr TimingFunction slideIn{{0.2, 0.9}, {0.2, 1.0}};

// Builds a screen whose visible frame starts at dockHeight and is dockHeight + 25 shorter:
// screenAt(0, 1440, 900, 70) has visible frame {0, 70, 1440, 805}.
Screen screenAt(double x, double width, double height, double dockHeight = 0) {
    return {{x, 0, width, height}, {x, dockHeight, width, height - dockHeight - 25}};
}

class PanelControllerTest : public testing::Test, protected test::FakeApplication {
protected:
    // Two screens, the first with a 70-point dock and the second to its right; the pointer starts
    // on the first, and a frontmost application is set so that hiding has one to reactivate.
    PanelControllerTest() {
        screens.list = {screenAt(0, 1440, 900, 70), screenAt(1440, 1920, 1080)};
        screens.mouse = {200, 400};
        workspace.frontmost = RunningApplication{0x1200007};
    }

    // Edits a copy of the preference values, assigns it back and runs the queue, so whatever
    // follows the preferences has reacted before the test goes on.
    void set(auto change) {
        auto values = world.preferences().values.get();
        change(values);
        world.preferences().values = values;
        world.queue.runPending();
    }
    // The window made most recently; after an edge change it is the new one.
    test::FakePanelWindow& window() { return *windows.last(); }
    // Ends every running slide and runs what their completions queue.
    void finishSlides() {
        // Finishing one animation may start another, so the loop runs until none is left before
        // the queue is drained.
        while (!window().animations.empty())
            window().finishAnimation(world.queue);
        world.queue.runPending();
    }
    void showAndSettle() {
        controller->show();
        finishSlides();
        // Clears the call record so later checks see only the calls the test itself causes.
        windows.calls.clear();
    }
    // Sends a scroll addressed to the panel window through the fake monitors; the result says
    // whether the event was swallowed.
    bool swipe(double dx, double dy, Phase phase = Phase::changed, bool natural = false) {
        ScrollEvent event = test::scrollEvent(dx, dy, phase, natural);
        event.windowNumber = window().windowNumber();
        return monitors.scroll(event);
    }
};

TEST_F(PanelControllerTest, ShowPlacesThePanelBeyondTheEdgeThenSlidesItIn) {
    controller->show();

    EXPECT_TRUE(controller->isVisible());
    // The window is made, confined, placed at its hidden frame, made opaque, ordered front and
    // made key before the slide starts.
    EXPECT_THAT(windows.calls, ElementsAre("make", "confine", "setFrame", "setAlpha", "orderFront",
                                           "makeKey", "animate"));
    EXPECT_EQ(window().edge, PanelEdge::left);
    EXPECT_EQ(window().alpha, 1);
    ASSERT_EQ(window().animations.size(), 1u);
    const auto& slide = window().animations[0];
    // The hidden frame lies the panel's 760 width plus 20 beyond the visible frame's left side: 0
    // - 760 - 20 = -780.
    EXPECT_EQ(slide.from, (Rect{-780, 70, 760, 805}));
    EXPECT_EQ(slide.to, (Rect{0, 70, 760, 805}));
    EXPECT_DOUBLE_EQ(slide.duration, 0.28);
    EXPECT_EQ(slide.timing, slideIn);
    EXPECT_EQ(monitors.installedCount(), 2u) << "installed as the slide starts";
    EXPECT_EQ(store->sessions->size(), 1u) << "the first show restores or opens sessions";
}

TEST_F(PanelControllerTest, ShowUsesTheScreenUnderThePointerElseTheMainScreen) {
    // On the second screen, which has no dock, the height is 1080 - 25 = 1055 from y 0.
    screens.mouse = {2000, 1080}; // the top row of the second screen
    controller->show();
    EXPECT_EQ(window().animations[0].to, (Rect{1440, 0, 760, 1055}));
    controller->hide(false);
    finishSlides();

    // A pointer on no screen falls back to the first screen.
    screens.mouse = {-50, -50};
    controller->show();
    EXPECT_EQ(window().animations.back().to, (Rect{0, 70, 760, 805}));

    controller->hide(false);
    finishSlides();
    Screen given = screenAt(1440, 1920, 1080);
    controller->show(given);
    EXPECT_EQ(window().animations.back().to.x, 1440);
}

TEST_F(PanelControllerTest, WithoutAnyScreenShowDoesNothing) {
    screens.list.clear();
    controller->show();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(windows.made.empty());
    EXPECT_EQ(monitors.installedCount(), 0u);
}

TEST_F(PanelControllerTest, ShowingAVisiblePanelChangesNothing) {
    controller->show();
    // The second show neither makes calls nor records the new frontmost application, so hide(true)
    // still reactivates the one recorded first.
    auto recorded = workspace.frontmost;
    workspace.frontmost = RunningApplication{0x999};
    windows.calls.clear();

    controller->show();
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(window().animations.size(), 1u);
    EXPECT_EQ(windows.made.size(), 1u);

    controller->hide(true);
    EXPECT_THAT(workspace.activated, ElementsAre(*recorded));
}

TEST_F(PanelControllerTest, HideSlidesOutAndOrdersOutWhenTheSlideEnds) {
    showAndSettle();
    controller->hide(true);

    // Hiding removes both monitors and reactivates the recorded application at once, while the
    // window stays on screen until the slide out completes.
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(monitors.installedCount(), 0u);
    EXPECT_THAT(workspace.activated, ElementsAre(RunningApplication{0x1200007}))
        << "focus goes back during the slide, not after it";
    ASSERT_EQ(window().animations.size(), 1u);
    const auto& slide = window().animations[0];
    EXPECT_EQ(slide.to, (Rect{-780, 70, 760, 805}));
    // 0.224 is shorter than the 0.28 of the slide in, and the curve eases in instead.
    EXPECT_DOUBLE_EQ(slide.duration, 0.224);
    EXPECT_EQ(slide.timing, TimingFunction::easeIn());
    EXPECT_TRUE(window().onScreen);

    finishSlides();
    EXPECT_FALSE(window().onScreen);
    EXPECT_THAT(windows.calls, ElementsAre("animate", "orderOut"));
}

TEST_F(PanelControllerTest, HideOfAHiddenPanelDoesNothing) {
    // A hide before any show, and one after a finished hide, each do nothing.
    controller->hide(true);
    showAndSettle();
    controller->hide(false);
    finishSlides();
    windows.calls.clear();
    controller->hide(true);
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(workspace.activated.empty());
}

TEST_F(PanelControllerTest, HideWithoutAPreviousApplicationOnlyHides) {
    workspace.frontmost.reset();
    showAndSettle();
    controller->hide(true);
    finishSlides();
    EXPECT_TRUE(workspace.activated.empty());
    EXPECT_FALSE(window().onScreen);
}

TEST_F(PanelControllerTest, ShowingAgainBeforeTheSlideOutEndsKeepsThePanelOnScreen) {
    showAndSettle();
    controller->hide(true);
    // Showing during the slide out reuses the window instead of making a second one.
    controller->show();
    EXPECT_EQ(windows.made.size(), 1u);

    finishSlides(); // the hide's completion runs late, with the panel visible again
    // The hide's late completion finds the panel visible again and leaves the window ordered in.
    EXPECT_TRUE(window().onScreen);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(std::count(windows.calls.begin(), windows.calls.end(), "orderOut"), 0);
    EXPECT_EQ(monitors.installedCount(), 2u);
}

TEST_F(PanelControllerTest, ClickInAnotherApplicationHidesWithoutRestoringFocus) {
    showAndSettle();
    screens.mouse = {1000, 400};
    // The pointer at x 1000 lies beyond the 760-wide panel.
    EXPECT_EQ(monitors.click(), 1u);
    EXPECT_TRUE(controller->isVisible()) << "checked on a later turn";
    world.queue.runPending();
    EXPECT_FALSE(controller->isVisible());
    // The click check hides the panel, but no application is reactivated.
    EXPECT_TRUE(workspace.activated.empty());
}

TEST_F(PanelControllerTest, ClickCheckReadsThePointerWhenItRuns) {
    showAndSettle();
    screens.mouse = {1000, 400};
    monitors.click();
    // The check reads the pointer position when it runs, not when the click arrived.
    screens.mouse = {300, 400}; // inside the panel by the time the check runs
    world.queue.runPending();
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PanelControllerTest, ClickInsideThePanelFrameKeepsIt) {
    showAndSettle();
    // The left edge, one point short of the right edge, and y 875 (70 + 805) all count as inside.
    for (Point inside : {Point{0, 400}, Point{759, 400}, Point{10, 875}}) {
        screens.mouse = inside;
        monitors.click();
        world.queue.runPending();
        EXPECT_TRUE(controller->isVisible()) << inside.x << "," << inside.y;
    }
    screens.mouse = {760, 400}; // the right edge belongs to the neighbour
    monitors.click();
    world.queue.runPending();
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelControllerTest, ClicksNeverHideWhenTheSettingIsOffOrThePanelIsPinned) {
    set([](auto& v) { v.hideOnClickOutside = false; });
    // With the setting off nothing hides; with it back on, pinning blocks both the click and the
    // swipe, and unpinning lets the same click hide.
    showAndSettle();
    screens.mouse = {1000, 400};
    monitors.click();
    world.queue.runPending();
    EXPECT_TRUE(controller->isVisible());

    set([](auto& v) { v.hideOnClickOutside = true; });
    controller->isPinned = true;
    monitors.click();
    world.queue.runPending();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(swipe(-500, 0));
    EXPECT_TRUE(controller->isVisible());

    controller->isPinned = false;
    monitors.click();
    world.queue.runPending();
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelControllerTest, ClickCheckAfterTheControllerIsGoneDoesNothing) {
    showAndSettle();
    screens.mouse = {1000, 400};
    monitors.click();
    // The controller is destroyed before its queued check runs; the check then does nothing, and
    // its monitors are already gone.
    controller.reset();
    world.queue.runPending();
    EXPECT_EQ(monitors.installedCount(), 0u);
}

TEST_F(PanelControllerTest, SwipeTowardsTheEdgeNeedsMoreThanOneAndAHalfTimesTheDistance) {
    showAndSettle(); // left edge, swipeDistance 80: finger travel to the left beyond 120
    // Began, changed and ended each add 40, making exactly 120, which is not more than 120; the
    // following 1 makes 121.
    EXPECT_FALSE(swipe(40, 0, Phase::began));
    EXPECT_FALSE(swipe(40, 0));
    EXPECT_FALSE(swipe(40, 0, Phase::ended));
    EXPECT_TRUE(controller->isVisible()) << "exactly 120 is not enough";
    EXPECT_TRUE(swipe(1, 0)) << "momentum counts too; the hiding event is swallowed";
    EXPECT_FALSE(controller->isVisible());
    EXPECT_THAT(workspace.activated, ElementsAre(RunningApplication{0x1200007}));
}

TEST_F(PanelControllerTest, NaturalScrollingCountsTheOtherSign) {
    showAndSettle();
    // Natural scrolling reverses the sign: -100 and -21 add 121 towards the edge.
    EXPECT_FALSE(swipe(-100, 0, Phase::began, true));
    EXPECT_TRUE(swipe(-21, 0, Phase::changed, true));
}

TEST_F(PanelControllerTest, SwipeOnTheRightEdgeGoesRight) {
    set([](auto& v) { v.edge = PanelEdge::right; });
    showAndSettle();
    EXPECT_FALSE(swipe(100, 0, Phase::began));
    // On the right edge negative deltas count: 100 away and 21 towards leave -79, and 200 more
    // reaches 121.
    EXPECT_FALSE(swipe(-21, 0));
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(swipe(-200, 0));
}

TEST_F(PanelControllerTest, MostlyVerticalScrollsAddNothing) {
    showAndSettle();
    // A vertical delta of half the horizontal one or more makes the event add nothing, here 25
    // against 50; 60 against 121 is under half, so 121 counts.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(swipe(50, 25)) << "half the horizontal delta vertically is too much";
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(swipe(121, 60));
}

TEST_F(PanelControllerTest, SwipingAwayLowersTheSumUntilTheNextBegin) {
    showAndSettle();
    swipe(-100, 0, Phase::began); // away from the left edge
    // After 100 away, 200 towards leaves the sum at 100, and 20 more brings it to 120.
    EXPECT_FALSE(swipe(200, 0));
    EXPECT_FALSE(swipe(20, 0)) << "the sum is at 120";
    // began restarts the sum at 0 before adding this event's 100.
    EXPECT_FALSE(swipe(100, 0, Phase::began)) << "a new swipe starts from nothing";
    EXPECT_FALSE(swipe(20, 0));
    EXPECT_TRUE(swipe(1, 0));
}

TEST_F(PanelControllerTest, SwipeIgnoresWheelsOtherWindowsAndAHiddenPanel) {
    showAndSettle();
    ScrollEvent wheel;
    wheel.scrollingDeltaX = 500;
    wheel.windowNumber = window().windowNumber();
    // A wheel event without precise deltas is ignored, even over the panel.
    EXPECT_FALSE(monitors.scroll(wheel));

    ScrollEvent elsewhere = wheel;
    elsewhere.hasPreciseScrollingDeltas = true;
    elsewhere.windowNumber = window().windowNumber() + 1;
    // Precise deltas addressed to another window are ignored as well.
    EXPECT_FALSE(monitors.scroll(elsewhere));
    EXPECT_TRUE(controller->isVisible());

    swipe(100, 0, Phase::began);
    controller->hide(false);
    // Hiding in the middle of a swipe still removes the monitors.
    EXPECT_EQ(monitors.installedCount(), 0u);
}

TEST_F(PanelControllerTest, FramesOnAThousandPointWideVisibleFrame) {
    screens.list = {{{0, 0, 1000, 800}, {0, 40, 1000, 735}}};
    screens.mouse = {500, 400};
    set([](auto& v) { v.panelWidth = 1400; });
    // A width of 1400 is cut to 960 on the 1000-wide visible frame; the hidden frame sits 20
    // beyond, at -980.
    controller->show();
    EXPECT_EQ(window().animations[0].to, (Rect{0, 40, 960, 735}));
    EXPECT_EQ(window().animations[0].from, (Rect{-980, 40, 960, 735}));
    controller->hide(false);
    finishSlides();

    set([](auto& v) {
        v.panelWidth = 600;
        v.edge = PanelEdge::right;
    });
    controller->show();
    // On the right edge the panel ends at the visible frame's right side, 1000 - 600 = 400, and
    // hides at 1000 + 20 = 1020.
    EXPECT_EQ(window().animations.back().to, (Rect{400, 40, 600, 735}));
    EXPECT_EQ(window().animations.back().from, (Rect{1020, 40, 600, 735}));
    finishSlides();
    controller->hide(false);
    // The slide out returns to that same hidden frame.
    EXPECT_EQ(window().animations.back().to, (Rect{1020, 40, 600, 735}));
}

// The first frame shows the sessions laid out, and the slide runs from that frame on. The
// window is made after them, so its views are built once, with the sessions.
TEST_F(PanelControllerTest, TheFirstShowingStartsItsSessionsBeforeTheWindowIsMapped) {
    std::optional<std::vector<std::string>> callsAtFirstSession;
    sigc::connection connection = SessionStore::shared().sessions.signalAssigned().connect(
        [&](const SessionStore::Sessions&) {
            // Records the window calls at the first assignment to the session list; an empty
            // record means the sessions existed before the window was made.
            if (!callsAtFirstSession)
                callsAtFirstSession = windows.calls;
        });
    controller->show();
    connection.disconnect();
    ASSERT_TRUE(callsAtFirstSession);
    EXPECT_THAT(*callsAtFirstSession, ElementsAre());
    EXPECT_FALSE(SessionStore::shared().sessions->empty());
    EXPECT_THAT(windows.calls, ElementsAre("make", "confine", "setFrame", "setAlpha", "orderFront",
                                           "makeKey", "animate"));
}

// A saved arrangement brings its selected session back for the first frame; the others start
// only once the slide-in has ended, so that they take no frame of it.
TEST_F(PanelControllerTest, TheRestOfARestoreWaitsForTheFirstSlideIn) {
    // The fixture holds three sessions; only the selected one is started for the first show.
    arrangement.values[std::string(SessionStore::arrangementKey)] =
        test::readFixture("arrangements", "three-side-by-side.json");
    controller->show();
    world.queue.runPending();
    EXPECT_EQ(store->sessions->size(), 1u) << "nothing more starts during the slide";
    EXPECT_TRUE(store->isRestoring());

    // The end of the slide in starts the other two and ends the restore.
    finishSlides();
    EXPECT_EQ(store->sessions->size(), 3u);
    EXPECT_FALSE(store->isRestoring());
}

TEST_F(PanelControllerTest, EdgeChangeWhileVisibleShowsANewWindowFromTheNewEdge) {
    showAndSettle();
    set([](auto& v) { v.edge = PanelEdge::right; });
    windows.calls.clear();
    // invalidatePanel while visible drops the old window at once and shows a new one from the
    // right edge.
    controller->invalidatePanel();

    EXPECT_EQ(windows.made.size(), 2u);
    EXPECT_THAT(windows.calls, ElementsAre("orderOut", "make", "confine", "setFrame", "setAlpha",
                                           "orderFront", "makeKey", "animate"))
        << "the old window disappears without a slide";
    EXPECT_EQ(window().edge, PanelEdge::right);
    // From 1440 + 20 = 1460, past the first screen's right side, to 1440 - 760 = 680.
    EXPECT_EQ(window().animations[0].from, (Rect{1440 + 20, 70, 760, 805}));
    EXPECT_EQ(window().animations[0].to, (Rect{1440 - 760, 70, 760, 805}));
    // The hidden frame lies on the second screen: only the first one shows the panel.
    EXPECT_EQ(window().confinedTo, screens.list[0].frame);
    EXPECT_EQ(visiblePart(window().animations[0].from, screens.list[0].frame).width, 0);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(monitors.installedCount(), 2u);
}

TEST_F(PanelControllerTest, EdgeChangeWhileHiddenWaitsForTheNextShow) {
    showAndSettle();
    controller->hide(false);
    finishSlides();
    set([](auto& v) { v.edge = PanelEdge::right; });
    windows.calls.clear();
    // While hidden, invalidatePanel makes no calls; the next show makes the second window on the
    // new edge.
    controller->invalidatePanel();
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_FALSE(controller->isVisible());

    controller->show();
    EXPECT_EQ(windows.made.size(), 2u);
    EXPECT_EQ(window().edge, PanelEdge::right);
}

TEST_F(PanelControllerTest, FirstHideAsksForNotificationPermissionOnce) {
    showAndSettle();
    EXPECT_EQ(notifications.authorizationRequests, 0) << "showing never asks";
    controller->hide(false);
    // The first hide asks during the hide itself; the later show and hide do not ask again.
    EXPECT_EQ(notifications.authorizationRequests, 1);
    finishSlides();
    controller->show();
    controller->hide(true);
    EXPECT_EQ(notifications.authorizationRequests, 1);
}

TEST_F(PanelControllerTest, HideOutsideAnInstalledBundleNeverAsks) {
    // Without a bundle path the request is never made.
    bundle.path.reset();
    showAndSettle();
    controller->hide(false);
    EXPECT_EQ(notifications.authorizationRequests, 0);
}

TEST_F(PanelControllerTest, SlideInEndFocusesTheSelectedTerminalAndClearsItsMark) {
    controller->show();
    auto session = store->selected();
    ASSERT_TRUE(session);
    world.queue.runPending();
    // The mark is set after the session has started, so clearing it below comes from the end of
    // the slide in.
    session->needsAttention = true;
    EXPECT_EQ(window().firstResponder, nullptr);

    window().finishAnimation(world.queue);
    EXPECT_EQ(window().firstResponder, nullptr) << "on a later turn";
    world.queue.runPending();
    // The completion queues the focus; on the next turn the selected terminal's view becomes first
    // responder and its attention mark is cleared.
    EXPECT_EQ(window().firstResponder, &session->terminal.view());
    EXPECT_FALSE(session->needsAttention.get());
}

// The desktop hands the keyboard over a moment after the show asked for it; a program that
// ends at once (one that is not installed) ends in the panel the user watches come in.
TEST_F(PanelControllerTest, TheSessionsOfAPanelSlidingInAreOnScreenBeforeTheKeyboardArrives) {
    // The application is inactive, as while the desktop has not yet handed over the keyboard.
    workspace.active = false;
    controller->show();
    auto session = store->selected();
    ASSERT_TRUE(session);
    session->childFailedToStart();
    world.queue.runPending();
    // A start that fails during the slide in neither marks the session nor posts a notification.
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_TRUE(notifications.posted.empty());

    finishSlides(); // in, and the keyboard went elsewhere
    // After the slide, with the keyboard elsewhere, a bell in the terminal marks the session and
    // posts one notification.
    dynamic_cast<test::FakeTerminalView&>(session->terminal.view()).ring();
    world.queue.runPending();
    EXPECT_TRUE(session->needsAttention.get());
    EXPECT_EQ(notifications.posted.size(), 1u);
}

TEST_F(PanelControllerTest, FocusNeedsAWindowAndASelection) {
    // Without a window the call does nothing; with a window but no selection, nothing becomes
    // first responder.
    controller->focusSelectedTerminal(); // no window yet
    showAndSettle();
    store->selectedID = std::nullopt;
    window().firstResponder = nullptr;
    controller->focusSelectedTerminal();
    EXPECT_EQ(window().firstResponder, nullptr);
}

TEST_F(PanelControllerTest, TakingTheKeyboardBackMakesTheShownPanelKeyWithItsSelection) {
    // Before any show, no window is asked for anything.
    controller->takeKeyboardBack(); // never shown
    EXPECT_THAT(windows.calls, ElementsAre());

    showAndSettle();
    auto second = store->open(Harness::defaults().back(), std::nullopt);
    window().firstResponder = nullptr;
    controller->takeKeyboardBack();
    // The window is made key, then the newly opened second session's terminal becomes first
    // responder.
    EXPECT_THAT(windows.calls, ElementsAre("makeKey", "firstResponder"));
    EXPECT_EQ(window().firstResponder, &second->terminal.view());

    controller->hide(false);
    windows.calls.clear();
    controller->takeKeyboardBack();
    EXPECT_THAT(windows.calls, ElementsAre()) << "a hidden panel stays hidden";
}

TEST_F(PanelControllerTest, TheSessionWhoseTerminalTakesTheKeyboardBecomesSelected) {
    showAndSettle();
    auto first = store->selected();
    auto second = store->open(Harness::defaults().back(), std::nullopt);
    world.queue.runPending();
    ASSERT_EQ(store->selected(), second);

    // The view taking the keyboard selects its session only on a later turn.
    window().firstResponderChanged(first->terminal.view());
    EXPECT_EQ(store->selected(), second) << "on a later turn";
    world.queue.runPending();
    EXPECT_EQ(store->selected(), first);

    // A session closed before the turn comes is not selected again.
    window().firstResponderChanged(second->terminal.view());
    // Closing second before that turn comes leaves first selected, with one session left.
    store->close(second);
    world.queue.runPending();
    EXPECT_EQ(store->selected(), first);
    EXPECT_EQ(store->sessions->size(), 1u);
}

TEST_F(PanelControllerTest, AClickOutsideTheTerminalsFocusesTheSelectedOne) {
    showAndSettle();
    auto second = store->open(Harness::defaults().back(), std::nullopt);
    world.queue.runPending();
    window().firstResponder = nullptr;
    // A click in the window outside every terminal hands the keyboard to the selected session's
    // terminal.
    window().clickedOutsideTerminals();
    EXPECT_EQ(window().firstResponder, &second->terminal.view());
}

TEST_F(PanelControllerTest, RefusedMonitorsLeaveThePanelWorking) {
    // Both kinds of monitor are refused, yet the panel still shows and hides.
    monitors.refuseGlobal = true;
    monitors.refuseLocal = true;
    showAndSettle();
    EXPECT_TRUE(controller->isVisible());
    controller->hide(true);
    finishSlides();
    EXPECT_FALSE(window().onScreen);
}

TEST_F(PanelControllerTest, CompletionsAfterTheControllerIsGoneOnlyClearMarks) {
    // The attention centre asks the fixture's panel, which stays on screen; the slide that
    // ends late is that of a second controller, gone by then.
    showAndSettle();
    auto session = store->selected();
    ASSERT_TRUE(session);
    // A second controller on the same fakes; its show makes the window whose slide completion is
    // taken before the controller is destroyed.
    auto gone = std::make_unique<PanelController>(
        PanelController::Dependencies{screens, windows, monitors, workspace, world.queue});
    gone->show();
    auto completion = window().animations.at(0).completion;
    gone.reset();
    session->needsAttention = true;
    windows.calls.clear();

    // Run after its controller is gone, the completion clears the mark of the selected session and
    // leaves the attention centre with nothing pending.
    completion();
    world.queue.runPending();
    EXPECT_FALSE(session->needsAttention.get()) << "the mark of the session on screen";
    EXPECT_EQ(center->pending.get(), 0);
    EXPECT_TRUE(windows.calls.empty()) << "no window was asked for anything, focus included";
}

TEST_F(PanelControllerTest, StoreAndAttentionSeeThePanelThroughItsInterface) {
    // Used through the SessionPanel interface, as the store and the attention centre see it.
    SessionPanel& panel = *controller;
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(windows.made.size(), 1u);
}

TEST_F(PanelControllerTest, ThePanelIsConfinedToTheScreenItShowsOn) {
    screens.mouse = {2000, 500};
    controller->show();
    // A pointer on the second screen confines the panel to that screen's frame.
    EXPECT_EQ(window().confinedTo, screens.list[1].frame);
    controller->hide(false);
    finishSlides();
    screens.mouse = {200, 500};
    controller->show();
    EXPECT_EQ(window().confinedTo, screens.list[0].frame) << "set again at every show";
}

// The slide onto the left edge of the right-hand screen, sampled along its curve: what shows
// of the window never leaves that screen, and grows from its edge.
TEST(VisiblePart, TheSlideShowsOnlyOnItsOwnScreen) {
    const Rect right{1920, 0, 1920, 1080};
    const Rect shown{1920, 0, 700, 1080};
    // The hidden frame lies 720 left of the right-hand screen's left side: the 700 width plus 20.
    const Rect hidden{1920 - 720, 0, 700, 1080};
    double previous = -1;
    for (int step = 0; step <= 20; ++step) {
        // Each sample moves the frame along the slide-in curve; part is given in window
        // coordinates.
        double p = slideIn.progress(step / 20.0);
        Rect frame{hidden.x + (shown.x - hidden.x) * p, 0, 700, 1080};
        Rect part = visiblePart(frame, right);
        EXPECT_GE(frame.x + part.x, right.minX());
        EXPECT_LE(frame.x + part.x + part.width, right.maxX());
        if (part.width > 0) {
            // A part ending at x 700 is a strip running to the window's own right side.
            EXPECT_DOUBLE_EQ(part.x + part.width, 700) << "the side away from the edge comes first";
        }
        // The shown width never shrinks from one sample to the next.
        EXPECT_GE(part.width, previous);
        previous = part.width;
    }
    EXPECT_EQ(visiblePart(hidden, right).width, 0) << "hidden: nothing shows";
    EXPECT_EQ(visiblePart(shown, right), (Rect{0, 0, 700, 1080})) << "shown: all of it";
}

TEST(VisiblePart, CutsTheWindowToTheArea) {
    struct Case {
        Rect frame;
        Rect expected;
    } cases[] = {
        {{100, 100, 200, 300}, {0, 0, 200, 300}},  // inside
        {{-50, 0, 200, 1080}, {50, 0, 150, 1080}}, // beyond the left edge
        {{1800, 0, 200, 1080}, {0, 0, 120, 1080}}, // beyond the right edge
        {{1920, 0, 200, 1080}, {0, 0, 0, 1080}},   // entirely beyond
        {{0, -10, 10, 20}, {0, 10, 10, 10}},       // below the bottom
    };
    // A frame 50 past the left edge keeps 150 from x 50; one reaching 80 past the right edge keeps
    // 120; one 10 past the bottom keeps 10 from y 10.
    for (const Case& c : cases)
        EXPECT_EQ(visiblePart(c.frame, {0, 0, 1920, 1080}), c.expected);
}

TEST(TimingFunction, RunsFromZeroToOneAlongItsCurve) {
    // With both control points on the diagonal the curve is a straight line, so progress equals
    // time within 1e-6.
    TimingFunction linear{{1.0 / 3, 1.0 / 3}, {2.0 / 3, 2.0 / 3}};
    for (double t : {0.1, 0.25, 0.5, 0.9})
        EXPECT_NEAR(linear.progress(t), t, 1e-6);
    EXPECT_EQ(slideIn.progress(0), 0);
    EXPECT_EQ(slideIn.progress(1), 1);
    // The slide-in curve is past 70 % at a fifth of the time; ease-in is under 10 % there and
    // never falls from one step to the next.
    EXPECT_GT(slideIn.progress(0.2), 0.7) << "most of the way early";
    EXPECT_LT(TimingFunction::easeIn().progress(0.2), 0.1) << "slow start";
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
        double p = TimingFunction::easeIn().progress(i / 100.0);
        EXPECT_GE(p, previous);
        previous = p;
    }
}

} // namespace
} // namespace driftdeck
