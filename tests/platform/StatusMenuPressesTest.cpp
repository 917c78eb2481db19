// StatusMenuPresses: which presses belong to the status item's menu that a tray host shows.
#include "platform/StatusMenuPresses.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

TEST(StatusMenuPresses, ClaimsPressesNearAnOpeningAndWhileTheMenuIsOpen) {
    constexpr double g = StatusMenuPresses::grace;
    // Each step either announces a menu at a time, as about to show or as actually opened, or
    // reports that it closed.
    struct Step {
        enum { aboutToShow, opened, closed } what;
        double time;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double press;
        bool claimed;
    };
    // The cases show the rule. A press is claimed when an opening lies within grace of it on
    // either side, inclusive at the edge and not at grace + 0.01. It is also claimed at any later
    // time while a menu reported as opened has not been closed. An about-to-show alone never keeps
    // the menu open.
    const std::vector<Case> cases = {
        {"no menu ever", {}, 10.0, false},
        {"opening just after the press", {{Step::aboutToShow, 10.1}}, 10.0, true},
        {"opening just before the press", {{Step::aboutToShow, 10.0}}, 10.2, true},
        {"opening at the edge of the grace", {{Step::aboutToShow, 10.0 + g}}, 10.0, true},
        {"opening well after the press", {{Step::aboutToShow, 10.0 + g + 0.01}}, 10.0, false},
        {"opening well before the press", {{Step::aboutToShow, 10.0}}, 10.0 + g + 0.01, false},
        {"about to show alone leaves no open menu", {{Step::aboutToShow, 1.0}}, 60.0, false},
        {"open menu, long after", {{Step::opened, 1.0}}, 60.0, true},
        {"closed menu, long after", {{Step::opened, 1.0}, {Step::closed, 2.0}}, 60.0, false},
        {"closed at once, the opening press still",
         {{Step::aboutToShow, 10.05}, {Step::opened, 10.06}, {Step::closed, 10.1}},
         10.0,
         true},
        {"opened again",
         {{Step::opened, 1.0}, {Step::closed, 2.0}, {Step::opened, 3.0}},
         60.0,
         true},
    };
    for (const auto& c : cases) {
        // A fresh instance per case, so no opening from one case can claim a press in the next.
        StatusMenuPresses presses;
        for (const Step& step : c.steps) {
            // closed() carries no time. Both kinds of opening go to opening(time, isOpen), whose
            // flag tells an open menu from one only about to show.
            if (step.what == Step::closed)
                presses.closed();
            else
                presses.opening(step.time, step.what == Step::opened);
        }
        // In the "closed at once" case the opening at 10.05 is still within grace of the press at
        // 10.0, so closing at 10.1 does not withdraw the claim.
        EXPECT_EQ(presses.claims(c.press), c.claimed) << c.name;
    }
}

} // namespace
} // namespace driftdeck
