// The chip redraws from its session's published title, exit code and attention, and from the
// state and colours its root view hands it. A press becomes a pane drag once it has moved far
// enough; a release without that is the click.
#include "shell/views/TabChip.h"

#include "platform/linux/SymbolImages.h"
#include "platform/linux/Symbols.h"
#include "sessions/TerminalSession.h"
#include "shell/PaneDrag.h"

#include <algorithm>
#include <cmath>
#include <gtkmm/cssprovider.h>
#include <numbers>
#include <pango/pango.h>

namespace driftdeck {

// The colour is handed over as a GdkRGBA, so the themed symbolic icon comes back already tinted in
// it, and Glib::wrap puts the returned pixbuf in a RefPtr for the caller.
Glib::RefPtr<Gdk::Pixbuf> symbolPixbuf(std::string_view symbol, int size, Color color) {
    GdkRGBA fg{color.red, color.green, color.blue, color.alpha};
    return Glib::wrap(
        loadSymbolImage(symbolicIconName(symbol), size, fg, nullptr, nullptr, nullptr));
}

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Color color) {
    cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
}

// Each cairo arc first draws a straight line from the current point, so the four straight edges
// come for free. For example, a 100 by 40 rect with topLeft 8 starts at (8,0) and ends on the arc
// centred at (8,8). The radii are used as given, with no clamping.
void roundedPath(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& r, CornerRadii c) {
    constexpr double quarter = std::numbers::pi / 2;
    cr->begin_new_path();
    cr->move_to(r.minX() + c.topLeft, r.minY());
    cr->arc(r.maxX() - c.topRight, r.minY() + c.topRight, c.topRight, -quarter, 0);
    cr->arc(r.maxX() - c.bottomRight, r.maxY() - c.bottomRight, c.bottomRight, 0, quarter);
    cr->arc(r.minX() + c.bottomLeft, r.maxY() - c.bottomLeft, c.bottomLeft, quarter, 2 * quarter);
    cr->arc(r.minX() + c.topLeft, r.minY() + c.topLeft, c.topLeft, 2 * quarter, 3 * quarter);
    cr->close_path();
}

void styleLabel(Gtk::Label& label, double size, Color color, int weight) {
    // Maps a 0 to 1 channel onto Pango's 16-bit range, clamped first, so 0.5 becomes 32767 and 1.2
    // becomes 65535.
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list,
                           pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(weight)));
    pango_attr_list_insert(list, pango_attr_foreground_new(channel(color.red), channel(color.green),
                                                           channel(color.blue)));
    // Pango reads an alpha of 0 as "unset".
    pango_attr_list_insert(
        list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(color.alpha))));
    // The label keeps its own reference to the list, so releasing ours on the next line leaves the
    // attributes in place.
    gtk_label_set_attributes(label.gobj(), list);
    pango_attr_list_unref(list);
}

void setTooltip(Gtk::Widget& widget, const Glib::ustring& text) {
    // This compares first and skips the setter when the text is unchanged.
    if (widget.get_tooltip_text() != text)
        widget.set_tooltip_text(text);
}

void makePlain(Gtk::Button& button) {
    // The provider is built once, on the first call, and shared by every button made plain.
    static const Glib::RefPtr<Gtk::CssProvider> plain = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data("button { padding: 0; margin: 0; min-width: 0; min-height: 0;"
                                 " border: none; background: none; box-shadow: none; }");
        return provider;
    }();
    button.set_relief(Gtk::RELIEF_NONE);
    button.set_focus_on_click(false);
    // Application priority lets these rules override the theme's button styling.
    button.get_style_context()->add_provider(plain, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// ---- Attention dot

void AttentionDot::update(const std::optional<AttentionDotStyle>& style,
                          const PanelPalette& palette) {
    // Without a style the old colour is kept, so only a change of style can get past the early
    // return. The updated_ flag makes the very first call go through even when there is no style.
    Color color = style ? palette.resolve(style->fill) : color_;
    if (updated_ && style_ == style && color == color_)
        return;
    updated_ = true;
    style_ = style;
    if (!style) {
        // Hidden here, the dot stays hidden, because the chip sets no_show_all on it and so its
        // parents' show_all does not show it again.
        hide();
        return;
    }
    color_ = color;
    // std::lround rounds halves away from zero, so a diameter of 7.5 asks for an 8 by 8 area.
    int diameter = static_cast<int>(std::lround(style->diameter));
    set_size_request(diameter, diameter);
    set_valign(Gtk::ALIGN_CENTER);
    setTooltip(*this, style->tooltip);
    show();
    queue_draw();
}

bool AttentionDot::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width();
    double h = get_allocated_height();
    // The disc fits the shorter side, so an allocation taller than requested still draws a circle
    // and not an ellipse.
    cr->arc(w / 2, h / 2, std::min(w, h) / 2, 0, 2 * std::numbers::pi);
    setSourceColor(cr, color_);
    cr->fill();
    return true;
}

