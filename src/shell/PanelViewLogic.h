// What the panel's views show for a given state, as plain values: colours and sizes per state,
// the empty state, the surface, how a split shares its length and how its dividers drag.
// The widgets only draw these values and route events back.
#pragma once

#include "common/Uuid.h"
#include "platform/Screens.h"
#include "platform/TerminalColor.h"
#include "sessions/Models.h"
#include "sessions/PaneLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

struct TerminalTheme;

// A colour named by where it comes from; the widgets resolve it against a PanelPalette.
struct Paint {
    enum class Source { foreground, surface, accent, orange };
    Source source = Source::foreground;
    double opacity = 1;

    static constexpr Paint foreground(double opacity) { return {Source::foreground, opacity}; }
    static constexpr Paint surface(double opacity) { return {Source::surface, opacity}; }
    static constexpr Paint accent(double opacity = 1) { return {Source::accent, opacity}; }
    static constexpr Paint orange(double opacity = 1) { return {Source::orange, opacity}; }
    bool operator==(const Paint&) const = default;
};

struct PanelPalette {
    Color foreground;
    Color surface;
    Color accent;
    Color orange;
    bool operator==(const PanelPalette&) const = default;

    // The theme gives foreground and surface; accent and orange come from the platform.
    static PanelPalette of(const TerminalTheme& theme, Color accent, Color orange);
    // The source colour with its alpha multiplied by the paint's opacity.
    Color resolve(Paint paint) const;
};

// The theme the panel's views draw with.
const TerminalTheme& panelTheme(bool isDark);

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// The panel's own coordinate space: y grows downwards, so the left and top edges of a
// rectangle are inside it and the right and bottom edges are not.
bool panelContains(const Rect& rect, Point point);

// ---- Header

// The header row above the session area, which keeps `inset` from the panel's sides and bottom.
struct PanelLayout {
    static constexpr double inset = 6;
    static constexpr double headerSpacing = 6;
    static constexpr EdgeInsets headerPadding{7, 10, 7, 10};
    static constexpr double chipSpacing = 4;
};

struct HeaderButton {
    std::string symbol;
    Paint paint;
    std::string tooltip;
    bool operator==(const HeaderButton&) const = default;
};

struct HeaderButtons {
    static HeaderButton newSession();
    static HeaderButton pin(bool isPinned);
    static HeaderButton settings();
    static HeaderButton hide();
};

struct NewSessionMenuItem {
    enum class Kind { harness, separator, askFolderToggle };
    Kind kind = Kind::separator;
    std::string harnessID; // harness items only
    std::string label;
    std::string symbol;
    bool checked = false; // the toggle's state
    bool operator==(const NewSessionMenuItem&) const = default;
};

// The enabled harnesses in list order, a separator, then the "ask for a folder" toggle.
std::vector<NewSessionMenuItem> newSessionMenu(const std::vector<Harness>& enabledHarnesses,
                                               bool askFolderForNewSession);

// ---- Session area

struct EmptyStateText {
    std::string text;
    Paint paint;
    bool caption = false; // the smaller caption font, else the default font
    bool operator==(const EmptyStateText&) const = default;
};

struct EmptyState {
    static constexpr double spacing = 8;
    EmptyStateText title;
    EmptyStateText hint;
};

struct SessionArea {
    enum class Kind { empty, paneTree, nothing };
    Kind kind = Kind::nothing;
    bool showHeaders = false; // paneTree only: the tree has two or more panes
    bool operator==(const SessionArea&) const = default;

    static SessionArea of(std::size_t sessionCount, const std::optional<PaneNode>& root);
    static EmptyState emptyState();
};

// ---- Surface and rim

struct SurfaceStyle {
    bool glass = false; // a blur behind the tint, in the dark or light variant
    bool dark = false;
    double tintOpacity = 1; // of the surface colour over the blur; 1 when opaque
    bool operator==(const SurfaceStyle&) const = default;

    static SurfaceStyle of(double surfaceOpacity, bool reduceTransparency, bool isDark);
};

struct CornerRadii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;
    bool operator==(const CornerRadii&) const = default;
};

// A 1-point line inside the panel's bounds, fading from top to bottom.
struct RimStyle {
    static constexpr double lineWidth = 1;
    static constexpr double cornerRadius = 14;
    CornerRadii corners;
    Paint top = Paint::foreground(0.28);
    Paint bottom = Paint::foreground(0.06);

    // Rounded towards the middle of the screen, square against the screen edge.
    static RimStyle of(PanelEdge edge);
};

// ---- Chips and panes

// The row a chip and a pane header share: symbol, title, attention dot, close button.
struct SessionRowMetrics {
    double spacing = 0;
    double symbolFontSize = 0;
    double titleFontSize = 0;
    double closeFontSize = 0; // bold
    EdgeInsets padding;
};

