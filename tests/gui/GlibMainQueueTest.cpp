// GlibMainQueue on the real GLib main loop: later turns, FIFO order, other threads, timers.
#include "platform/linux/GlibMainQueue.h"

#include "gui/MainLoop.h"

#include <functional>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace driftdeck {
namespace {

using test::runMainLoopUntil;

// State lives in the fixture so that nothing a task captures dies before the loop drains.
class GlibMainQueueTest : public testing::Test {
protected:
    // The timers are destroyed before the drain so that none of them ticks again. Draining then
    // runs the tasks that are still queued, while the fixture members they capture are alive.
    void TearDown() override {
        timer.reset();
        pacer.reset();
        test::drainMainLoop();
    }

    GlibMainQueue queue;
    std::vector<int> order;
    int ticks = 0;
    int paces = 0;
    std::unique_ptr<Timer> timer;
    std::unique_ptr<RepeatingTimer> pacer;
    std::thread::id ranOn;
};

TEST_F(GlibMainQueueTest, AsyncRunsOnALaterTurnInCallOrder) {
    queue.async([this] {
        order.push_back(1);
        // This is posted while task 1 runs, so it goes behind 2 and 3, which were already queued.
        queue.async([this] { order.push_back(4); }); // queued behind the ones already posted
    });
    queue.async([this] { order.push_back(2); });
    queue.async([this] { order.push_back(3); });
    // async never runs a task inside the call itself.
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(runMainLoopUntil([this] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A chain of idle work never starves async tasks, nor work at drawing's priority: both run
// before the chain's second piece.
struct IdleChain {
    // -1 means the callback has not run; the test expects each to record 0 pieces, meaning it ran
    // before the first idle piece.
    int pieces = 0;
    int atAsync = -1;
    int atRedraw = -1;
};

TEST_F(GlibMainQueueTest, IdleWorkWaitsForEverythingMoreUrgent) {
    IdleChain chain;
    // Each piece queues the next until 50 have run. `piece` stays on the stack until
    // runMainLoopUntil returns, and that happens only after the last piece, which queues nothing.
    std::function<void()> piece = [&] {
        if (++chain.pieces < 50)
            queue.whenIdle(piece);
    };
    queue.whenIdle(piece);
    queue.async([&] { chain.atAsync = chain.pieces; });
    // GDK_PRIORITY_REDRAW ranks above the default idle priority, so this source should overtake
    // the chain.
    g_idle_add_full(
        GDK_PRIORITY_REDRAW,
        [](gpointer data) {
            auto* c = static_cast<IdleChain*>(data);
            c->atRedraw = c->pieces;
            return G_SOURCE_REMOVE;
        },
        &chain, nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return chain.pieces == 50; }));
    EXPECT_EQ(chain.atAsync, 0);
    EXPECT_EQ(chain.atRedraw, 0);
}

TEST_F(GlibMainQueueTest, TasksFromAnotherThreadRunOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    // All 101 tasks are posted and the thread is joined before the main loop runs at all, so
    // ordering does not depend on how the threads are scheduled.
    std::thread poster([this] {
        for (int i = 0; i < 100; ++i)
            queue.async([this, i] { order.push_back(i); });
        queue.async([this] { ranOn = std::this_thread::get_id(); });
    });
    poster.join();

    // The ranOn task was posted last, so once it has run, FIFO order means all 100 numbered tasks
    // have run too.
    ASSERT_TRUE(runMainLoopUntil([this] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, mainThread);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST_F(GlibMainQueueTest, ARepeatingTimerFiresRepeatedly) {
    timer = queue.repeating(0.01, 0.0, [this] { ++ticks; });
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(runMainLoopUntil([this] { return ticks >= 3; }));
}

TEST_F(GlibMainQueueTest, AWholeSecondTimerWithToleranceFires) {
    timer = queue.repeating(1.0, 1.0, [this] { ++ticks; });
    // The 10 s deadline leaves room for a one-second interval that is stretched by its second
    // argument.
    EXPECT_TRUE(runMainLoopUntil([this] { return ticks >= 1; }, std::chrono::seconds(10)));
}

TEST_F(GlibMainQueueTest, ADestroyedTimerStopsFiring) {
    timer = queue.repeating(0.005, 0.0, [this] { ++ticks; });
    ASSERT_TRUE(runMainLoopUntil([this] { return ticks >= 2; }));
    timer.reset();
    const int ticksWhenStopped = ticks;

    // Another timer paces the loop through several of the stopped timer's intervals.
    pacer = queue.repeating(0.005, 0.0, [this] { ++paces; });
    ASSERT_TRUE(runMainLoopUntil([this] { return paces >= 10; }));
    EXPECT_EQ(ticks, ticksWhenStopped);
}

TEST_F(GlibMainQueueTest, ATimerMayBeDestroyedFromItsOwnTick) {
    timer = queue.repeating(0.005, 0.0, [this] {
        ++ticks;
        // Destroys the very timer whose callback is running; exactly one tick must be counted.
        timer.reset();
    });
    pacer = queue.repeating(0.005, 0.0, [this] { ++paces; });
    ASSERT_TRUE(runMainLoopUntil([this] { return paces >= 10; }));
    EXPECT_EQ(ticks, 1);
}

TEST_F(GlibMainQueueTest, AOneShotTimerFiresOnceNotEarlyAndMayOutliveItsFiring) {
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fired;
    timer = queue.after(0.02, [&] {
        ++ticks;
        fired = std::chrono::steady_clock::now();
    });
    pacer = queue.repeating(0.005, 0.0, [this] { ++paces; });
    // Ten paces take about 50 ms, well past the 20 ms delay, so a second firing would have had
    // time to show.
    ASSERT_TRUE(runMainLoopUntil([this] { return ticks == 1 && paces >= 10; }));
    EXPECT_EQ(ticks, 1);
    // 0.02 s is 20 ms; the timer must not fire before it.
    EXPECT_GE(fired - start, std::chrono::milliseconds(20));
    timer.reset(); // after it fired: nothing to remove, no warning
}

TEST_F(GlibMainQueueTest, AOneShotTimerDestroyedBeforeItsTimeNeverFires) {
    timer = queue.after(0.01, [this] { ++ticks; });
    // Destroyed before the loop has run once, so the timer never gets a chance to fire.
    timer.reset();
    pacer = queue.repeating(0.005, 0.0, [this] { ++paces; });
    ASSERT_TRUE(runMainLoopUntil([this] { return paces >= 10; }));
    EXPECT_EQ(ticks, 0);
}

} // namespace
} // namespace driftdeck
