/*
 * Drives the attention centre through a fake world with a manual clock and queue. Tests open
 * sessions, print output, ring bells and toggle the panel, workspace and notification settings,
 * then read three results: each session's needsAttention mark, the centre's pending count and the
 * notifications posted. Queued work runs only inside runPending or advance, so every event is
 * followed by one of them before anything is checked. The grid test plays one random day twice,
 * once with an extra one-second tick, and requires both traces to be identical.
 */
#include "sessions/AttentionCenter.h"

#include "fakes/AttentionWorld.h"
#include "sessions/SessionStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace driftdeck {
namespace {

using testing::ElementsAre;

// The fake world is inherited, so tests call open, printFor, viewOf, titles and setNotify, and
// reach panel, workspace, notifications, store and center without a prefix.
class AttentionTest : public testing::Test, protected test::AttentionWorld {};

// Ten seconds of output in a hidden session: 7 s of silence marks nothing, 8 s marks it, counts
// one pending and posts one notification, and 60 further seconds post nothing more.
TEST_F(AttentionTest, LongBurstThenSilenceInAHiddenSessionIsMarkedAndNotifiedOnce) {
    auto session = open("agent");
    printFor(session, 10);
    world.queue.advance(7);
    EXPECT_FALSE(session->needsAttention.get());
    world.queue.advance(1); // 8 seconds after the last output
    EXPECT_TRUE(session->needsAttention.get());
    EXPECT_EQ(center->pending.get(), 1);
    ASSERT_THAT(titles(), ElementsAre("agent \u00B7 tmp went quiet"));
    const NotificationRequest& n = notifications.posted[0];
    EXPECT_EQ(n.body, "It may have finished, or it may be waiting for you.");
    // The thread identifier and the userInfo both carry the session id, while the notification's
    // own identifier must differ from it.
    EXPECT_EQ(n.threadIdentifier, session->id.string());
    EXPECT_EQ(n.userInfo, (UserInfo{{"session", session->id.string()}}));
    EXPECT_TRUE(n.sound);
    EXPECT_NE(n.identifier, n.threadIdentifier);
    world.queue.advance(60);
    EXPECT_EQ(notifications.posted.size(), 1u);
}

// A three-second burst is too short to count: even 30 s of silence afterwards leaves no mark and
// posts nothing.
TEST_F(AttentionTest, ShortBurstEndsWithoutAMark) {
    auto session = open("agent");
    printFor(session, 3);
    world.queue.advance(30);
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_TRUE(notifications.posted.empty());
}

// The burst reaches its 8 s of silence while the panel is visible, so it is consumed there, and
// hiding the panel afterwards does not bring it back.
TEST_F(AttentionTest, BurstEndingOnScreenIsConsumed) {
    auto session = open("agent");
    panel.visible = true;
    printFor(session, 10);
    world.queue.advance(9);
    panel.visible = false;
    world.queue.advance(30);
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_TRUE(notifications.posted.empty());
}

// Visible bells post nothing. Each hidden bell posts its own notification, two here, but pending
// counts marked sessions, so it stays 1.
TEST_F(AttentionTest, BellsOnScreenDoNothingAndEachHiddenBellNotifies) {
    auto session = open("agent");
    panel.visible = true;
    viewOf(session).ring();
    world.queue.runPending();
    EXPECT_TRUE(notifications.posted.empty());

    panel.visible = false;
    viewOf(session).ring();
    viewOf(session).ring();
    world.queue.runPending();
    ASSERT_THAT(titles(), ElementsAre("agent \u00B7 tmp needs you", "agent \u00B7 tmp needs you"));
    EXPECT_EQ(notifications.posted[0].body, "The program rang the terminal bell.");
    EXPECT_EQ(center->pending.get(), 1);
}

// An exit with no code is reported as code 0, and a failed start is reported as code 127.
TEST_F(AttentionTest, ExitBodiesCarryTheRecordedCode) {
    auto a = open("a");
    auto b = open("b");
    a->childExited(std::nullopt);
    b->childFailedToStart();
    world.queue.runPending();
    ASSERT_EQ(notifications.posted.size(), 2u);
    EXPECT_EQ(notifications.posted[0].title, "a \u00B7 tmp ended");
    EXPECT_EQ(notifications.posted[0].body, "Its program exited (code 0).");
    EXPECT_EQ(notifications.posted[1].body, "Its program exited (code 127).");
    EXPECT_EQ(center->pending.get(), 2);
}

// While notifications are off, a bell marks nothing. A burst that ends in that time (9 s) is used
// up, so turning them back on and waiting 30 s still marks nothing, and authorization is never
// asked for.
TEST_F(AttentionTest, WithNotificationsOffNothingIsMarkedButBurstsAreConsumed) {
    auto session = open("agent");
    setNotify(false);
    viewOf(session).ring();
    world.queue.runPending();
    printFor(session, 10);
    world.queue.advance(9);
    EXPECT_FALSE(session->needsAttention.get());
    setNotify(true);
    world.queue.advance(30);
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_TRUE(notifications.posted.empty());
    EXPECT_EQ(notifications.authorizationRequests, 0);
}

// In tabs, b takes a's pane, so a is off screen and markSeen leaves its mark. Selecting a clears
// the mark at the assignment itself, with no tick.
TEST_F(AttentionTest, InTabsOnlyTheSelectedSessionIsSeen) {
    auto a = open("a");
    auto b = open("b"); // tabs: b replaces a's pane
    a->childExited(0);
    world.queue.runPending();
    ASSERT_TRUE(a->needsAttention.get());
    panel.visible = true;
    center->markSeen();
    EXPECT_TRUE(a->needsAttention.get());
    store->selectedID = a->id;
    EXPECT_FALSE(a->needsAttention.get());
    EXPECT_EQ(center->pending.get(), 0);
}

// A visible panel in an inactive workspace counts as off screen: the bell marks and markSeen
// clears nothing. Once the workspace is active again, the next one-second tick clears the mark.
TEST_F(AttentionTest, AnotherActiveApplicationMeansNothingIsOnScreen) {
    auto session = open("agent");
    panel.visible = true;
    workspace.active = false;
    viewOf(session).ring();
    world.queue.runPending();
    EXPECT_TRUE(session->needsAttention.get());
    center->markSeen();
    EXPECT_TRUE(session->needsAttention.get());
    workspace.active = true;
    world.queue.advance(1); // the tick clears what is on screen
    EXPECT_FALSE(session->needsAttention.get());
}

// A shown panel asks for the keyboard, which the desktop hands over a moment later: the
// sessions sliding in are on screen already.
TEST_F(AttentionTest, APanelSlidingInIsOnScreenBeforeTheKeyboardArrives) {
    auto session = open("agent");
    panel.visible = true;
    panel.slidingIn = true;
    workspace.active = false;
    // While the panel is sliding in, the failed start counts as seen, so it neither marks nor
    // posts.
    session->childFailedToStart();
    world.queue.runPending();
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_TRUE(notifications.posted.empty());

    panel.slidingIn = false; // in, but the keyboard went elsewhere
    // Once the slide is over and the workspace is still inactive, a bell marks the session and
    // notifies again.
    viewOf(session).ring();
    world.queue.runPending();
    EXPECT_TRUE(session->needsAttention.get());
    EXPECT_THAT(titles(), ElementsAre("agent \u00B7 tmp needs you"));
}

// pendingSeen records every published value. Three rings of a count once (1), b makes it 2, and
// both sessions shown in a split with two markSeen calls add a single 0.
TEST_F(AttentionTest, PendingIsPublishedOnlyWhenItChanges) {
    auto a = open("a");
    auto b = open("b");
    for (int i = 0; i < 3; ++i)
        viewOf(a).ring();
    viewOf(b).ring();
    world.queue.runPending();
    world.queue.advance(3);
    panel.visible = true;
    store->root =
        PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(a->id), PaneNode::leaf(b->id)});
    center->markSeen();
    center->markSeen();
    EXPECT_EQ(pendingSeen, (std::vector<std::int64_t>{0, 1, 2, 0}));
}

