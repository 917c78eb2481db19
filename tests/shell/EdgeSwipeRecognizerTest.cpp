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

TEST(EdgeSwipeRecognizer, TouchesFromTheEdge) {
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
        PanelEdge edge;
        std::vector<Frame> frames;
        V expected;
    };
    const std::vector<Case> cases = {
        {"left edge inward within half a second", PanelEdge::left, leftSwipe, {5}},
        {"further frames of the same touch",
         PanelEdge::left,
         leftSwipe + movement(0.35f, 0.35f, 0.6f, 0.6f, 3),
         {5}},
        {"trail moves only 0.10", PanelEdge::left, movement(0.05f, 0.20f, 0.35f, 0.30f, 5), {}},
        {"spread over 1.2 s", PanelEdge::left, movement(0.05f, 0.20f, 0.35f, 0.35f, 12), {}},
        {"typing within a second",
         PanelEdge::left,
         movement(0.05f, 0.20f, 0.35f, 0.35f, 5, 0.9),
         {}},
        {"typing during the swipe", PanelEdge::left, typedDuring, {}},
        {"middle, then to the edge and inward", PanelEdge::left, middleThenEdge, {}},
        {"right edge inward", PanelEdge::right, movement(0.95f, 0.80f, 0.65f, 0.60f, 5), {5}},
        {"right edge, left-edge movement", PanelEdge::right, leftSwipe, {}},
        {"left edge, right-edge movement",
         PanelEdge::left,
         movement(0.95f, 0.80f, 0.65f, 0.60f, 5),
         {}},
        {"a third finger during tracking",
         PanelEdge::left,
         thirdFinger + movement(0.15f, 0.30f, 0.45f, 0.45f, 3),
         {}},
        {"one of two fingers lifted",
         PanelEdge::left,
         oneLifted + movement(0.15f, 0.30f, 0.45f, 0.45f, 3),
         {}},
        {"the lead drifts 0.3 in y", PanelEdge::left, drifting, {}},
        {"fingers too far apart", PanelEdge::left, movement(0.05f, 0.45f, 0.40f, 0.75f, 5), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fires(c.edge, c.frames), c.expected) << c.name;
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
