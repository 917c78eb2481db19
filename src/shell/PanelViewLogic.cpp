// The panel views' decisions, kept apart from the widgets so that every state can be checked
// without a display.
#include "shell/PanelViewLogic.h"

#include "sessions/TerminalTheme.h"

#include <algorithm>
#include <cmath>

namespace driftdeck {

// The theme's background becomes the palette's surface; accent and orange are passed through as
// given.
PanelPalette PanelPalette::of(const TerminalTheme& theme, Color accent, Color orange) {
    return {theme.foreground, theme.background, accent, orange};
}

Color PanelPalette::resolve(Paint paint) const {
    // Starts at foreground so the foreground case needs no assignment. The switch covers all four
    // sources, so base is always set.
    const Color* base = &foreground;
    switch (paint.source) {
    case Paint::Source::foreground:
        break;
    case Paint::Source::surface:
        base = &surface;
        break;
    case Paint::Source::accent:
        base = &accent;
        break;
    case Paint::Source::orange:
        base = &orange;
        break;
    }
    // Opacity scales the source's own alpha rather than replacing it. For example, an accent with
    // alpha 0.8 resolved at opacity 0.5 gives alpha 0.4.
    return base->withAlpha(base->alpha * paint.opacity);
}

const TerminalTheme& panelTheme(bool isDark) {
    return isDark ? TerminalTheme::dark() : TerminalTheme::light();
}

bool panelContains(const Rect& rect, Point point) {
    // A half-open test, so two rectangles that share an edge never both contain a point on it.
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() &&
           point.y < rect.maxY();
}

// ---- Header

HeaderButton HeaderButtons::newSession() {
    return {"plus", Paint::foreground(0.8), "New session"};
}

HeaderButton HeaderButtons::pin(bool isPinned) {
    // A pinned panel shows the filled symbol at full accent opacity; an unpinned one shows the
    // outline in dimmed foreground.
    if (isPinned)
        return {"pin.fill", Paint::accent(), "Unpin: let the panel hide when you click elsewhere"};
    return {"pin", Paint::foreground(0.7), "Pin: keep the panel open over other apps"};
}

HeaderButton HeaderButtons::settings() {
    return {"gearshape", Paint::foreground(0.7), "Settings"};
}

HeaderButton HeaderButtons::hide() {
    return {"xmark.circle.fill", Paint::foreground(0.45), "Hide panel"};
}

std::vector<NewSessionMenuItem> newSessionMenu(const std::vector<Harness>& enabledHarnesses,
                                               bool askFolderForNewSession) {
    using Kind = NewSessionMenuItem::Kind;
    std::vector<NewSessionMenuItem> items;
    // The two extra slots are for the separator and the toggle. Both are always appended, even
    // when no harness is enabled.
    items.reserve(enabledHarnesses.size() + 2);
    for (const auto& harness : enabledHarnesses)
        items.push_back({Kind::harness, harness.id, harness.name, harness.symbol, false});
    items.push_back({Kind::separator, {}, {}, {}, false});
    items.push_back(
        {Kind::askFolderToggle, {}, "Ask for a folder each time", {}, askFolderForNewSession});
    return items;
}

// ---- Session area

SessionArea SessionArea::of(std::size_t sessionCount, const std::optional<PaneNode>& root) {
    // The order of these checks matters. With zero sessions the result is the empty state even if
    // a root is present. With sessions but no root, nothing is shown. Headers appear only once the
    // tree has at least two leaves.
    if (sessionCount == 0)
        return {Kind::empty, false};
    if (!root)
        return {Kind::nothing, false};
    return {Kind::paneTree, root->leaves().size() >= 2};
}

EmptyState SessionArea::emptyState() {
    return {{"No sessions", Paint::foreground(0.6), false},
            {"Use + to start one", Paint::foreground(0.4), true}};
}

// ---- Surface and rim

SurfaceStyle SurfaceStyle::of(double surfaceOpacity, bool reduceTransparency, bool isDark) {
    // Glass is used only when transparency is allowed and the opacity is below 1, and then the
    // tint is thinned. For example, 0.8 gives a tint of 0.44. Every other case is an opaque
    // surface with tint 1.
    if (!reduceTransparency && surfaceOpacity < 1)
        return {true, isDark, surfaceOpacity * 0.55};
    return {false, isDark, 1};
}

RimStyle RimStyle::of(PanelEdge edge) {
    RimStyle style;
    constexpr double r = cornerRadius;
    // A left-edge panel rounds its top-right and bottom-right corners. Every other edge rounds the
    // top-left and bottom-left corners.
    style.corners = edge == PanelEdge::left ? CornerRadii{0, r, r, 0} : CornerRadii{r, 0, 0, r};
    return style;
}

// ---- Chips and panes

ChipState ChipState::of(Uuid id, std::optional<Uuid> selectedID,
                        const std::optional<PaneNode>& root) {
    // Without a root the leaf list is empty, so the chip can be selected but is never on screen.
    return of(id, selectedID, root ? root->leaves() : std::vector<Uuid>{});
}

ChipState ChipState::of(Uuid id, std::optional<Uuid> selectedID, const std::vector<Uuid>& leaves) {
    // When selectedID is empty, the comparison with id is false.
    return {selectedID == id, std::find(leaves.begin(), leaves.end(), id) != leaves.end()};
}

ChipStyle ChipStyle::of(ChipState state) {
    // Selection is checked first, so a selected chip that is also on screen gets the selected
    // style.
    if (state.selected)
        return {Paint::foreground(1.0), Paint::foreground(0.14), Paint::foreground(0.18)};
    if (state.onScreen)
        return {Paint::foreground(0.8), Paint::foreground(0.07), Paint::foreground(0)};
    return {Paint::foreground(0.6), Paint::foreground(0), Paint::foreground(0)};
}

PaneStyle PaneStyle::of(bool showHeader, bool focused, double surfaceOpacity,
                        bool reduceTransparency) {
    // Focus is shown only when there is a header, so a lone pane stays in the unfocused ring and
    // header colours.
    bool shownFocused = showHeader && focused;
    PaneStyle style;
    style.header = showHeader;
    style.headerContent = Paint::foreground(shownFocused ? 0.95 : 0.6);
    style.headerHighlight = Paint::foreground(shownFocused ? 0.07 : 0);
    // With reduced transparency the tint is fully opaque, whatever surfaceOpacity is.
    style.tint = Paint::surface(reduceTransparency ? 1.0 : surfaceOpacity);
    style.ring = shownFocused ? RingStyle{Paint::accent(0.7), Paint::accent(0.7), 1.25}
                              : RingStyle{Paint::foreground(0.24), Paint::foreground(0.07), 0.75};
    return style;
}

bool PaneStyle::isFocused(bool showHeaders, std::optional<Uuid> selectedID, Uuid leaf) {
    return showHeaders && selectedID == leaf;
}

Rect PaneStyle::inner(const Rect& pane, const EdgeInsets& insets) {
    // Both sizes are clamped at zero, so insets larger than the pane give an empty rectangle at
    // the inset origin.
    return {pane.minX() + insets.leading, pane.minY() + insets.top,
            std::max(0.0, pane.width - insets.leading - insets.trailing),
            std::max(0.0, pane.height - insets.top - insets.bottom)};
}

std::optional<AttentionDotStyle> AttentionDotStyle::of(bool needsAttention,
                                                       std::optional<std::int32_t> exitCode) {
    // needsAttention takes precedence over an exit code, so an ended session that needs attention
    // shows the accent dot.
    if (needsAttention)
        return AttentionDotStyle{Paint::accent(), 7, "This session has something for you"};
    if (exitCode)
        return AttentionDotStyle{Paint::orange(), 6, "The program has ended"};
    return std::nullopt;
}

std::string exitBarText(std::string_view harnessName, std::int32_t exitCode) {
    return std::string(harnessName) + " exited (" + std::to_string(exitCode) + ")";
}

// ---- Split layout and divider drags

double SplitLayout::room(double length, std::size_t count) {
    // With n children there are n − 1 gaps. For example, 3 children over a length of 300 leave 300
    // − 12 = 288. The floor of 1 keeps later divisions by room finite.
    double dividers = count > 1 ? static_cast<double>(count - 1) * gap : 0;
    return std::max(1.0, length - dividers);
}

namespace {

// Reads and writes a rectangle by along-axis and across-axis extents, so one layout serves
// both axes.
struct AxisFrame {
    SplitAxis axis;