// The click only queues work: nothing is shown until runPending selects a, shows the panel once
// and clears a's mark.
TEST_F(AttentionTest, ClickSelectsAnExistingSessionShowsThePanelAndMarksSeen) {
    auto a = open("a");
    auto b = open("b");
    viewOf(a).ring();
    world.queue.runPending();
    ASSERT_EQ(notifications.posted.size(), 1u);
    notifications.clicked.emit(notifications.posted[0].userInfo);
    EXPECT_EQ(panel.shows, 0) << "the work is queued";
    world.queue.runPending();
    EXPECT_EQ(store->selectedID.get(), a->id);
    EXPECT_EQ(panel.shows, 1);
    EXPECT_FALSE(a->needsAttention.get());
    // The cast marks b as used; b stays open for the whole test.
    static_cast<void>(b);
}

// A click for a closed session, an empty userInfo and a non-uuid value each just show the panel: b
// stays selected, and there are three shows for three clicks.
TEST_F(AttentionTest, ClickOfAClosedOrUnknownSessionOnlyShowsThePanel) {
    auto a = open("a");
    auto b = open("b");
    viewOf(a).ring();
    world.queue.runPending();
    UserInfo info = notifications.posted.at(0).userInfo;
    store->close(a);
    for (const UserInfo& click : {info, UserInfo{}, UserInfo{{"session", "not-a-uuid"}}}) {
        notifications.clicked.emit(click);
        world.queue.runPending();
        EXPECT_EQ(store->selectedID.get(), b->id);
    }
    EXPECT_EQ(panel.shows, 3);
}

