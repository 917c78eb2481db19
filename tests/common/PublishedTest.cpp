/*
 * Exercises Published<T>: a sink first gets the current value and then every assignment, repeats
 * included; operators such as map, removeDuplicates and dropFirst apply in the order chained;
 * receiveOn defers delivery to a main queue; and a subscription stops on cancel or destruction.
 */
#include "common/Published.h"

#include "fakes/FakeMainQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

TEST(Published, EveryAssignmentIsPublishedAndTheRuleSeesThePreviousValue) {
    Published<int> value(1);
    std::vector<int> seen;
    std::vector<std::pair<int, int>> rule; // (previous, current)
    value.setRule([&](const int& previous) { rule.emplace_back(previous, value.get()); });
    auto sub = value.stream().sink([&](const int& v) { seen.push_back(v); });

    value = 2;
    value = 2;
    value.set(3);

    // The leading 1 is the value current at subscription; the second 2 shows an equal assignment
    // is still published.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 3}));
    // The rule runs after the new value is stored: get() already returns it.
    EXPECT_EQ(rule, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {2, 3}}));
}

TEST(Published, OperatorsComposeInOrder) {
    Published<std::string> value("tabs");
    std::vector<std::size_t> seen;
    auto sub = value.stream()
                   .map([](const std::string& s) { return s.size(); })
                   .removeDuplicates()
                   .dropFirst()
                   .sink([&](const std::size_t& n) { seen.push_back(n); });

    // The initial "tabs" gave 4, passed by removeDuplicates and then dropped, so this second 4 is
    // a duplicate.
    value = "tabs";    // same length as the dropped first value: removed as a duplicate
    value = "stacked"; // 7
    value = "stacked";
    value = "tabs"; // 4

    EXPECT_EQ(seen, (std::vector<std::size_t>{7, 4}));
}

TEST(Published, ReceiveOnDeliversOnALaterTurnAndNotAfterCancel) {
    test::FakeClock clock;
    test::FakeMainQueue queue(clock);
    Published<int> value(0);
    std::vector<int> seen;
    auto sub = value.stream().receiveOn(queue).sink([&](const int& v) { seen.push_back(v); });

    value = 1;
    EXPECT_TRUE(seen.empty()) << "delivery must wait for the main loop";
    // Even the current value 0 was queued rather than delivered at subscription.
    queue.runPending();
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    value = 2;
    // 2 is already queued when cancel runs; that queued delivery is still suppressed.
    sub.cancel();
    value = 3;
    queue.runPending();
    EXPECT_EQ(seen, (std::vector<int>{0, 1})) << "a cancelled subscription delivers nothing";
}

TEST(Published, DestroyingTheSubscriptionDisconnects) {
    Published<int> value(0);
    int calls = 0;
    {
        auto sub = value.stream().sink([&](const int&) { ++calls; });
        // Moving keeps the connection; destroying the moved-to subscription at the end of this
        // scope disconnects.
        Subscription moved = std::move(sub);
        value = 1;
    }
    value = 2;
    EXPECT_EQ(calls, 2); // the current value and the first assignment
}

TEST(Published, EachSubscriptionKeepsItsOwnOperatorState) {
    Published<int> value(5);
    std::vector<int> a;
    std::vector<int> b;
    auto stream = value.stream().removeDuplicates().dropFirst();
    auto subA = stream.sink([&](const int& v) { a.push_back(v); });
    value = 6;
    // subB subscribes at 6: its own dropFirst drops that 6 and its own removeDuplicates removes
    // the repeat, while subA, having dropped 5, kept the first 6.
    auto subB = stream.sink([&](const int& v) { b.push_back(v); });
    value = 6;
    value = 7;
    EXPECT_EQ(a, (std::vector<int>{6, 7}));
    EXPECT_EQ(b, (std::vector<int>{7}));
}

} // namespace
} // namespace driftdeck