// ---- Chip

void TabChip::Title::get_preferred_width_vfunc(int& minimum, int& natural) const {
    // For example, a natural width of 300 against a maximum of 160 is reported as 160, and the
    // end-ellipsized title shortens to fit.
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    int most = static_cast<int>(ChipStyle::maxTitleWidth);
    minimum = std::min(minimum, most);
    natural = std::min(natural, most);
}

TabChip::TabChip(std::shared_ptr<TerminalSession> session, PaneDrag& drag, Actions actions)
    : session_(std::move(session)), drag_(drag), actions_(std::move(actions)),
      row_(Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(ChipStyle::row.spacing)),
      threshold_(PaneDrag::minimumDistance) {
    // With no window of its own, the chip paints its capsule onto the strip's window, but it still
    // receives events.
    set_visible_window(false);
    // BUTTON1_MOTION delivers motion only while the first button is held, which is all the drag
    // gesture needs.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    set_tooltip_text(std::string(ChipStyle::tooltip));

    const auto& padding = ChipStyle::row.padding;
    row_.set_margin_top(static_cast<int>(padding.top));
    row_.set_margin_bottom(static_cast<int>(padding.bottom));
    row_.set_margin_start(static_cast<int>(padding.leading));
    row_.set_margin_end(static_cast<int>(padding.trailing));
    title_.set_single_line_mode(true);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_xalign(0);
    close_.set_image(closeImage_);
    close_.set_opacity(ChipStyle::closeOpacity);
    close_.set_valign(Gtk::ALIGN_CENTER);
    makePlain(close_);
    for (Gtk::Widget* child :
         std::initializer_list<Gtk::Widget*>{&symbol_, &title_, &dot_, &close_}) {
        child->set_valign(Gtk::ALIGN_CENTER);
        row_.pack_start(*child, Gtk::PACK_SHRINK);
    }
    add(row_);
    show_all();
    // Shown only while there is something to show, whatever the parents show.
    dot_.set_no_show_all(true);

    connections_.emplace_back(close_.signal_clicked().connect([this] {
        if (actions_.close)
            actions_.close(session_->id);
    }));
    // After a broken grab no release will arrive. Returning false lets other handlers see the
    // event too.
    connections_.emplace_back(signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        abandonDrag();
        return false;
    }));
    // A generic lambda, so one handler fits the title, exit-code and attention signals whatever
    // their value types.
    auto redraw = [this](const auto&) { refresh(); };
    connections_.emplace_back(session_->title.signalAssigned().connect(redraw));
    connections_.emplace_back(session_->exitCode.signalAssigned().connect(redraw));
    connections_.emplace_back(session_->needsAttention.signalAssigned().connect(redraw));
}

TabChip::~TabChip() {
    abandonDrag();
}

void TabChip::update(ChipState state, const PanelPalette& palette) {
    if (updated_ && state == state_ && palette == palette_)
        return;
    // This is computed before state_ is overwritten, so only a change from unselected to selected
    // counts.
    bool newlySelected = state.selected && !state_.selected;
    updated_ = true;
    state_ = state;
    palette_ = palette;
    refresh();
    queue_draw(); // the capsule
    // Before its first allocation the chip reports a width of 1. That case is left to
    // on_size_allocate.
    if (newlySelected && actions_.reveal && get_allocated_width() > 1)
        actions_.reveal(*this);
}

