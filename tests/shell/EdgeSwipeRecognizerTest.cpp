// The edge-swipe recogniser on touches described as two fingers moving evenly between two
// positions, frame by frame, with the keyboard idle time of each frame.
#include "shell/EdgeSwipeRecognizer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

using Point = EdgeSwipeRecognizer::Point;

struct Frame {
    std::vector<Point> fingers;
    double time = 0;
    double sinceKey = 2.0;
};

// Two fingers moving evenly from (lead, trail) to (lead', trail') at the same height, one
// frame every 0.1 s; the first frame is at time 0.
std::vector<Frame> movement(float lead0, float trail0, float lead1, float trail1, int steps,
                            double sinceKey = 2.0) {
    std::vector<Frame> frames;
    for (int i = 0; i <= steps; ++i) {
        float k = static_cast<float>(i) / static_cast<float>(steps);
        frames.push_back(
            {{{lead0 + (lead1 - lead0) * k, 0.5f}, {trail0 + (trail1 - trail0) * k, 0.5f}},
             i * 0.1,
             sinceKey});
    }
    return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Frame lifted{{}, 0};

// The indexes of the frames that completed a swipe.
std::vector<std::size_t> fires(PanelEdge edge, const std::vector<Frame>& frames) {
    EdgeSwipeRecognizer recognizer;
    recognizer.edge = edge;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (recognizer.feed(frames[i].fingers, frames[i].time, frames[i].sinceKey))
            at.push_back(i);
    return at;
}

// One frame of two fingers: the lead at (lead, leadY), the trail at (trail, trailY).
Frame at(double time, float lead, float trail, double sinceKey = 2.0, float leadY = 0.5f,
         float trailY = 0.5f) {
    return {{{lead, leadY}, {trail, trailY}}, time, sinceKey};
}

// The same touch seen from the right edge: every x reflected.
std::vector<Frame> mirrored(std::vector<Frame> frames) {
    for (Frame& frame : frames)
        for (Point& finger : frame.fingers)
            finger.x = 1.0f - finger.x;
    return frames;
}

// Each case is written for the left edge and must give the same answer, reflected, on the
// right edge. Bounds are tried on both sides; where a value is exact in single precision on
// both edges (0.1/0.9, moves of 0.25, heights) the bound itself is tried.
TEST(EdgeSwipeRecognizer, TouchesFromEitherEdge) {
    using V = std::vector<std::size_t>;
    auto leftSwipe = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    auto thirdFinger = movement(0.05f, 0.20f, 0.15f, 0.30f, 2);
    thirdFinger.push_back({{{0.2f, 0.5f}, {0.3f, 0.5f}, {0.5f, 0.5f}}, 0.3});
    auto oneLifted = movement(0.05f, 0.20f, 0.15f, 0.30f, 2);
    oneLifted.push_back({{{0.15f, 0.5f}}, 0.3});
    auto typedDuring = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    typedDuring[2].sinceKey = 0.2;
    auto drifting = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    drifting.back().fingers[0].y = 0.8f;
    auto middleThenEdge =
        movement(0.45f, 0.60f, 0.05f, 0.20f, 4) + movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    struct Case {
        std::string name;
        std::vector<Frame> frames;
        V expected;
    };
    const std::vector<Case> cases = {
        {"inward within half a second", leftSwipe, {5}},
        {"further frames of the same touch",
         leftSwipe + movement(0.35f, 0.35f, 0.6f, 0.6f, 3),
         {5}},
        {"trail moves only 0.10", movement(0.05f, 0.20f, 0.35f, 0.30f, 5), {}},
        {"spread over 1.2 s", movement(0.05f, 0.20f, 0.35f, 0.35f, 12), {}},
        {"typing within a second", movement(0.05f, 0.20f, 0.35f, 0.35f, 5, 0.9), {}},
        {"typing during the swipe", typedDuring, {}},
        {"middle, then to the edge and inward", middleThenEdge, {}},
        {"a third finger during tracking",
         thirdFinger + movement(0.15f, 0.30f, 0.45f, 0.45f, 3),
         {}},
        {"one of two fingers lifted", oneLifted + movement(0.15f, 0.30f, 0.45f, 0.45f, 3), {}},
        {"the lead drifts 0.3 in y", drifting, {}},
        {"fingers too far apart", movement(0.05f, 0.45f, 0.40f, 0.75f, 5), {}},

        {"lead starts 0.09 from the edge", {at(0, 0.09f, 0.20f), at(0.5, 0.35f, 0.35f)}, {1}},
        {"lead starts 0.1 from the edge", {at(0, 0.1f, 0.20f), at(0.5, 0.36f, 0.36f)}, {}},
        {"fingers 0.34 apart", {at(0, 0.05f, 0.39f), at(0.5, 0.35f, 0.55f)}, {1}},
        {"fingers 0.36 apart", {at(0, 0.05f, 0.41f), at(0.5, 0.35f, 0.57f)}, {}},
        {"heights 0.34 apart",
         {at(0, 0.05f, 0.20f, 2.0, 0.25f, 0.59f), at(0.5, 0.35f, 0.35f, 2.5, 0.25f, 0.59f)},
         {1}},
        {"heights 0.36 apart",
         {at(0, 0.05f, 0.20f, 2.0, 0.25f, 0.61f), at(0.5, 0.35f, 0.35f, 2.5, 0.25f, 0.61f)},
         {}},
        {"a touch 1.05 s after a key",
         {at(0, 0.05f, 0.20f, 1.05), at(0.5, 0.35f, 0.35f, 1.55)},
         {1}},
        {"a touch 1 s after a key", {at(0, 0.05f, 0.20f, 1.0), at(0.5, 0.35f, 0.35f, 1.5)}, {}},
        {"a touch 0.95 s after a key",
         {at(0, 0.05f, 0.20f, 0.95), at(0.5, 0.35f, 0.35f, 1.45)},
         {}},
        {"a key 1 s before a tracked frame",
         {at(0, 0.05f, 0.20f), at(0.2, 0.10f, 0.25f, 1.0), at(0.5, 0.35f, 0.35f)},
         {}},
        {"completed at 0.75 s", {at(0, 0.05f, 0.20f), at(0.75, 0.35f, 0.35f)}, {1}},
        {"completed at exactly 0.8 s", {at(0, 0.05f, 0.20f), at(0.8, 0.35f, 0.35f)}, {}},
        {"trail moves 0.13", {at(0, 0.04f, 0.20f), at(0.5, 0.30f, 0.33f)}, {1}},
        {"trail moves 0.11", {at(0, 0.04f, 0.20f), at(0.5, 0.30f, 0.31f)}, {}},
        {"lead moves exactly 0.25, then further",
         {at(0, 0.0625f, 0.125f), at(0.3, 0.3125f, 0.3125f), at(0.5, 0.375f, 0.375f)},
         {2}},
        {"lead's height drifts 0.24",
         {at(0, 0.05f, 0.20f, 2.0, 0.5f), at(0.5, 0.35f, 0.35f, 2.5, 0.74f)},
         {1}},
        {"lead's height drifts exactly 0.25",
         {at(0, 0.05f, 0.20f, 2.0, 0.5f), at(0.5, 0.35f, 0.35f, 2.5, 0.75f)},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fires(PanelEdge::left, c.frames), c.expected) << "left edge: " << c.name;
        EXPECT_EQ(fires(PanelEdge::right, mirrored(c.frames)), c.expected)
            << "right edge: " << c.name;
    }
}

TEST(EdgeSwipeRecognizer, OnlyTheMovementAwayFromThePanelsEdgeFires) {
    using V = std::vector<std::size_t>;
    const auto leftSwipe = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    const auto rightSwipe = movement(0.95f, 0.80f, 0.65f, 0.60f, 5);
    EXPECT_EQ(fires(PanelEdge::right, rightSwipe), V{5});
    EXPECT_EQ(fires(PanelEdge::right, leftSwipe), V{});
    EXPECT_EQ(fires(PanelEdge::left, rightSwipe), V{});
}

TEST(EdgeSwipeRecognizer, ANewTouchAfterLiftingEveryFingerCanFireAgain) {
    auto swipe = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    auto twice = swipe;
    twice.push_back(lifted);
    twice = twice + swipe;
    EXPECT_EQ(fires(PanelEdge::left, twice), (std::vector<std::size_t>{5, 12}));

    auto withoutLifting = swipe;
    withoutLifting.push_back({{{0.35f, 0.5f}}, 0.6}); // one finger left: not a lift
    withoutLifting = withoutLifting + swipe;
    EXPECT_EQ(fires(PanelEdge::left, withoutLifting), (std::vector<std::size_t>{5}));
}

TEST(EdgeSwipeRecognizer, TheLeadIsTheFingerNearerTheEdgeInEitherOrder) {
    // The same touch with the fingers listed trail first.
    auto swapped = movement(0.05f, 0.20f, 0.35f, 0.35f, 5);
    for (Frame& frame : swapped)
        std::swap(frame.fingers[0], frame.fingers[1]);
    EXPECT_EQ(fires(PanelEdge::left, swapped), (std::vector<std::size_t>{5}));
}

TEST(EdgeSwipeRecognizer, TheSlowSwipeIsSpentAtTheFirstFrameAtOrAfterPointEightSeconds) {
    EdgeSwipeRecognizer recognizer;
    auto frames = movement(0.05f, 0.20f, 0.35f, 0.35f, 12);
    for (std::size_t i = 0; i < 8; ++i)
        ASSERT_FALSE(recognizer.feed(frames[i].fingers, frames[i].time, 2.0));
    // At 0.8 s the lead has moved 0.20: spent, so even a jump far inward does nothing now.
    EXPECT_FALSE(recognizer.feed(frames[8].fingers, 0.8, 2.0));
    EXPECT_FALSE(recognizer.feed({{0.6f, 0.5f}, {0.6f, 0.5f}}, 0.81, 2.0));
}

} // namespace
} // namespace driftdeck
