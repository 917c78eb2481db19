// The panel views' decisions per state: header buttons and menu, session area, surface and rim,
// chip and pane styles, split layout and divider drags.
#include "shell/PanelViewLogic.h"

#include "sessions/TerminalTheme.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace driftdeck {

// Lets gtest print a Rect in failure messages as origin then size, so a mismatched frame shows its
// four numbers rather than raw bytes.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

// Prints a Paint as its source enum value and its opacity, which is enough to tell which palette
// colour and which strength a failing expectation differed in.
void PrintTo(const Paint& p, std::ostream* out) {
    *out << "source " << static_cast<int>(p.source) << " at " << p.opacity;
}

namespace {

// Builds a distinct Uuid whose first byte is the given character and whose other fifteen bytes are
// zero, so A, B and C compare unequal while staying readable in test bodies.
Uuid named(char name) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(name);
    return Uuid(bytes);
}

const Uuid A = named('A');
const Uuid B = named('B');
const Uuid C = named('C');

// Shares come from floating division and rarely land exactly on decimal values, so each one is
// compared within 1e-9. The size check is an ASSERT so that a length mismatch stops before
// indexing past the shorter vector.
void expectShares(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "share " << i;
}

// ---- Palette and coordinates

TEST(PanelPalette, OpacityMultipliesTheSourceAlpha) {
    // Palette fields are foreground, surface, accent and orange, in that order. The resolved alpha
    // is the colour's own alpha times the Paint opacity. The surface carries 0.5, so surface(0.5)
    // gives 0.25. The opaque colours simply take the requested opacity, and orange() with no
    // argument stays fully opaque.
    PanelPalette palette{Color::hex(0x101010), Color::hex(0x202020, 0.5), Color::hex(0x3584E4),
                         Color::hex(0xFF9500)};
    EXPECT_EQ(palette.resolve(Paint::foreground(0.7)), Color::hex(0x101010, 0.7));
    EXPECT_EQ(palette.resolve(Paint::surface(0.5)), Color::hex(0x202020, 0.25));
    EXPECT_EQ(palette.resolve(Paint::accent(0.22)), Color::hex(0x3584E4, 0.22));
    EXPECT_EQ(palette.resolve(Paint::orange()), Color::hex(0xFF9500));
}

TEST(PanelPalette, TakesForegroundAndSurfaceFromTheThemeOfTheAppearance) {
    // Only the appearance flag passed to panelTheme picks the theme. The two trailing colours fill
    // the accent and orange slots and play no part in the foreground and surface checks.
    auto dark = PanelPalette::of(panelTheme(true), Color::hex(1), Color::hex(2));
    EXPECT_EQ(dark.foreground, TerminalTheme::dark().foreground);
    EXPECT_EQ(dark.surface, TerminalTheme::dark().background);
    auto light = PanelPalette::of(panelTheme(false), Color::hex(1), Color::hex(2));
    EXPECT_EQ(light.surface, TerminalTheme::light().background);
}

// Rectangles are half-open, with x in [10, 110) and y in [20, 70). The point 109.9, 69.9 is
// inside. The right edge at 110 and the bottom edge at 70 are outside, as are points just left of
// or above the origin.
TEST(PanelSpace, LeftAndTopEdgesAreInsideRightAndBottomAreNot) {
    Rect r{10, 20, 100, 50};
    EXPECT_TRUE(panelContains(r, {10, 20}));
    EXPECT_TRUE(panelContains(r, {109.9, 69.9}));
    EXPECT_FALSE(panelContains(r, {110, 40}));
    EXPECT_FALSE(panelContains(r, {50, 70}));
    EXPECT_FALSE(panelContains(r, {9.9, 40}));
    EXPECT_FALSE(panelContains(r, {50, 19.9}));
}

// ---- Header

