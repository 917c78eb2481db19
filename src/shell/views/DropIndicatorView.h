// The highlight of the part of a pane that would receive a dragged session, and the dragged
// session's title beside the pointer; laid over the whole panel and blind to the mouse.
#pragma once

#include "common/Subscription.h"
#include "shell/PanelViewLogic.h"

#include <functional>
#include <gtkmm/drawingarea.h>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

class PaneDrag;

class DropIndicatorView : public Gtk::DrawingArea {
public:
    using Title = std::function<std::optional<std::string>()>;

    DropIndicatorView(PaneDrag& drag, Title title);
    ~DropIndicatorView() override;
    DropIndicatorView(const DropIndicatorView&) = delete;
    DropIndicatorView& operator=(const DropIndicatorView&) = delete;

    void setPalette(const PanelPalette& palette);

private:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

    PaneDrag& drag_;
    Title title_;
    PanelPalette palette_{};
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