// With a bundle path that points into a build folder, marks and the pending count still work, but
// nothing is posted and authorization is never requested.
TEST_F(AttentionTest, OutsideABundleSessionsAreMarkedButNothingIsPosted) {
    bundle.path = "/home/dev/driftdeck/build/src";
    auto session = open("agent");
    viewOf(session).ring();
    world.queue.runPending();
    EXPECT_TRUE(session->needsAttention.get());
    EXPECT_EQ(center->pending.get(), 1);
    EXPECT_TRUE(notifications.posted.empty());
    center->ensureAuthorization();
    EXPECT_EQ(notifications.authorizationRequests, 0);
}

// Two posts and an explicit ensureAuthorization call still add up to one authorization request.
TEST_F(AttentionTest, AuthorizationIsAskedOncePerRun) {
    auto session = open("agent");
    viewOf(session).ring();
    viewOf(session).ring();
    world.queue.runPending();
    center->ensureAuthorization();
    EXPECT_EQ(notifications.authorizationRequests, 1);
    EXPECT_EQ(notifications.posted.size(), 2u);
}

// A closed session drops out of pending at the next tick, one second later.
TEST_F(AttentionTest, AClosedSessionLeavesTheCount) {
    auto a = open("a");
    auto b = open("b");
    viewOf(a).ring();
    world.queue.runPending();
    ASSERT_EQ(center->pending.get(), 1);
    store->close(a);
    world.queue.advance(1);
    EXPECT_EQ(center->pending.get(), 0);
    static_cast<void>(b);
}

// With no output no timer exists. A short burst costs at most two firings and leaves no timer
// behind. A mark keeps a one-second tick running (5 firings in 5 s) until it is cleared on screen,
// after which 60 s pass with no firings.
TEST_F(AttentionTest, NothingWakesTheLoopWhileNoBurstIsOpenAndNoMarkWaits) {
    auto session = open("agent");
    world.queue.advance(60);
    EXPECT_EQ(world.queue.timerFirings(), 0u) << "no output yet";
    EXPECT_EQ(world.queue.timerCount(), 0u);

    printFor(session, 3); // a short burst: it ends unmarked 8 s after its last output
    world.queue.advance(60);
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_LE(world.queue.timerFirings(), 2u) << "one test when the burst can end";
    EXPECT_EQ(world.queue.timerCount(), 0u);

    // A mark waits to be seen: ticks run until it is cleared on screen, then stop.
    auto before = world.queue.timerFirings();
    viewOf(session).ring();
    world.queue.advance(5);
    EXPECT_EQ(world.queue.timerFirings() - before, 5u);
    panel.visible = true;
    world.queue.advance(1);
    EXPECT_FALSE(session->needsAttention.get());
    before = world.queue.timerFirings();
    world.queue.advance(60);
    EXPECT_EQ(world.queue.timerFirings(), before);
}

