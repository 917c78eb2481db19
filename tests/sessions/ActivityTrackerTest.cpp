/*
 * ActivityTracker receives output times through recordOutput and answers wentQuiet(now), possibly
 * from another thread. The cases, with a gap of 8 and a minimum of 4, pin down the rule. Outputs
 * at most 8 apart form one burst. A burst that lasted at least 4 answers true exactly once, at the
 * first test at least 8 after its last output. A shorter burst closes without ever answering true.
 */
#include "sessions/ActivityTracker.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using driftdeck::ActivityTracker;

namespace {

// output records the time at. test calls wentQuiet(at) and compares with expect, which output
// steps ignore.
struct Step {
    enum Kind { output, test } kind;
    double at;
    bool expect = false; // for tests
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

class ActivityTrackerCases : public testing::TestWithParam<Case> {};

TEST_P(ActivityTrackerCases, AnswersAsExpected) {
    // The cases show 8 as the quiet gap that ends a burst and 4 as the shortest burst that counts.
    ActivityTracker tracker(8, 4);
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::output)
            tracker.recordOutput(step.at);
        else
            EXPECT_EQ(tracker.wentQuiet(step.at), step.expect) << "test at " << step.at;
    }
}

using S = Step;
// Tracing LongBurstThenSilence: the last output is at 9. At 16 only 7 has passed; at 17 it is 8
// and the burst spans 9 ≥ 4, so true. At 18 the answer was already given.
INSTANTIATE_TEST_SUITE_P(
    Bursts, ActivityTrackerCases,
    testing::Values(
        Case{"LongBurstThenSilence",
             {{S::output, 0},
              {S::output, 3},
              {S::output, 6},
              {S::output, 9},
              {S::test, 16, false},
              {S::test, 17, true},
              {S::test, 18, false}}},
        Case{"ShortBurstIsClosedWithoutCounting",
             // The burst closed at 10, so the output at 11 opens a new one: 11→15 counts.
             {{S::output, 0},
              {S::output, 2},
              {S::test, 10, false},
              {S::output, 11},
              {S::output, 15},
              {S::test, 22.9, false},
              {S::test, 23, true}}},
        Case{"GapOfExactlyQuietAfterContinuesTheBurst",
             {{S::output, 0}, {S::output, 8}, {S::test, 16, true}}},
        Case{"GapLongerThanQuietAfterStartsANewBurst",
             // Without the new burst at 8.5 the span 0→9 would count.
             {{S::output, 0}, {S::output, 8.5}, {S::output, 9}, {S::test, 17, false}}},
        Case{"BurstOfExactlyMinimumCounts", {{S::output, 0}, {S::output, 4}, {S::test, 12, true}}},
        Case{"NeverSawOutput", {{S::test, 0, false}, {S::test, 100, false}}},
        Case{"OneTrueAnswerPerBurst",
             {{S::output, 0},
              {S::output, 5},
              {S::test, 13, true},
              {S::test, 30, false},
              {S::output, 40},
              {S::output, 45},
              {S::test, 53, true}}}),
    [](const auto& info) { return info.param.name; });

// The output path and the main loop touch the tracker from two threads.
TEST(ActivityTracker, OutputFromAnotherThreadIsSeenWhole) {
    ActivityTracker tracker(8, 4);
    std::thread writer([&] {
        for (int i = 0; i <= 100000; ++i)
            tracker.recordOutput(i * 0.0001); // a 10-second burst
    });
    int trues = 0;
    // Outputs are 0.0001 apart and a test at 1.0 is less than 8 after any of them, so every answer
    // must be false, however the writes interleave.
    for (int i = 0; i < 1000; ++i)
        trues += tracker.wentQuiet(1.0);
    writer.join();
    EXPECT_EQ(trues, 0);
    // The last output is at 10, so 18 is exactly the quiet gap later, and the 10-second span
    // counts.
    EXPECT_TRUE(tracker.wentQuiet(18));
}

} // namespace
