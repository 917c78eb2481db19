// Positions are compared in single precision, as the touchpad delivers them; times in double.
#include "shell/EdgeSwipeRecognizer.h"

#include <cmath>

namespace driftdeck {

bool EdgeSwipeRecognizer::feed(const std::vector<Point>& points, double time,
                               double secondsSinceKey) {
    const std::size_t n = points.size();
    // Lifting every finger is the only way out of spent, so a new swipe can begin.
    if (n == 0) {
        phase = Phase::idle;
        return false;
    }
    // A single finger spends a tracked touch, but leaves idle alone, so two fingers landing one
    // after the other can still start.
    if (n == 1) {
        if (phase == Phase::tracking)
            phase = Phase::spent;
        return false;
    }
    if (n >= 3 || phase == Phase::spent) {
        phase = Phase::spent;
        return false;
    }

    const bool left = edge == PanelEdge::left;
    const auto [lead, trail] = ordered(points, left);
    const float inward = left ? 1.0f : -1.0f;

    // Both fingers must start close together at the edge. On the left edge, lead.x 0.05 with
    // trail.x 0.3 starts tracking; lead.x 0.15 spends the touch.
    if (phase == Phase::idle) {
        const bool atEdge = left ? lead.x < 0.1f : lead.x > 0.9f;
        if (std::abs(lead.x - trail.x) < 0.35f && atEdge && std::abs(lead.y - trail.y) < 0.35f &&
            secondsSinceKey > 1.0) {
            phase = Phase::tracking;
            startLead = lead;
            startTime = time;
            startTrail = trail;
        } else {
            phase = Phase::spent;
        }
        return false;
    }

    // Tracking. Written as "not below" and "not above" so that a NaN spends the touch.
    if (!(time - startTime < 0.8) || !(secondsSinceKey > 1.0)) {
        phase = Phase::spent;
        return false;
    }
    // Until the lead finger has moved more than 0.25 inward, nothing is decided: from a start of
    // 0.05, a lead at 0.25 keeps waiting, and one at 0.31 decides.
    if (!((lead.x - startLead.x) * inward > 0.25f))
        return false;
    // Once decided, the touch is spent whether or not the trailing finger followed.
    phase = Phase::spent;
    return (trail.x - startTrail.x) * inward > 0.12f && std::abs(lead.y - startLead.y) < 0.25f;
}

std::pair<EdgeSwipeRecognizer::Point, EdgeSwipeRecognizer::Point>
EdgeSwipeRecognizer::ordered(const std::vector<Point>& points, bool left) {
    const Point& p0 = points[0];
    const Point& p1 = points[1];
    const bool p1Leads = left ? p1.x < p0.x : p1.x > p0.x;
    return p1Leads ? std::pair{p1, p0} : std::pair{p0, p1};
}

} // namespace driftdeck
