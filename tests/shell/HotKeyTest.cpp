// HotKey against a fake desktop: presses reach the main queue, registrations replace each
// other, refusals and out-of-range values leave none, and going away unregisters.
#include "shell/HotKey.h"

#include "fakes/FakeHotKeyRegistrar.h"
#include "fakes/FakeMainQueue.h"
#include "platform/UserEventTime.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

using test::FakeHotKeyRegistrar;
using Calls = std::vector<std::string>;

// Each test starts from a HotKey built on the fake registrar and the fake main queue, with no key
// registered; its action only counts its runs in actions.
class HotKeyTest : public testing::Test {
protected:
    test::FakeClock clock;
    test::FakeMainQueue queue{clock};
    FakeHotKeyRegistrar registrar;
    int actions = 0;
    // Held through a unique_ptr so a test can destroy the HotKey with reset and check what its
    // teardown leaves on the registrar.
    std::unique_ptr<HotKey> hotKey =
        std::make_unique<HotKey>(registrar, queue, [this] { ++actions; });
};

TEST_F(HotKeyTest, CreatingRegistersNothingButInstallsTheHandler) {
    EXPECT_TRUE(registrar.calls.empty());
    // pressed is already set while calls is empty: the press handler goes in at construction,
    // apart from any registration.
    EXPECT_TRUE(registrar.pressed);
}

TEST_F(HotKeyTest, APressRunsTheActionOnALaterTurnOfTheMainQueue) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    registrar.press();
    // registrar.press() stands for the desktop calling the handler; the handler only queues the
    // action, so the count stays 0 until runPending.
    EXPECT_EQ(actions, 0) << "never inside the handler";
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.runPending();
    EXPECT_EQ(actions, 1);
}

// The window the action activates answers the press with the press's own time; work after
// it answers no press.
TEST_F(HotKeyTest, TheActionRunsWithItsPressTime) {
    std::vector<std::uint32_t> seen;
    // Resetting first destroys the fixture's HotKey, whose teardown removes the press handler,
    // before the replacement installs its own on the same registrar.
    hotKey.reset();
    hotKey = std::make_unique<HotKey>(registrar, queue,
                                      [&] { seen.push_back(UserEventTime::current()); });
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    registrar.press(4242);
    registrar.press(4300);
    // Both presses are queued but no action has run, so nothing has set the press time yet.
    EXPECT_EQ(UserEventTime::current(), 0u) << "not before the action runs";
    queue.runPending();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{4242, 4300}));
    // Back to 0 after the actions: each press time is set only while its own action runs.
    EXPECT_EQ(UserEventTime::current(), 0u);
}

TEST_F(HotKeyTest, EveryPressRunsTheActionOnce) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    registrar.press();
    registrar.press();
    registrar.press();
    queue.runPending();
    EXPECT_EQ(actions, 3);
}

TEST_F(HotKeyTest, RegisteringReplacesThePreviousCombination) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    ASSERT_TRUE(hotKey->registerKey(17, 4096));
    // A new registration first unregisters the current combination and then registers the new one,
    // in that order.
    EXPECT_EQ(registrar.calls, (Calls{"register 49 6144", "unregister", "register 17 4096"}));
    EXPECT_EQ(registrar.registered, (FakeHotKeyRegistrar::Combination{17, 4096}));
}

TEST_F(HotKeyTest, RegisteringTheSameCombinationAgainSucceeds) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    EXPECT_TRUE(hotKey->registerKey(49, 6144));
    EXPECT_EQ(registrar.calls, (Calls{"register 49 6144", "unregister", "register 49 6144"}));
}

TEST_F(HotKeyTest, ARefusedCombinationLeavesNoHotKey) {
    registrar.refused.insert({17, 6144});
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    // The previous combination was unregistered before the refusal, so registerKey returns false
    // with nothing registered at all.
    EXPECT_FALSE(hotKey->registerKey(17, 6144));
    EXPECT_FALSE(registrar.registered);

    registrar.press();
    queue.runPending();
    EXPECT_EQ(actions, 0) << "the previous shortcut is gone too";

    // Nothing is registered, so the next registration unregisters nothing first.
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    EXPECT_EQ(registrar.calls,
              (Calls{"register 49 6144", "unregister", "register 17 6144", "register 49 6144"}));
}

// Held as 64-bit signed values so a case can lie below 0 or above 4294967295, the bounds
// TheEdgesOfTheRangeArePassedOn shows passing.
struct OutOfRange {
    std::int64_t keyCode;
    std::int64_t modifiers;
};

class HotKeyOutOfRange : public HotKeyTest, public testing::WithParamInterface<OutOfRange> {};

TEST_P(HotKeyOutOfRange, IsNotRegisteredAndRemovesThePreviousOne) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    EXPECT_FALSE(hotKey->registerKey(GetParam().keyCode, GetParam().modifiers));
    // The previous key is unregistered but no register call follows: an out-of-range value is
    // turned away before it reaches the registrar.
    EXPECT_EQ(registrar.calls, (Calls{"register 49 6144", "unregister"}));
    EXPECT_FALSE(registrar.registered);
}

INSTANTIATE_TEST_SUITE_P(Values, HotKeyOutOfRange,
                         testing::Values(OutOfRange{-1, 6144}, OutOfRange{4294967296, 6144},
                                         OutOfRange{49, -1}, OutOfRange{49, 4294967296},
                                         OutOfRange{INT64_MIN, INT64_MAX}));

TEST_F(HotKeyTest, TheEdgesOfTheRangeArePassedOn) {
    EXPECT_TRUE(hotKey->registerKey(0, 0));
    // 4294967295 is the largest 32-bit unsigned value; it reaches the registrar unchanged in both
    // fields.
    EXPECT_TRUE(hotKey->registerKey(4294967295, 4294967295));
    EXPECT_EQ(registrar.registered, (FakeHotKeyRegistrar::Combination{4294967295u, 4294967295u}));
}

TEST_F(HotKeyTest, GoingAwayUnregistersAndRemovesTheHandler) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    hotKey.reset();
    EXPECT_FALSE(registrar.registered);
    EXPECT_FALSE(registrar.pressed);
    EXPECT_EQ(registrar.calls.back(), "unregister");
}

TEST_F(HotKeyTest, GoingAwayWithoutAHotKeyUnregistersNothing) {
    hotKey.reset();
    EXPECT_TRUE(registrar.calls.empty());
}

TEST_F(HotKeyTest, APressQueuedBeforeGoingAwayDoesNothingAfterwards) {
    ASSERT_TRUE(hotKey->registerKey(49, 6144));
    registrar.press();
    hotKey.reset();
    queue.runPending();
    // The press was queued while the HotKey lived; once it is destroyed, running that queued work
    // no longer runs the action.
    EXPECT_EQ(actions, 0);
}

} // namespace
} // namespace driftdeck