    double start(const Rect& r) const { return axis == SplitAxis::horizontal ? r.x : r.y; }
    double length(const Rect& r) const {
        return axis == SplitAxis::horizontal ? r.width : r.height;
    }
    Rect make(const Rect& bounds, double start, double length) const {
        if (axis == SplitAxis::horizontal)
            return {start, bounds.y, length, bounds.height};
        return {bounds.x, start, bounds.width, length};
    }
    // A rectangle `along` × `across` centred on `r`.
    Rect centred(const Rect& r, double along, double across) const {
        double cx = r.x + r.width / 2;
        double cy = r.y + r.height / 2;
        double w = axis == SplitAxis::horizontal ? along : across;
        double h = axis == SplitAxis::horizontal ? across : along;
        return {cx - w / 2, cy - h / 2, w, h};
    }
    double across(const Rect& r) const {
        return axis == SplitAxis::horizontal ? r.height : r.width;
    }
};

} // namespace

SplitFrames SplitLayout::frames(SplitAxis axis, const Rect& bounds,
                                const std::vector<double>& shares) {
    AxisFrame a{axis};
    double room = SplitLayout::room(a.length(bounds), shares.size());
    SplitFrames out;
    double position = a.start(bounds);
    // Shares are used as given and not normalised. For example, horizontal bounds at x 0, width
    // 306, with shares {0.5, 0.5}: room is 300, child 0 spans 0–150, the divider 150–156, and
    // child 1 156–306.
    for (std::size_t i = 0; i < shares.size(); ++i) {
        if (i > 0) {
            out.dividers.push_back(a.make(bounds, position, gap));
            position += gap;
        }
        double extent = room * shares[i];
        out.children.push_back(a.make(bounds, position, extent));
        position += extent;
    }
    return out;
}

Rect SplitLayout::hoverRegion(SplitAxis axis, const Rect& divider) {
    AxisFrame a{axis};
    // The region is 14 points along the axis and the divider's full extent across it.
    return a.centred(divider, hoverExtent, a.across(divider));
}

Rect SplitLayout::gripBar(SplitAxis axis, const Rect& divider) {
    // The bar is 3 points along the axis and 36 across it, centred on the divider.
    return AxisFrame{axis}.centred(divider, gripThickness, gripLength);
}

double DividerDrag::minShare(double room) {
    // The cap at 0.4 keeps least ≤ pair − least for typical pairs, so the clamp in change has a
    // valid range. For example, room 200 gives 0.6, capped to 0.4; room 600 gives 0.2.
    return std::min(SplitLayout::minimum / room, 0.4);
}

std::optional<std::vector<double>> DividerDrag::change(const std::vector<double>& currentShares,
                                                       std::size_t divider, double delta,
                                                       double room) {
    // Shares are captured only on the first change. Later currentShares are ignored until end()
    // clears them.
    if (!dragStart_)
        dragStart_ = currentShares;
    const auto& start = *dragStart_;
    // An out-of-range divider is rejected, but the captured start shares stay captured.
    if (divider == 0 || divider >= start.size())
        return std::nullopt;
    double least = minShare(room);
    double pair = start[divider - 1] + start[divider];
    double proposed = start[divider - 1] + delta / room;
    // The pair's total is kept and the other children are untouched. For example, start {0.5,
    // 0.5}, room 600, delta −240: least is 0.2, proposed is 0.1, which clamps to 0.2, giving {0.2,
    // 0.8}.
    double first = std::min(pair - least, std::max(least, proposed));
    auto shares = start;
    shares[divider - 1] = first;
    shares[divider] = pair - first;
    return shares;
}

bool DragThreshold::passed(double dx, double dy) {
    // The straight-line distance is compared once. After it is passed, every call returns true
    // until reset(), even if the pointer moves back.
    if (!started_ && std::hypot(dx, dy) >= minimum_)
        started_ = true;
    return started_;
}

} // namespace driftdeck
