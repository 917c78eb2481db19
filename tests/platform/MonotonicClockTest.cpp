// MonotonicClock: uptime never goes back; now() is the wall clock.
#include "platform/linux/MonotonicClock.h"

#include <gtest/gtest.h>

namespace driftdeck {
namespace {

// Reads uptime 100,000 times in a row; ASSERT stops the test at the first backward step instead of
// repeating the failure.
TEST(MonotonicClock, UptimeIsPositiveAndNeverDecreases) {
    MonotonicClock clock;
    double previous = clock.uptime();
    EXPECT_GT(previous, 0.0);
    for (int i = 0; i < 100000; ++i) {
        double current = clock.uptime();
        ASSERT_GE(current, previous);
        previous = current;
    }
}

// Brackets now() between two system_clock readings; LE allows all three to fall on the same tick.
TEST(MonotonicClock, NowIsTheSystemClock) {
    MonotonicClock clock;
    auto before = std::chrono::system_clock::now();
    auto now = clock.now();
    auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
} // namespace driftdeck