// A test is only due 8 s after the latest output, so 120 chunks a quarter-second apart may wake
// the loop at most 120/8 + 1 = 16 times; the 8 s of silence afterwards then marks the session.
TEST_F(AttentionTest, OngoingOutputWakesTheLoopOnlyWhenTheBurstCanEnd) {
    auto session = open("agent");
    for (int i = 0; i < 120; ++i) { // two minutes of output, four chunks a second
        viewOf(session).output();
        world.queue.advance(0.25);
    }
    EXPECT_LE(world.queue.timerFirings(), 120u / 8 + 1);
    world.queue.advance(8);
    EXPECT_TRUE(session->needsAttention.get());
}

// Skipping ticks must change nothing a user or subscriber can see. The same random day is
// played twice: once as the centre schedules itself, once with an extra tick on every second
// of its grid (a plain one-second timer). Marks, counts and notifications must come at the
// same moments in both. Times are whole eighths of a second, so they add up exactly.
class AttentionGridTest : public testing::TestWithParam<unsigned> {
protected:
    // Each play builds its own world and returns a trace of pending values, mark changes and
    // posted titles. With everySecond set, a repeating one-second timer also calls tick.
    static std::vector<std::string> play(unsigned seed, bool everySecond) {
        test::AttentionWorld w;
        std::vector<std::string> trace;
        // Each trace line is prefixed with the clock's uptime, so the two plays must agree on
        // timing as well as on order.
        auto at = [&] { return std::to_string(w.world.clock.uptime()) + " "; };
        ScopedConnection pending(sigc::connection(w.center->pending.signalAssigned().connect(
            [&](std::int64_t n) { trace.push_back(at() + "pending " + std::to_string(n)); })));
        std::unique_ptr<RepeatingTimer> plain;
        if (everySecond)
            plain = w.world.queue.repeating(1.0, 0.1, [&] { w.center->tick(); });

        std::vector<std::shared_ptr<TerminalSession>> sessions;
        std::vector<ScopedConnection> marks;
        for (const char* name : {"a", "b", "c"}) {
            sessions.push_back(w.open(name));
            std::string label = name;
            marks.emplace_back(sigc::connection(
                sessions.back()->needsAttention.signalAssigned().connect([&, label](bool on) {
                    trace.push_back(at() + label + (on ? " marked" : " clear"));
                })));
        }
        // Draws depend only on the seed, never on the centre's state, so both plays perform the
        // same steps at the same times.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::size_t posted = 0;
        // Each of the 600 steps waits 0 to 23 eighths of a second and then picks an action by
        // percentage: 55 output, 5 ring, 10 panel, 6 workspace, 10 select, 5 markSeen, 3 notify, 3
        // clear, 3 layout.
        for (int step = 0; step < 600; ++step) {
            w.world.queue.advance(pick(24) / 8.0);
            auto& session = sessions[static_cast<std::size_t>(pick(3))];
            int action = pick(100);
            if (action < 55)
                w.viewOf(session).output();
            else if (action < 60)
                w.viewOf(session).ring();
            else if (action < 70)
                w.panel.visible = !w.panel.visible;
            else if (action < 76)
                w.workspace.active = !w.workspace.active;
            else if (action < 86)
                w.store->selectedID = session->id;
            else if (action < 91)
                w.center->markSeen();
            else if (action < 94)
                w.setNotify(pick(2) == 0);
            else if (action < 97)
                session->needsAttention = false; // a pane's Restart
            else
                w.setLayout(pick(2) ? SessionLayout::tabs : SessionLayout::sideBySide);
            // Queued work runs before new posts are copied, so a post is stamped with the time of
            // the step that caused it.
            w.world.queue.runPending();
            for (; posted < w.notifications.posted.size(); ++posted)
                trace.push_back(at() + "posted " + w.notifications.posted[posted].title);
        }
        return trace;
    }
};

TEST_P(AttentionGridTest, SkippedTicksChangeNothingObservable) {
    auto scheduled = play(GetParam(), false);
    auto plain = play(GetParam(), true);
    // A trace of over 20 entries ensures the equality below compares real events and is not just
    // two empty traces.
    EXPECT_GT(scheduled.size(), 20u) << "the day should hold marks and notifications";
    EXPECT_EQ(scheduled, plain);
}

// Range excludes its end, so the seeds are 1 to 20.
INSTANTIATE_TEST_SUITE_P(RandomDays, AttentionGridTest, testing::Range(1u, 21u));

} // namespace
} // namespace driftdeck
