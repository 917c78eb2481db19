// ScrollGestureStart: the first scroll after a pause begins a gesture.
#include "platform/ScrollGestureStart.h"

#include <gtest/gtest.h>
#include <vector>

namespace driftdeck {
namespace {

TEST(ScrollGestureStart, BeginsAfterAPauseOnly) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<bool> begins;
    };
    // Together the cases put the pause threshold above 0.14 s and at or below 0.151 s, counted
    // from the previous event, not from the gesture's start.
    const std::vector<Case> cases = {
        {"first event", {10.0}, {true}},
        {"one movement", {10.0, 10.01, 10.02, 10.16}, {true, false, false, false}},
        {"a short gap continues", {10.0, 10.14}, {true, false}},
        {"over the pause begins anew", {10.0, 10.151, 10.16}, {true, true, false}},
        {"two swipes", {1.0, 1.01, 2.0, 2.01}, {true, false, true, false}},
        {"time going back begins anew", {5.0, 4.0}, {true, true}},
    };
    for (const auto& c : cases) {
        // A fresh detector for each case, so the last time seen in one case cannot turn the next
        // case's first event into a continuation.
        ScrollGestureStart start;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(start.begins(c.times[i]), c.begins[i]) << c.name << " at " << i;
    }
}

} // namespace
} // namespace driftdeck
