// Pane drag and drop: drop targets by pointer position, what a release does to the store and
// the keyboard focus, and the drop indicator's geometry.
#include "shell/PaneDrag.h"

#include "sessions/StoreFixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace driftdeck {

// Lets gtest print a DropTarget in failure messages as its id, its edge as an integer and its
// frame.
void PrintTo(const DropTarget& t, std::ostream* out) {
    *out << t.id.string() << " edge " << static_cast<int>(DropEdge::Value(t.edge)) << " in ("
         << t.frame.x << ", " << t.frame.y << ", " << t.frame.width << " x " << t.frame.height
         << ")";
}

namespace {

// Random ids, compared only with one another, so no test rests on their values.
const Uuid A = Uuid::random();
const Uuid B = Uuid::random();
const Uuid C = Uuid::random();

class DropTargets : public testing::Test {
protected:
    // A (left) and B (right), side by side with a 6-point gap, below a header.
    PaneFrames frames{{A, {6, 40, 400, 300}}, {B, {412, 40, 400, 300}}};

    // Asks PaneDrag::target at the point with the fixture's frames; dragging defaults to A, which
    // leaves B as the only other pane.
    std::optional<DropTarget> at(double x, double y, std::optional<Uuid> dragged = A) const {
        return PaneDrag::target(dragged, {x, y}, frames);
    }
};

TEST_F(DropTargets, NothingIsTargetedWhileNothingIsDragged) {
    EXPECT_FALSE(at(612, 190, std::nullopt));
}

TEST_F(DropTargets, TheMiddleOfAnotherPaneIsItsCentre) {
    // 612, 190 is B's middle: 412 + 200 across and 40 + 150 down.
    EXPECT_EQ(at(612, 190), (DropTarget{B, DropEdge::center, frames.at(B)}));
}

TEST_F(DropTargets, TheOuterQuarterSelectsThatEdge) {
    // B's quarters are 100 wide and 75 high: y 330 is 10 short of its far edge at 340, y 45 is 5
    // past 40, x 800 is 12 short of 812 and x 420 is 8 past 412.
    EXPECT_EQ(at(612, 330)->edge, DropEdge::bottom);
    EXPECT_EQ(at(612, 45)->edge, DropEdge::top);
    EXPECT_EQ(at(800, 190)->edge, DropEdge::right);
    EXPECT_EQ(at(420, 190)->edge, DropEdge::left);
}

TEST_F(DropTargets, ExactlyAQuarterFromTheLeftIsCentreAndLessIsLeft) {
    // 512 lies exactly 100 from B's left edge and still counts as centre, so only a distance below
    // a quarter selects the edge.
    EXPECT_EQ(at(412 + 100, 190)->edge, DropEdge::center);
    EXPECT_EQ(at(412 + 99.9, 190)->edge, DropEdge::left);
}

TEST_F(DropTargets, InACornerLeftWins) {
    // 40 from the left and 30 from the top both lie inside a quarter; left is chosen over top.
    EXPECT_EQ(at(412 + 40, 40 + 30)->edge, DropEdge::left);
}

TEST_F(DropTargets, TheDraggedPaneItselfIsNoTarget) {
    // 206 lies inside A, so dragging A finds nothing there, while dragging C makes A a target.
    EXPECT_FALSE(at(206, 190));
    EXPECT_TRUE(at(206, 190, C));
}

TEST_F(DropTargets, HeaderGapAndEdgesOutsideThePanesAreNoTarget) {
    EXPECT_FALSE(at(612, 20));  // header
    EXPECT_FALSE(at(409, 190)); // divider gap
    // Frames are half-open: a pane's left edge counts (412 for B), its right and bottom edges (406
    // for A, 340 for B) do not.
    EXPECT_FALSE(at(406, 190)); // A's right edge belongs to the gap
    EXPECT_EQ(at(412, 190)->id, B);
    EXPECT_FALSE(at(612, 340)); // B's bottom edge
}

TEST_F(DropTargets, APaneNarrowerThanOnePointStaysFinite) {
    // Half a point square: a quarter is 0.125 and 100.25 is 0.25 from every edge, so the result is
    // a centre target.
    frames = {{B, {100, 100, 0.5, 0.5}}};
    auto target = at(100.25, 100.25);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->edge, DropEdge::center);
}

struct RegionCase {
    DropEdge edge;
    Rect expected;
};

class DropRegion : public testing::TestWithParam<RegionCase> {};