TEST(HeaderButtons, PinningSwitchesSymbolColourAndTooltip) {
    // Symbol, paint and tooltip flip together between the two states. The pinned state uses full
    // accent paint instead of foreground at 0.7.
    auto unpinned = HeaderButtons::pin(false);
    EXPECT_EQ(unpinned.symbol, "pin");
    EXPECT_EQ(unpinned.paint, Paint::foreground(0.7));
    EXPECT_EQ(unpinned.tooltip, "Pin: keep the panel open over other apps");

    auto pinned = HeaderButtons::pin(true);
    EXPECT_EQ(pinned.symbol, "pin.fill");
    EXPECT_EQ(pinned.paint, Paint::accent());
    EXPECT_EQ(pinned.tooltip, "Unpin: let the panel hide when you click elsewhere");
}

TEST(NewSessionMenu, EnabledHarnessesInListOrderThenSeparatorThenToggle) {
    // Filters the default harness list down to enabled entries before building the menu. The five
    // expected items assume exactly three defaults are enabled, in the order claude, codex, shell.
    std::vector<Harness> enabled;
    std::copy_if(Harness::defaults().begin(), Harness::defaults().end(),
                 std::back_inserter(enabled), [](const Harness& h) { return h.enabled; });

    // The boolean only sets the checkmark on the trailing folder toggle; it leaves the harness
    // entries unchanged.
    auto items = newSessionMenu(enabled, false);
    using Kind = NewSessionMenuItem::Kind;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].harnessID, "claude");
    EXPECT_EQ(items[0].label, "Claude Code");
    EXPECT_EQ(items[0].symbol, "sparkles");
    EXPECT_EQ(items[1].harnessID, "codex");
    EXPECT_EQ(items[2].harnessID, "shell");
    EXPECT_EQ(items[2].kind, Kind::harness);
    EXPECT_EQ(items[3].kind, Kind::separator);
    EXPECT_EQ(items[4].kind, Kind::askFolderToggle);
    EXPECT_EQ(items[4].label, "Ask for a folder each time");
    EXPECT_FALSE(items[4].checked);
    EXPECT_TRUE(newSessionMenu(enabled, true).back().checked);
}

TEST(NewSessionMenu, WithoutEnabledHarnessesHoldsOnlySeparatorAndToggle) {
    // With no harnesses the separator and toggle are still emitted, so the menu always has at
    // least two items.
    auto items = newSessionMenu({}, true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, NewSessionMenuItem::Kind::separator);
    EXPECT_EQ(items[1].kind, NewSessionMenuItem::Kind::askFolderToggle);
}

// ---- Session area

TEST(SessionArea, ChoosesEmptyStateTreeOrNothing) {
    auto one = PaneNode::leaf(A);
    auto two = PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(A), PaneNode::leaf(B)});
    using Kind = SessionArea::Kind;
    // The session count is checked before the tree. A count of zero gives the empty state even
    // when a tree exists, and a nonzero count without a tree gives nothing. Headers show only for
    // a split, so a single leaf draws none.
    EXPECT_EQ(SessionArea::of(0, std::nullopt), (SessionArea{Kind::empty, false}));
    EXPECT_EQ(SessionArea::of(0, two), (SessionArea{Kind::empty, false}));
    EXPECT_EQ(SessionArea::of(2, std::nullopt), (SessionArea{Kind::nothing, false}));
    EXPECT_EQ(SessionArea::of(1, one), (SessionArea{Kind::paneTree, false}));
    EXPECT_EQ(SessionArea::of(2, two), (SessionArea{Kind::paneTree, true}));
}

TEST(SessionArea, EmptyStateTitleAboveFainterCaptionHint) {
    auto empty = SessionArea::emptyState();
    EXPECT_EQ(empty.title.text, "No sessions");
    EXPECT_EQ(empty.hint.text, "Use + to start one");
    EXPECT_FALSE(empty.title.caption);
    EXPECT_TRUE(empty.hint.caption);
    // The title must be more opaque than the hint so that the hint reads as secondary.
    EXPECT_GT(empty.title.paint.opacity, empty.hint.paint.opacity);
}

// ---- Surface and rim

