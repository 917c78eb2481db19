// Redrawn on every change of the drag; the target is computed afresh from the latest pane
// frames at each drawing.
#include "shell/views/DropIndicatorView.h"

#include "shell/PaneDrag.h"
#include "shell/views/TabChip.h"

#include <algorithm>
#include <pangomm/layout.h>

namespace driftdeck {

namespace {

// Clamps the radius to half the width and half the height so opposite corners never overlap; a 40
// by 10 rectangle asked for radius 8 gets 5, which rounds its short ends fully.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& r, double radius) {
    radius = std::min({radius, r.width / 2, r.height / 2});
    roundedPath(cr, r, {radius, radius, radius, radius});
}

} // namespace

DropIndicatorView::DropIndicatorView(PaneDrag& drag, Title title)
    : drag_(drag), title_(std::move(title)) {
    set_can_focus(false);
    // Its own input window would catch the clicks meant for what lies below.
    set_has_window(false);
    // Either the dragged session or the pointer's location changing only queues a redraw; on_draw
    // then reads both afresh, so several changes in one frame cost one drawing.
    auto redraw = [this](const auto&) { queue_draw(); };
    connections_.emplace_back(drag_.draggedID.signalAssigned().connect(redraw));
    connections_.emplace_back(drag_.location.signalAssigned().connect(redraw));
}

DropIndicatorView::~DropIndicatorView() = default;

void DropIndicatorView::setPalette(const PanelPalette& palette) {
    palette_ = palette;
    queue_draw();
}

bool DropIndicatorView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // With no session dragged the overlay stays empty; returning true ends the drawing here.
    if (!drag_.draggedID.get())
        return true;
    // The target can be empty, for example over no pane; then only the title label is drawn.
    if (auto target = drag_.target()) {
        Rect r = DropIndicator::region(target->frame, target->edge);
        roundedRect(cr, r, DropIndicator::cornerRadius);
        setSourceColor(cr, palette_.resolve(Paint::accent(DropIndicator::fillOpacity)));
        // fill_preserve keeps the rounded path, so the same outline is stroked in full accent
        // after the translucent fill.
        cr->fill_preserve();
        cr->set_line_width(DropIndicator::lineWidth);
        setSourceColor(cr, palette_.resolve(Paint::accent()));
        cr->stroke();
    }
    // A missing callback counts the same as a callback that returns no title.
    auto title = title_ ? title_() : std::nullopt;
    if (!title)
        return true;
    auto layout = create_pango_layout(*title);
    Pango::FontDescription font = get_pango_context()->get_font_description();
    // Pango takes absolute sizes in its own units, hence the multiplication by PANGO_SCALE.
    font.set_absolute_size(DropIndicator::labelFontSize * PANGO_SCALE);
    font.set_weight(Pango::WEIGHT_MEDIUM);
    layout->set_font_description(font);
    layout->set_ellipsize(Pango::ELLIPSIZE_END);
    int textWidth = 0;
    int textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    const auto& padding = DropIndicator::labelPadding;
    Point origin = DropIndicator::labelOrigin(drag_.location.get());
    // With text of 80 by 14 pixels and padding of 8 at each side and 4 above and below, the label
    // box is 96 by 22.
    Rect label{origin.x, origin.y, textWidth + padding.leading + padding.trailing,
               textHeight + padding.top + padding.bottom};
    // The platform has no translucent material here: the surface, nearly opaque, outlined.
    roundedRect(cr, label, DropIndicator::cornerRadius);
    setSourceColor(cr, palette_.resolve(Paint::surface(0.92)));
    cr->fill_preserve();
    cr->set_line_width(1);
    setSourceColor(cr, palette_.resolve(Paint::foreground(0.15)));
    cr->stroke();
    setSourceColor(cr, palette_.resolve(Paint::foreground(0.95)));
    // The text starts inside the box, inset by the leading and top padding.
    cr->move_to(label.x + padding.leading, label.y + padding.top);
    layout->show_in_cairo_context(cr);
    return true;
}

} // namespace driftdeck
