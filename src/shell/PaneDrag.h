// The panel's one pane drag: which session is dragged, where the pointer is, where every pane
// is, and what a release there does. Shared by the tab chips, the pane headers and the drop
// indicator; all positions are in the panel's own space.
#pragma once

#include "common/Published.h"
#include "common/Uuid.h"
#include "platform/Screens.h"
#include "sessions/PaneLayout.h"
#include "shell/PanelViewLogic.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class MainQueue;
class SessionPanel;
class SessionStore;
class TerminalSession;

// Each pane's frame by session; a later report for the same session replaces the earlier.
using PaneFrames = std::map<Uuid, Rect>;

struct DropTarget {
    Uuid id;
    DropEdge edge;
    Rect frame;
    bool operator==(const DropTarget&) const = default;
};

class PaneDrag {
public:
    static constexpr std::string_view space = "panel";
    static constexpr double minimumDistance = 6;
    static constexpr double edgeMargin = 0.25;

    struct Dependencies {
        SessionStore& store;
        SessionPanel& panel;
        MainQueue& mainQueue;
    };

    explicit PaneDrag(Dependencies dependencies) : deps_(dependencies) {}
    PaneDrag(const PaneDrag&) = delete;
    PaneDrag& operator=(const PaneDrag&) = delete;

    Published<std::optional<Uuid>> draggedID;
    Published<Point> location;
    // Follows the layout; storing it redraws nothing.
    PaneFrames frames;

    // None while nothing is dragged, outside every pane, and over the dragged pane itself.
    static std::optional<DropTarget> target(std::optional<Uuid> draggedID, Point location,
                                            const PaneFrames& frames);
    std::optional<DropTarget> target() const;

    // A drag source's gesture moved (past its minimum distance).
    void changed(Uuid id, Point at);
    // Moves the session when released over a target, ends the drag and then, on a later
    // turn, gives the selected terminal the keyboard, whether or not anything moved.
    void finish(Uuid id, Point at);

private:
    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct DropIndicator {
    static constexpr double cornerRadius = 6;
    static constexpr double lineWidth = 2;
    static constexpr double fillOpacity = 0.22;
    static constexpr double labelFontSize = 11;
    static constexpr EdgeInsets labelPadding{4, 8, 4, 8};
    static constexpr Point labelOffset{10, 12};

    // The area of the target pane that receives the dragged session.
    static Rect region(const Rect& frame, DropEdge edge);
    // The label's top-left corner, right of and below the pointer.
    static Point labelOrigin(Point location);
    // The dragged session's title; none when nothing is dragged or no session matches.
    static std::optional<std::string>
    title(std::optional<Uuid> draggedID,
          const std::vector<std::shared_ptr<TerminalSession>>& sessions);
};

} // namespace driftdeck