struct SurfaceCase {
    const char* name;
    double surfaceOpacity;
    bool reduceTransparency;
    // Only glass and tintOpacity of the expected style are compared; dark is checked separately
    // against the appearance flag.
    SurfaceStyle expected;
};

void PrintTo(const SurfaceCase& c, std::ostream* out) {
    *out << c.name;
}

class Surface : public testing::TestWithParam<SurfaceCase> {};

TEST_P(Surface, IsGlassOnlyWhenTranslucencyIsWantedAndShown) {
    const auto& c = GetParam();
    // The third argument is true in every case, so dark must always come back true; only the
    // opacity and the reduce-transparency flag vary.
    auto style = SurfaceStyle::of(c.surfaceOpacity, c.reduceTransparency, true);
    EXPECT_EQ(style.glass, c.expected.glass);
    EXPECT_TRUE(style.dark);
    EXPECT_NEAR(style.tintOpacity, c.expected.tintOpacity, 1e-12);
}

// The tints fit 0.55 times the surface opacity: 0.62 gives 0.341 and 0.99 gives 0.5445. At exactly
// 1.0, or with reduce transparency on, glass is off and the tint is fully opaque.
INSTANTIATE_TEST_SUITE_P(
    Cases, Surface,
    testing::Values(SurfaceCase{"Default", 0.62, false, {true, true, 0.341}},
                    SurfaceCase{"JustBelowOne", 0.99, false, {true, true, 0.5445}},
                    SurfaceCase{"One", 1.0, false, {false, true, 1}},
                    SurfaceCase{"ReduceTransparency", 0.62, true, {false, true, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rim, RoundsTheCornersAwayFromTheScreenEdge) {
    // The side facing the screen edge gets radius 0 and the inward side gets 14, mirrored between
    // the left and right edges.
    EXPECT_EQ(RimStyle::of(PanelEdge::left).corners, (CornerRadii{0, 14, 14, 0}));
    EXPECT_EQ(RimStyle::of(PanelEdge::right).corners, (CornerRadii{14, 0, 0, 14}));
}

// ---- Chips

TEST(ChipState, SelectedAndOnScreenFollowTheStore) {
    auto tree = PaneNode::split(SplitAxis::horizontal, {PaneNode::leaf(A), PaneNode::leaf(B)});
    // Arguments are the chip's id, the selected id and the tree. Selected holds only when the
    // first two match, and on-screen holds when the id is a leaf of the tree. A missing tree puts
    // nothing on screen, and a missing selection selects nothing.
    EXPECT_EQ(ChipState::of(A, A, tree), (ChipState{true, true}));
    EXPECT_EQ(ChipState::of(B, A, tree), (ChipState{false, true}));
    EXPECT_EQ(ChipState::of(C, A, tree), (ChipState{false, false}));
    EXPECT_EQ(ChipState::of(A, A, std::nullopt), (ChipState{true, false}));
    EXPECT_EQ(ChipState::of(A, std::nullopt, tree), (ChipState{false, true}));
}

TEST(ChipStyle, ThreeSessionsInTabsWithTheSecondSelected) {
    auto tree = PaneNode::leaf(B);
    auto first = ChipStyle::of(ChipState::of(A, B, tree));
    auto second = ChipStyle::of(ChipState::of(B, B, tree));
    // The selected chip gets foreground paints of 1.0, 0.14 and 0.18. Chips absent from the
    // single-leaf tree get 0.6 with the other two at zero, so A and C end up with identical
    // styles.
    EXPECT_EQ(second, (ChipStyle{Paint::foreground(1.0), Paint::foreground(0.14),
                                 Paint::foreground(0.18)}));
    EXPECT_EQ(first,
              (ChipStyle{Paint::foreground(0.6), Paint::foreground(0), Paint::foreground(0)}));
    EXPECT_EQ(ChipStyle::of(ChipState::of(C, B, tree)), first);
}

TEST(ChipStyle, UnselectedChipsOnScreenInASplitAreBrighterWithAFaintFill) {
    auto tree = PaneNode::split(SplitAxis::horizontal,
                                {PaneNode::leaf(A), PaneNode::leaf(B), PaneNode::leaf(C)});
    // A is a leaf of the three-way split but B is selected, so A gets 0.8 text and a 0.07 fill,
    // between the selected look and the off-screen look.
    EXPECT_EQ(ChipStyle::of(ChipState::of(A, B, tree)),
              (ChipStyle{Paint::foreground(0.8), Paint::foreground(0.07), Paint::foreground(0)}));
}

// ---- Panes

TEST(PaneStyle, SelectedPaneWithHeadersHasTheAccentRing) {
    // Arguments are headers shown, focused, surface opacity and reduce transparency. When
    // transparency is not reduced, the tint carries the surface opacity unchanged.
    auto style = PaneStyle::of(true, true, 0.62, false);
    EXPECT_EQ(style.ring, (RingStyle{Paint::accent(0.7), Paint::accent(0.7), 1.25}));
    EXPECT_EQ(style.headerContent, Paint::foreground(0.95));
    EXPECT_EQ(style.headerHighlight, Paint::foreground(0.07));
    EXPECT_EQ(style.tint, Paint::surface(0.62));
}

TEST(PaneStyle, OtherPanesHaveTheGradientRingAndAFainterHeader) {
    auto style = PaneStyle::of(true, false, 0.62, false);
    EXPECT_EQ(style.ring, (RingStyle{Paint::foreground(0.24), Paint::foreground(0.07), 0.75}));
    EXPECT_EQ(style.headerContent, Paint::foreground(0.6));
    EXPECT_EQ(style.headerHighlight, Paint::foreground(0));
}

// With one leaf, showHeaders is false, so isFocused rejects even a selected pane. Passing true for
// focus without headers still yields the 0.75 gradient ring and no header.
TEST(PaneStyle, ALonePaneShowsNoFocusEvenWhenSelected) {
    auto tree = PaneNode::leaf(A);
    auto area = SessionArea::of(1, tree);
    bool focused = PaneStyle::isFocused(area.showHeaders, A, A);
    EXPECT_FALSE(focused);
    auto style = PaneStyle::of(area.showHeaders, true, 0.62, false);
    EXPECT_FALSE(style.header);
    EXPECT_EQ(style.ring.lineWidth, 0.75);
    EXPECT_EQ(style.ring.from, Paint::foreground(0.24));
}

TEST(PaneStyle, OnlyTheSelectedLeafIsFocusedWithHeaders) {
    // Focus requires headers and a selection equal to the leaf; an absent selection is never
    // focused.
    EXPECT_TRUE(PaneStyle::isFocused(true, A, A));
    EXPECT_FALSE(PaneStyle::isFocused(true, A, B));
    EXPECT_FALSE(PaneStyle::isFocused(true, std::nullopt, A));
}

TEST(PaneStyle, ReduceTransparencyMakesTheTintOpaque) {
    // With reduce transparency on, the tint becomes full surface whatever opacity is passed.
    EXPECT_EQ(PaneStyle::of(true, false, 0.62, true).tint, Paint::surface(1.0));
    EXPECT_EQ(PaneStyle::of(true, false, 0.35, true).tint, Paint::surface(1.0));
}

TEST(InsetRing, InnerRectangleIsInsetByThePadding) {
    // Going from {100, 50, 400, 300} to {110, 56, 380, 290} means an inset of 10 on each
    // horizontal side and 6 on each vertical side, so the width shrinks by 20 and the height by
    // 12.
    EXPECT_EQ(PaneStyle::inner({100, 50, 400, 300}, PaneStyle::padding), (Rect{110, 56, 380, 290}));
}

TEST(InsetRing, ARectangleSmallerThanItsInsetsIsPaintedWhole) {
    // A 15 by 8 rectangle is narrower than 20 and shorter than 12, so both sizes clamp to zero
    // instead of going negative.
    auto inner = PaneStyle::inner({0, 0, 15, 8}, PaneStyle::padding);
    EXPECT_EQ(inner.width, 0);
    EXPECT_EQ(inner.height, 0);
}

TEST(AttentionDot, AttentionWinsOverAnEndedProgram) {
    // The second argument is an optional exit code. Attention wins with an accent dot of diameter
    // 7. An exit without attention gives an orange dot of diameter 6.
    auto both = AttentionDotStyle::of(true, 3);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->fill, Paint::accent());
    EXPECT_EQ(both->diameter, 7);
    EXPECT_EQ(both->tooltip, "This session has something for you");

    auto ended = AttentionDotStyle::of(false, 3);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->fill, Paint::orange());
    EXPECT_EQ(ended->diameter, 6);
    EXPECT_EQ(ended->tooltip, "The program has ended");
}

TEST(AttentionDot, ExitCodeZeroStillCountsAsEnded) {
    // Any present exit code, zero included, shows the ended dot; only an absent code without
    // attention shows no dot.
    EXPECT_TRUE(AttentionDotStyle::of(false, 0));
    EXPECT_FALSE(AttentionDotStyle::of(false, std::nullopt));
}

TEST(ExitBar, NamesTheHarnessAndTheCode) {
    // The code is printed as a signed integer in parentheses, so negative codes keep their sign.
    EXPECT_EQ(exitBarText("Shell", 0), "Shell exited (0)");
    EXPECT_EQ(exitBarText("Claude Code", 127), "Claude Code exited (127)");
    EXPECT_EQ(exitBarText("Shell", -1), "Shell exited (-1)");
}

// ---- Split layout

TEST(SplitLayout, TwoHalvesOf806PointsAre400PointsAroundA6PointDivider) {
    // Room subtracts one 6-point divider per gap: 806 - 6 = 800, split into two halves of 400.
    // From x = 3, the first child spans 3 to 403, the divider 403 to 409, and the second child 409
    // to 809.
    EXPECT_EQ(SplitLayout::room(806, 2), 800);
    auto frames = SplitLayout::frames(SplitAxis::horizontal, {3, 40, 806, 500}, {0.5, 0.5});
    ASSERT_EQ(frames.children.size(), 2u);
    ASSERT_EQ(frames.dividers.size(), 1u);
    EXPECT_EQ(frames.children[0], (Rect{3, 40, 400, 500}));
    EXPECT_EQ(frames.dividers[0], (Rect{403, 40, 6, 500}));
    EXPECT_EQ(frames.children[1], (Rect{409, 40, 400, 500}));
}

TEST(SplitLayout, StackedChildrenFillTheHeightExactly) {
    // Room is 612 - 2 × 6 = 600. Shares of 0.25, 0.25 and 0.5 give 150, 150 and 300, with dividers
    // at y = 150 and y = 306, so the last child ends exactly at 612.
    auto frames = SplitLayout::frames(SplitAxis::vertical, {0, 0, 300, 612}, {0.25, 0.25, 0.5});
    ASSERT_EQ(frames.children.size(), 3u);
    EXPECT_EQ(frames.children[0], (Rect{0, 0, 300, 150}));
    EXPECT_EQ(frames.dividers[0], (Rect{0, 150, 300, 6}));
    EXPECT_EQ(frames.children[1], (Rect{0, 156, 300, 150}));
    EXPECT_EQ(frames.dividers[1], (Rect{0, 306, 300, 6}));
    EXPECT_EQ(frames.children[2], (Rect{0, 312, 300, 300}));
    EXPECT_EQ(frames.children[2].maxY(), 612);
}

TEST(SplitLayout, ALengthSmallerThanTheDividersLeavesARoomOfOnePoint) {
    // Room never drops below 1. Ten points minus two dividers is -2, which becomes 1; one child in
    // zero length also gives 1. A 4-point width with two children likewise gets room 1, so the
    // widths equal the shares, and minShare for room 1 is 0.4.
    EXPECT_EQ(SplitLayout::room(10, 3), 1);
    EXPECT_EQ(SplitLayout::room(0, 1), 1);
    auto frames = SplitLayout::frames(SplitAxis::horizontal, {0, 0, 4, 20}, {0.25, 0.75});
    EXPECT_EQ(frames.children[0].width, 0.25);
    EXPECT_EQ(frames.children[1].width, 0.75);
    EXPECT_EQ(DividerDrag::minShare(1), 0.4);
}

TEST(SplitLayout, HoverRegionReachesFourPointsIntoEachNeighbour) {
    Rect divider{403, 40, 6, 500};
    // The hover region widens the 6-point divider by 4 on each side, to 14. The grip is a 3 by 36
    // bar centred in the divider: x = 403 + (6 - 3) / 2 = 404.5 and y = 40 + (500 - 36) / 2 = 272.
    EXPECT_EQ(SplitLayout::hoverRegion(SplitAxis::horizontal, divider), (Rect{399, 40, 14, 500}));
    EXPECT_EQ(SplitLayout::gripBar(SplitAxis::horizontal, divider), (Rect{404.5, 272, 3, 36}));
    Rect across{0, 150, 300, 6};
    EXPECT_EQ(SplitLayout::hoverRegion(SplitAxis::vertical, across), (Rect{0, 146, 300, 14}));
    EXPECT_EQ(SplitLayout::gripBar(SplitAxis::vertical, across), (Rect{132, 151.5, 36, 3}));
}

// ---- Divider drags

struct DividerCase {
    const char* name;
    // Delta is the divider's movement in points along the split axis; expected lists the resulting
    // shares.
    double delta;
    std::vector<double> expected;
};

void PrintTo(const DividerCase& c, std::ostream* out) {
    *out << c.name;
}

class DividerOf806Points : public testing::TestWithParam<DividerCase> {};

TEST_P(DividerOf806Points, MovesTheBorderWithinMinShare) {
    const auto& c = GetParam();
    DividerDrag drag;
    double room = SplitLayout::room(806, 2);
    // With room 800 and minShare 0.15, each neighbour stays within [0.15, 0.85]. Moving right 80
    // shifts 80 / 800 = 0.1, giving 0.6 and 0.4. Moving left 280 lands exactly on 0.15, and
    // anything further stays there.
    EXPECT_EQ(DividerDrag::minShare(room), 0.15);
    // Divider index n sits between children n - 1 and n, so index 1 moves the border between the
    // two halves.
    auto shares = drag.change({0.5, 0.5}, 1, c.delta, room);
    ASSERT_TRUE(shares);
    expectShares(*shares, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DividerOf806Points,
                         testing::Values(DividerCase{"Right80", 80, {0.6, 0.4}},
                                         DividerCase{"Left280", -280, {0.15, 0.85}},
                                         DividerCase{"FurtherLeft", -700, {0.15, 0.85}},
                                         DividerCase{"Right280", 280, {0.85, 0.15}},
                                         DividerCase{"FurtherRight", 5000, {0.85, 0.15}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DividerDrag, EveryChangeStartsFromTheSharesOfTheFirstChange) {
    DividerDrag drag;
    // The first call records {0.5, 0.5} as the start, and every delta is measured from that start.
    // The second call's 80 / 800 = 0.1 gives 0.6, not 0.55 + 0.1, and a delta of 0 restores the
    // start exactly.
    auto first = drag.change({0.5, 0.5}, 1, 40, 800);
    ASSERT_TRUE(first);
    expectShares(*first, {0.55, 0.45});
    // The store hands back the written shares; the drag must not compound them.
    auto second = drag.change(*first, 1, 80, 800);
    expectShares(*second, {0.6, 0.4});
    auto back = drag.change(*second, 1, 0, 800);
    EXPECT_EQ(*back, (std::vector<double>{0.5, 0.5}));
}

TEST(DividerDrag, EndingForgetsTheStartForTheNextDrag) {
    DividerDrag drag;
    auto moved = drag.change({0.5, 0.5}, 1, 80, 800);
    // Ending clears the recorded start, so the next change takes its passed shares (0.6, 0.4) as
    // the new start and adds 0.1, giving 0.7.
    drag.end();
    EXPECT_FALSE(drag.dragStart());
    auto next = drag.change(*moved, 1, 80, 800);
    expectShares(*next, {0.7, 0.3});
}

TEST(DividerDrag, ARoomOf300OrLessKeepsFourTenthsOnEachSide) {
    // Rooms of 300 or less use a minimum share of 0.4. A 250-point move in 300 would pass that
    // bound on either side, so it stops at 0.4 or 0.6.
    EXPECT_EQ(DividerDrag::minShare(300), 0.4);
    EXPECT_EQ(DividerDrag::minShare(200), 0.4);
    DividerDrag drag;
    expectShares(*drag.change({0.5, 0.5}, 1, -250, 300), {0.4, 0.6});
    expectShares(*drag.change({0.5, 0.5}, 1, 250, 300), {0.6, 0.4});
}

TEST(DividerDrag, ThreeThirdsIn250PointsSettleAtOnceAndNeverMove) {
    for (double delta : {-100.0, -1.0, 1.0, 100.0}) {
        DividerDrag drag;
        // The two neighbours together hold 2/3, which is less than two minimum shares of 0.4. The
        // result is therefore the same for every delta: the right neighbour holds 0.4 and the left
        // gets 2/3 - 0.4 ≈ 0.267.
        auto shares = drag.change({1.0 / 3, 1.0 / 3, 1.0 / 3}, 1, delta, 250);
        ASSERT_TRUE(shares);
        expectShares(*shares, {2.0 / 3 - 0.4, 0.4, 1.0 / 3});
    }
}

TEST(DividerDrag, TheSecondOfTwoDividersChangesOnlyItsNeighbours) {
    DividerDrag drag;
    // 100 / 1000 = 0.1 moves from child 2 into child 1, and child 0 keeps its 0.2.
    auto shares = drag.change({0.2, 0.4, 0.4}, 2, 100, 1000);
    ASSERT_TRUE(shares);
    expectShares(*shares, {0.2, 0.5, 0.3});
}

TEST(DividerDrag, ADividerWithoutAShareOnOneSideIsIgnoredButTheDragGoesOn) {
    DividerDrag drag;
    // Index 2 has no child on the right and index 0 none on the left, so both calls return
    // nothing. The first call still records {0.5, 0.5} as the start, which is why the later {0.9,
    // 0.1} is ignored and +0.1 yields 0.6.
    EXPECT_FALSE(drag.change({0.5, 0.5}, 2, 10, 800));
    EXPECT_FALSE(drag.change({0.5, 0.5}, 0, 10, 800));
    ASSERT_TRUE(drag.dragStart());
    expectShares(*drag.change({0.9, 0.1}, 1, 80, 800), {0.6, 0.4});
}

TEST(DividerDrag, SharesStillSumToWhatTheStartSummedTo) {
    DividerDrag drag;
    // The delta of 37 / 700 ≈ 0.053 moves only between children 0 and 1. Child 2 keeps exactly
    // 0.6, and the total stays at 1.
    auto shares = drag.change({0.1, 0.3, 0.6}, 1, 37, 700);
    double sum = 0;
    for (double s : *shares)
        sum += s;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ((*shares)[2], 0.6);
}

// ---- Drag thresholds

TEST(DragThreshold, StartsAtTheMinimumDistanceAndStaysStarted) {
    // The distance is the Euclidean length of the offset. (3, 4) is 5 and fails; (3.6, 4.8) is
    // exactly 6 and passes, so the bound is inclusive. Once passed, even (0, 0) passes until
    // reset, after which (0, -5) fails and (0, -6) passes.
    DragThreshold threshold(6);
    EXPECT_FALSE(threshold.passed(3, 4));
    EXPECT_FALSE(threshold.passed(5.9, 0));
    EXPECT_FALSE(threshold.started());
    EXPECT_TRUE(threshold.passed(3.6, 4.8));
    EXPECT_TRUE(threshold.passed(0, 0));
    threshold.reset();
    EXPECT_FALSE(threshold.passed(0, -5));
    EXPECT_TRUE(threshold.passed(0, -6));
}

} // namespace
} // namespace driftdeck