TEST_P(DropRegion, IsTheHalfOrWholeOfThePaneThatReceives) {
    // Left and right take half the width (200), top and bottom half the height (150), centre the
    // whole pane.
    EXPECT_EQ(DropIndicator::region({412, 40, 400, 300}, GetParam().edge), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropRegion,
                         testing::Values(RegionCase{DropEdge::left, {412, 40, 200, 300}},
                                         RegionCase{DropEdge::right, {612, 40, 200, 300}},
                                         RegionCase{DropEdge::top, {412, 40, 400, 150}},
                                         RegionCase{DropEdge::bottom, {412, 190, 400, 150}},
                                         RegionCase{DropEdge::center, {412, 40, 400, 300}}));

TEST(DropIndicator, LabelSitsTenRightAndTwelveBelowThePointer) {
    // 612 + 10 across and 20 + 12 down.
    EXPECT_EQ(DropIndicator::labelOrigin({612, 20}), (Point{622, 32}));
}

TEST(DropIndicator, TitleIsNoneWhenNothingOrNoSessionIsDragged) {
    // Neither no drag nor an id missing from an empty session list has a title.
    EXPECT_FALSE(DropIndicator::title(std::nullopt, {}));
    EXPECT_FALSE(DropIndicator::title(A, {}));
}

// Two shells side by side, A left and B right, with the frames their panes report.
class PaneDragTest : public test::StoreTest {
protected:
    // Lays A and B out side by side, selects B, settles the queue and zeroes the focus count so
    // only the test's own requests show; the frames copy the DropTargets geometry.
    PaneDragTest() {
        setLayout(SessionLayout::sideBySide);
        a = openShell();
        b = openShell();
        store->selectedID = b->id;
        world.queue.runPending();
        panel.focusRequests = 0;
        drag.frames = {{a->id, {6, 40, 400, 300}}, {b->id, {412, 40, 400, 300}}};
    }

    std::shared_ptr<TerminalSession> a;
    std::shared_ptr<TerminalSession> b;
    PaneDrag drag{{*store, panel, world.queue}};
};

TEST_F(PaneDragTest, ReleasingInTheMiddleOfTheOtherPaneExchangesThemAndFocusesLater) {
    ASSERT_EQ(tree(), "h[A, B]");
    // The first movement is over the header, where there is no target; only the second one targets
    // B.
    drag.changed(a->id, {100, 20});
    drag.changed(a->id, {612, 190});
    EXPECT_EQ(drag.target()->id, b->id);
    drag.finish(a->id, {612, 190});
    // The exchange swaps A and B in the horizontal split, selects the dragged A and clears
    // draggedID; the focus request waits for a later queue turn.
    EXPECT_EQ(tree(), "h[B, A]");
    EXPECT_EQ(selection(), "A");
    EXPECT_FALSE(drag.draggedID.get());
    EXPECT_EQ(panel.focusRequests, 0);
    world.queue.runPending();
    EXPECT_EQ(panel.focusRequests, 1);
}

TEST_F(PaneDragTest, ReleasingNearTheBottomEdgePutsTheDraggedBelow) {
    drag.changed(a->id, {612, 330});
    drag.finish(a->id, {612, 330});
    // B's bottom quarter splits it vertically, with the dragged pane under B.
    EXPECT_EQ(tree(), "v[B, A]");
}

TEST_F(PaneDragTest, TheReleasePointDecidesNotTheLastMovement) {
    drag.changed(a->id, {612, 190});
    drag.finish(a->id, {800, 190});
    // 800 falls in B's right quarter, so A goes to B's right, and location ends at the release
    // point rather than at the last movement.
    EXPECT_EQ(tree(), "h[B, A]");
    EXPECT_EQ(drag.location.get(), (Point{800, 190}));
}

TEST_F(PaneDragTest, ReleasingOnItsOwnPaneOrOverTheHeaderMovesNothingButStillFocuses) {
    drag.changed(a->id, {206, 190});
    EXPECT_FALSE(drag.target());
    drag.finish(a->id, {206, 190});
    drag.changed(a->id, {612, 20});
    drag.finish(a->id, {612, 20});
    EXPECT_EQ(tree(), "h[A, B]");
    EXPECT_EQ(selection(), "B");
    world.queue.runPending();
    // Neither release moves a pane or changes the selection, yet each asks for focus once.
    EXPECT_EQ(panel.focusRequests, 2);
}

TEST_F(PaneDragTest, EveryMovementIsAnnouncedEvenWhenUnchanged) {
    int announced = 0;
    ScopedConnection watch(sigc::connection(
        drag.location.signalAssigned().connect([&](const Point&) { ++announced; })));
    drag.changed(a->id, {612, 190});
    drag.changed(a->id, {612, 190});
    // location announces each assignment, even of an equal point.
    EXPECT_EQ(announced, 2);
}

TEST_F(PaneDragTest, TheIndicatorTitleIsTheDraggedSessionsTitle) {
    b->title = "build";
    EXPECT_EQ(DropIndicator::title(b->id, store->sessions.get()), "build");
    // An id the store does not hold has no title.
    EXPECT_FALSE(DropIndicator::title(Uuid::random(), store->sessions.get()));
}

} // namespace
} // namespace driftdeck