void TabChip::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::EventBox::on_size_allocate(allocation);
    // A chip selected before it had a place is shown once it has one.
    if (state_.selected && actions_.reveal)
        actions_.reveal(*this);
}

// Touches only what changed: every widget setting queues a new layout or drawing of the strip.
void TabChip::refresh() {
    ChipStyle style = ChipStyle::of(state_);
    Color content = palette_.resolve(style.content);
    const auto& row = ChipStyle::row;
    // content_ starts empty, so the first refresh always builds the images and the label style.
    if (content_ != content) {
        content_ = content;
        symbol_.set(
            symbolPixbuf(session_->harness.symbol, static_cast<int>(row.symbolFontSize), content));
        closeImage_.set(
            symbolPixbuf(ChipStyle::closeSymbol, static_cast<int>(row.closeFontSize), content));
        styleLabel(title_, row.titleFontSize, content);
    }
    // Setting the text only when it differs avoids relayouts, which each widget setting would
    // cause.
    if (title_.get_text() != session_->title.get())
        title_.set_text(session_->title.get());
    dot_.update(AttentionDotStyle::of(session_->needsAttention.get(), session_->exitCode.get()),
                palette_);
}

bool TabChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    ChipStyle style = ChipStyle::of(state_);
    double w = get_allocated_width();
    double h = get_allocated_height();
    // A capsule; the border is stroked along its inside.
    auto capsule = [&](double inset) {
        // Clamping at 0 keeps an inset larger than half the height from giving a negative radius.
        double r = std::max(0.0, h / 2 - inset);
        cr->begin_new_path();
        // The two half circles are centred h/2 in from each end. For w 120 and h 28 they sit at
        // (106,14) and (14,14) with radius 14. A border width of 2 gives an inset of 1 and a
        // radius of 13.
        cr->arc(w - h / 2, h / 2, r, -std::numbers::pi / 2, std::numbers::pi / 2);
        cr->arc(h / 2, h / 2, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
        cr->close_path();
    };
    // save and restore leave the context as it was before the children are drawn on top.
    cr->save();
    capsule(0);
    setSourceColor(cr, palette_.resolve(style.fill));
    cr->fill();
    // A fully transparent border skips the stroke altogether.
    if (style.border.opacity > 0) {
        capsule(ChipStyle::borderWidth / 2);
        cr->set_line_width(ChipStyle::borderWidth);
        setSourceColor(cr, palette_.resolve(style.border));
        cr->stroke();
    }
    cr->restore();
    return Gtk::EventBox::on_draw(cr);
}

bool TabChip::on_button_press_event(GdkEventButton* event) {
    // Double and triple presses arrive as other event types and are not taken. Returning true
    // claims the press, so the release comes here too.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
        return false;
    pressedAt_ = Point{event->x, event->y};
    threshold_.reset();
    return true;
}

bool TabChip::on_motion_notify_event(GdkEventMotion* event) {
    if (!pressedAt_)
        return false;
    // Only motion that threshold_ reports as past the distance is forwarded, so small jitter
    // during a click moves nothing.
    if (threshold_.passed(event->x - pressedAt_->x, event->y - pressedAt_->y))
        drag_.changed(session_->id, actions_.toPanel(*this, event->x, event->y));
    return true;
}

bool TabChip::on_button_release_event(GdkEventButton* event) {
    // A release with no recorded press, such as one after abandonDrag, is ignored.
    if (event->button != 1 || !pressedAt_)
        return false;
    pressedAt_.reset();
    // The id is copied before the callbacks run.
    Uuid id = session_->id;
    if (threshold_.started()) {
        threshold_.reset();
        drag_.finish(id, actions_.toPanel(*this, event->x, event->y));
    } else if (actions_.select) {
        actions_.select(id);
    }
    return true;
}

void TabChip::abandonDrag() {
    bool dragging = pressedAt_ && threshold_.started();
    pressedAt_.reset();
    threshold_.reset();
    // The shared draggedID is cleared only when it is this chip's session, so another drag in
    // progress is left alone.
    if (dragging && drag_.draggedID.get() == session_->id)
        drag_.draggedID = std::nullopt;
}

} // namespace driftdeck
