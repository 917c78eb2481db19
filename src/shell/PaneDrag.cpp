// Drop targets, the release of a pane drag and the drop indicator's geometry.
#include "shell/PaneDrag.h"

#include "platform/MainQueue.h"
#include "sessions/SessionPanel.h"
#include "sessions/SessionStore.h"
#include "sessions/TerminalSession.h"

#include <algorithm>

namespace driftdeck {

std::optional<DropTarget> PaneDrag::target(std::optional<Uuid> draggedID, Point location,
                                           const PaneFrames& frames) {
    if (!draggedID)
        return std::nullopt;
    for (const auto& [id, frame] : frames) {
        if (!panelContains(frame, location))
            continue;
        if (id == *draggedID)
            return std::nullopt;
        // A pane without extent divides by one so that the edge stays finite.
        double x = (location.x - frame.minX()) / std::max(1.0, frame.width);
        double y = (location.y - frame.minY()) / std::max(1.0, frame.height);
        return DropTarget{id, DropEdge::at(x, y, edgeMargin), frame};
    }
    return std::nullopt;
}

std::optional<DropTarget> PaneDrag::target() const {
    return target(draggedID.get(), location.get(), frames);
}

void PaneDrag::changed(Uuid id, Point at) {
    draggedID = id;
    location = at;
}

void PaneDrag::finish(Uuid id, Point at) {
    location = at;
    if (auto drop = target())
        deps_.store.move(id, drop->id, drop->edge);
    draggedID = std::nullopt;
    // Queued so that it runs after the store has handled the move and the selection.
    // The panel's views (and this drag) may be gone by the next turn.
    deps_.mainQueue.async([alive = std::weak_ptr<bool>(alive_), &panel = deps_.panel] {
        if (alive.lock())
            panel.focusSelectedTerminal();
    });
}

Rect DropIndicator::region(const Rect& frame, DropEdge edge) {
    double w = frame.width;
    double h = frame.height;
    switch (edge) {
    case DropEdge::left:
        return {frame.x, frame.y, w / 2, h};
    case DropEdge::right:
        return {frame.x + w / 2, frame.y, w / 2, h};
    case DropEdge::top:
        return {frame.x, frame.y, w, h / 2};
    case DropEdge::bottom:
        return {frame.x, frame.y + h / 2, w, h / 2};
    case DropEdge::center:
        break;
    }
    return frame;
}

Point DropIndicator::labelOrigin(Point location) {
    return {location.x + labelOffset.x, location.y + labelOffset.y};
}

std::optional<std::string>
DropIndicator::title(std::optional<Uuid> draggedID,
                     const std::vector<std::shared_ptr<TerminalSession>>& sessions) {
    if (!draggedID)
        return std::nullopt;
    for (const auto& session : sessions)
        if (session->id == *draggedID)
            return session->title.get();
    return std::nullopt;
}

} // namespace driftdeck