struct ChipState {
    bool selected = false;
    bool onScreen = false;
    bool operator==(const ChipState&) const = default;

    static ChipState of(Uuid id, std::optional<Uuid> selectedID,
                        const std::optional<PaneNode>& root);
    // The same with the tree's leaves, taken once for a whole strip.
    static ChipState of(Uuid id, std::optional<Uuid> selectedID, const std::vector<Uuid>& leaves);
};

struct ChipStyle {
    static constexpr SessionRowMetrics row{5, 11, 12, 9, {5, 9, 5, 9}};
    static constexpr double maxTitleWidth = 140;
    static constexpr double closeOpacity = 0.6;
    static constexpr double borderWidth = 0.5;
    static constexpr std::string_view closeSymbol = "xmark";
    static constexpr std::string_view tooltip =
        "Drag onto a terminal to put this one beside or below it";

    Paint content; // texts and symbols
    Paint fill;    // the capsule
    Paint border;  // its inside stroke
    bool operator==(const ChipStyle&) const = default;

    static ChipStyle of(ChipState state);
};

// The pane's outline: the accent colour, or a gradient from top-leading to bottom-trailing.
struct RingStyle {
    Paint from;
    Paint to;
    double lineWidth = 0;
    bool operator==(const RingStyle&) const = default;
};

struct PaneStyle {
    static constexpr double radius = 10;
    static constexpr EdgeInsets padding{6, 10, 4, 10};
    static constexpr SessionRowMetrics headerRow{5, 11, 11, 9, {5, 10, 5, 10}}; // medium title
    static constexpr double exitBarPadding = 8;
    static constexpr double exitBarFontSize = 12;

    bool header = false;
    Paint headerContent;
    Paint headerHighlight; // under the tint
    Paint tint;            // margin band and header background
    RingStyle ring;
    bool operator==(const PaneStyle&) const = default;

    // `focused` counts only with headers: a lone pane never shows focus.
    static PaneStyle of(bool showHeader, bool focused, double surfaceOpacity,
                        bool reduceTransparency);
    static bool isFocused(bool showHeaders, std::optional<Uuid> selectedID, Uuid leaf);
    // The terminal's rectangle inside the pane's margin band; empty, never negative.
    static Rect inner(const Rect& pane, const EdgeInsets& insets);
};

struct AttentionDotStyle {
    Paint fill;
    double diameter = 0;
    std::string tooltip;
    bool operator==(const AttentionDotStyle&) const = default;

    // None when the session neither needs attention nor has ended: the dot takes no space.
    static std::optional<AttentionDotStyle> of(bool needsAttention,
                                               std::optional<std::int32_t> exitCode);
};

// "Shell exited (0)".
std::string exitBarText(std::string_view harnessName, std::int32_t exitCode);

// ---- Split layout and divider drags

struct SplitFrames {
    std::vector<Rect> children;
    std::vector<Rect> dividers; // dividers[i] lies in front of children[i + 1]
};

struct SplitLayout {
    static constexpr double gap = 6;
    static constexpr double minimum = 120;
    static constexpr double hoverExtent = gap + 8; // reaches 4 points into each neighbour
    static constexpr double gripThickness = 3;
    static constexpr double gripLength = 36;
    static constexpr double gripHoverOpacity = 0.5;
    static constexpr double gripFadeSeconds = 0.12;
    static constexpr double dragMinimumDistance = 1;

    // What the children share after the dividers; never below 1.
    static double room(double length, std::size_t count);
    // Children and dividers one after the other along the axis, each child room × its share.
    static SplitFrames frames(SplitAxis axis, const Rect& bounds,
                              const std::vector<double>& shares);
    // The pointer-sensitive area and the visible bar of a divider, centred on it.
    static Rect hoverRegion(SplitAxis axis, const Rect& divider);
    static Rect gripBar(SplitAxis axis, const Rect& divider);
};

// One split's divider drag. Every change is computed from the shares seen at the first change
// and the total translation, so moving back restores them exactly.
class DividerDrag {
public:
    // `divider` i lies between children i − 1 and i; `delta` is the translation along the
    // axis since the drag began. The new shares to write, or none to ignore the change.
    std::optional<std::vector<double>> change(const std::vector<double>& currentShares,
                                              std::size_t divider, double delta, double room);
    void end() { dragStart_.reset(); }
    const std::optional<std::vector<double>>& dragStart() const { return dragStart_; }

    static double minShare(double room);

private:
    std::optional<std::vector<double>> dragStart_;
};

// A press becomes a drag once the pointer has moved `minimum` points from where it went down;
// from then on every movement counts.
class DragThreshold {
public:
    explicit DragThreshold(double minimum) : minimum_(minimum) {}
    bool passed(double dx, double dy);
    bool started() const { return started_; }
    void reset() { started_ = false; }

private:
    double minimum_;
    bool started_ = false;
};

} // namespace driftdeck
