// Recognises a two-finger swipe that starts at the touchpad's edge on the panel's side and
// moves inward, from frames of finger positions. One touch fires at most once; a new swipe
// needs every finger lifted first.
#pragma once

#include "platform/Multitouch.h"
#include "sessions/Models.h"

#include <utility>
#include <vector>

namespace driftdeck {

struct EdgeSwipeRecognizer {
    using Point = TouchPoint;

    PanelEdge edge = PanelEdge::left;

    // True exactly when this frame completes a swipe. `time` is the frame's time in seconds,
    // `secondsSinceKey` the keyboard's idle time.
    bool feed(const std::vector<Point>& points, double time, double secondsSinceKey);

private:
    enum class Phase { idle, tracking, spent };

    // (lead, trail): the lead is the finger nearer the edge, p0 on a tie.
    static std::pair<Point, Point> ordered(const std::vector<Point>& points, bool left);

    Phase phase = Phase::idle;
    Point startLead;
    double startTime = 0;
    Point startTrail;
};

} // namespace driftdeck
