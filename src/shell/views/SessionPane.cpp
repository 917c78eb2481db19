// A pane draws its margin band and ring itself around children that draw on its window; the
// header routes presses to the pane drag and the pane reports its frame on every allocation.
#include "shell/views/SessionPane.h"

#include "platform/Appearance.h"
#include "platform/linux/SymbolImages.h"
#include "platform/linux/Symbols.h"
#include "sessions/Confirmations.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "sessions/TerminalSession.h"
#include "sessions/TerminalTheme.h"
#include "shell/PaneDrag.h"
#include "shell/views/TabChip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glibmm/markup.h>
#include <string_view>

namespace driftdeck {

namespace {

// Builds Pango markup around the escaped text. Pango font sizes are in 1024ths of a point, so 13
// points is written as 13312. Each channel is scaled to 0–255 and printed as two hex digits, so a
// red of 0.5 rounds to 128 and is written as 80. The alpha is a whole percentage held at 1 or
// more, so an alpha of 0.004 is written as 1%.
std::string markup(const std::string& text, Color color, double size, bool medium = false) {
    char head[160];
    std::snprintf(
        head, sizeof head, "<span font_size=\"%d\" foreground=\"#%02x%02x%02x\" alpha=\"%d%%\"%s>",
        static_cast<int>(std::lround(size * 1024)), static_cast<int>(std::lround(color.red * 255)),
        static_cast<int>(std::lround(color.green * 255)),
        static_cast<int>(std::lround(color.blue * 255)),
        std::max(1, static_cast<int>(std::lround(color.alpha * 100))),
        medium ? " weight=\"medium\"" : "");
    return head + Glib::Markup::escape_text(text).raw() + "</span>";
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
    cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
}

// Symbolic icons drawn in the header's own colour, which the toolkit theme does not know.
void paintSymbol(Gtk::Image& image, std::string_view symbol, double fontSize, Color color) {
    // The image is three pixels larger than the font size it sits beside, so a 13-point font gives
    // a 16-pixel symbol. The one colour is passed for every colour the loader takes.
    int size = static_cast<int>(std::lround(fontSize + 3));
    GdkRGBA rgba{color.red, color.green, color.blue, color.alpha};
    // If no image loads, the old one is cleared rather than left showing a stale colour.
    if (GdkPixbuf* pixbuf =
            loadSymbolImage(symbolicIconName(symbol), size, rgba, &rgba, &rgba, &rgba))
        image.set(Glib::wrap(pixbuf));
    else
        image.clear();
}

// The widget's own rectangle at the origin, which is the space a draw handler of that widget
// paints in.
Rect boundsOf(const Gtk::Widget& widget) {
    auto a = widget.get_allocation();
    return {0, 0, static_cast<double>(a.get_width()), static_cast<double>(a.get_height())};
}

// The widget's offset from the ancestor. For example, an area allocated at (10, 40) inside a pane
// at (10, 10) gives (0, 30).
Rect frameIn(const Gtk::Widget& widget, const Gtk::Widget& ancestor) {
    auto a = widget.get_allocation();
    auto b = ancestor.get_allocation();
    // Both allocations are in the same window's space: the pane's window holds them all.
    return {static_cast<double>(a.get_x() - b.get_x()), static_cast<double>(a.get_y() - b.get_y()),
            static_cast<double>(a.get_width()), static_cast<double>(a.get_height())};
}

} // namespace

// The pane has no window of its own, so it and its children draw on the parent's window. That lets
// the band go under the children and the ring go over them. Its press events come through the
// added mask.
SessionPane::SessionPane(std::shared_ptr<TerminalSession> session, SessionStore& store,
                         PaneDrag& drag, Dialogs& dialogs)
    : session_(std::move(session)), store_(store), drag_(drag), dialogs_(dialogs) {
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK);

    // Header: symbol, title, dot, flexible space, close button.
    const auto& row = PaneStyle::headerRow;
    // The header is also windowless. It needs press, release and motion events for the drag
    // handlers connected below.
    header_.set_visible_window(false);
    header_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
                       Gdk::POINTER_MOTION_MASK);
    headerRow_.set_spacing(static_cast<int>(row.spacing));
    headerRow_.set_margin_top(static_cast<int>(row.padding.top));
    headerRow_.set_margin_bottom(static_cast<int>(row.padding.bottom));
    headerRow_.set_margin_start(static_cast<int>(row.padding.leading));
    headerRow_.set_margin_end(static_cast<int>(row.padding.trailing));
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0);
    close_.set_image(closeImage_);
    close_.set_relief(Gtk::RELIEF_NONE);
    // A click on the close button leaves the keyboard focus where it was.
    close_.set_focus_on_click(false);
    close_.set_tooltip_text("Close");
    dot_.set_valign(Gtk::ALIGN_CENTER);
    headerRow_.pack_start(symbol_, Gtk::PACK_SHRINK);
    headerRow_.pack_start(title_, Gtk::PACK_SHRINK);
    headerRow_.pack_start(dot_, Gtk::PACK_SHRINK);
    headerRow_.pack_end(close_, Gtk::PACK_SHRINK);
    header_.add(headerRow_);

    // Terminal area: the host inside the margin band, the exit bar over its bottom.
    const auto& padding = PaneStyle::padding;
    // The host is inset by the same padding that drawBand passes to PaneStyle::inner, so the
    // terminal fills exactly the hole the tint leaves.
    host_.set_margin_top(static_cast<int>(padding.top));
    host_.set_margin_bottom(static_cast<int>(padding.bottom));
    host_.set_margin_start(static_cast<int>(padding.leading));
    host_.set_margin_end(static_cast<int>(padding.trailing));
    host_.set_hexpand(true);
    host_.set_vexpand(true);
    area_.add(host_);
    exitBar_.set_visible_window(false);
    // The exit bar lies on the area's overlay, pinned to the bottom with the host's side and
    // bottom margins, so it covers the terminal's lower edge.
    exitBar_.set_valign(Gtk::ALIGN_END);
    exitBar_.set_margin_start(static_cast<int>(padding.leading));
    exitBar_.set_margin_end(static_cast<int>(padding.trailing));
    exitBar_.set_margin_bottom(static_cast<int>(padding.bottom));
    int barPadding = static_cast<int>(PaneStyle::exitBarPadding);
    exitRow_.set_spacing(barPadding);
    exitRow_.set_margin_top(barPadding);
    exitRow_.set_margin_bottom(barPadding);
    exitRow_.set_margin_start(barPadding);
    exitRow_.set_margin_end(barPadding);
    exitText_.set_xalign(0);
    exitText_.set_ellipsize(Pango::ELLIPSIZE_END);
    exitRow_.pack_start(exitText_, Gtk::PACK_EXPAND_WIDGET);
    exitRow_.pack_start(restart_, Gtk::PACK_SHRINK);
    exitRow_.pack_start(exitClose_, Gtk::PACK_SHRINK);
    exitBar_.add(exitRow_);
    area_.add_overlay(exitBar_);

    column_.pack_start(header_, Gtk::PACK_SHRINK);
    column_.pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
    add(column_);
    column_.show_all();
    // With no-show-all, a later show_all from a parent leaves these two hidden. Their visibility
    // is set only by refresh, from the style and the exit code.
    header_.set_no_show_all(true);
    exitBar_.set_no_show_all(true);
    header_.hide();
    exitBar_.hide();

    auto& c = connections_;
    // Connected before the default handler, so the band is painted beneath the children. It
    // returns false, so they still draw.
    c.emplace_back(signal_draw().connect(sigc::mem_fun(*this, &SessionPane::drawBand), false));
    c.emplace_back(signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            // The ring over everything the children drew.
            auto ringStyle = style().ring;
            auto pal = palette();
            auto b = boundsOf(*this);
            double w = ringStyle.lineWidth;
            // The stroke is centred on the path, so the rectangle and the radius are pulled in by
            // half the line width. With a width of 1, the ring's outer edge lies exactly on the
            // pane's bounds.
            Rect r{b.x + w / 2, b.y + w / 2, b.width - w, b.height - w};
            auto gradient = Cairo::LinearGradient::create(0, 0, b.width, b.height);
            Color from = pal.resolve(ringStyle.from), to = pal.resolve(ringStyle.to);
            gradient->add_color_stop_rgba(0, from.red, from.green, from.blue, from.alpha);
            gradient->add_color_stop_rgba(1, to.red, to.green, to.blue, to.alpha);
            roundedRectangle(cr, r, PaneStyle::radius - w / 2);
            cr->set_source(gradient);
            cr->set_line_width(w);
            cr->stroke();
            return false;
        },
        true));
    c.emplace_back(
        header_.signal_draw().connect(sigc::mem_fun(*this, &SessionPane::drawHeader), false));
    // drawDot returns true, so the dot's default drawing never runs.
    c.emplace_back(dot_.signal_draw().connect(sigc::mem_fun(*this, &SessionPane::drawDot)));
    c.emplace_back(
        exitBar_.signal_draw().connect(sigc::mem_fun(*this, &SessionPane::drawExitBar), false));
    // Every allocation stores the pane's frame in the drag's frames under the session ID,
    // replacing any older one.
    c.emplace_back(signal_size_allocate().connect([this](Gtk::Allocation&) { reportFrame(); }));
    c.emplace_back(signal_button_press_event().connect([this](GdkEventButton* event) {
        // Only a single left press selects. Returning false lets the press go on to other
        // handlers.
        if (event->type == GDK_BUTTON_PRESS && event->button == 1)
            store_.selectedID = session_->id;
        return false;
    }));
    c.emplace_back(header_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &SessionPane::headerPressed), false));
    c.emplace_back(header_.signal_motion_notify_event().connect(
        sigc::mem_fun(*this, &SessionPane::headerMoved), false));
    c.emplace_back(header_.signal_button_release_event().connect(
        sigc::mem_fun(*this, &SessionPane::headerReleased), false));
    c.emplace_back(close_.signal_clicked().connect([this] { closeAsking(); }));
    c.emplace_back(restart_.signal_clicked().connect([this] { restart(); }));
    c.emplace_back(exitClose_.signal_clicked().connect([this] { closeNow(); }));
    // Each change of title, exit code, attention or shared preferences refreshes the pane at once.
    // Preferences are watched only when shared ones exist.
    auto later = [this](const auto&) { refresh(); };
    c.emplace_back(session_->title.signalAssigned().connect(later));
    c.emplace_back(session_->exitCode.signalAssigned().connect(later));
    c.emplace_back(session_->needsAttention.signalAssigned().connect(later));
    if (Preferences::hasShared())
        c.emplace_back(Preferences::shared().values.signalAssigned().connect(later));

    host_.show(session_);
    refresh();
}

SessionPane::~SessionPane() {
    // The connections are dropped first, so no session or preference signal reaches the pane while
    // the host lets go of the terminal.
    connections_.clear();
    host_.release();
}

void SessionPane::setState(bool showHeader, bool focused) {
    // An unchanged state returns early and costs no refresh or redraw.
    if (showHeader == showHeader_ && focused == focused_)
        return;
    showHeader_ = showHeader;
    focused_ = focused;
    refresh();
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& r, double radius) {
    // The radius is capped at half the shorter side, so a 10×6 rectangle asked for radius 8 uses
    // 3. A new sub-path keeps the outline from joining whatever path came before.
    radius = std::min({radius, r.width / 2, r.height / 2});
    cr->begin_new_sub_path();
    cr->arc(r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
    cr->arc(r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
    cr->arc(r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
    cr->arc(r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

PanelPalette SessionPane::palette() {
    // Without shared preferences, the light theme is used.
    bool dark = Preferences::hasShared() && Preferences::shared().isDark();
    return PanelPalette::of(panelTheme(dark), accentColor(), systemOrange());
}

PaneStyle SessionPane::style() const {
    // Without preferences, the opacity is 1. Without an appearance, transparency is not reduced.
    double opacity = Preferences::hasShared() ? Preferences::shared().values->surfaceOpacity : 1;
    bool reduce = appearance_ && appearance_->reducesTransparency();
    return PaneStyle::of(showHeader_, focused_, opacity, reduce);
}

void SessionPane::refresh() {
    auto s = style();
    auto pal = palette();
    const auto& row = PaneStyle::headerRow;
    header_.set_visible(s.header);
    title_.set_markup(
        markup(session_->title.get(), pal.resolve(s.headerContent), row.titleFontSize, true));
    Color content = pal.resolve(s.headerContent);
    // Symbol images are rebuilt only when the header's content colour changes. The last colour is
    // kept in iconColor_.
    if (!iconColor_ || !(*iconColor_ == content)) {
        iconColor_ = content;
        paintSymbol(symbol_, session_->harness.symbol, row.symbolFontSize, content);
        paintSymbol(closeImage_, ChipStyle::closeSymbol, row.closeFontSize, content);
    }
    // The dot shows only when the style yields one. Its diameter sets the size request that
    // drawDot then fills.
    auto dot = AttentionDotStyle::of(session_->needsAttention.get(), session_->exitCode.get());
    dot_.set_visible(dot.has_value());
    if (dot) {
        dot_.set_size_request(static_cast<int>(dot->diameter), static_cast<int>(dot->diameter));
        setTooltip(dot_, dot->tooltip);
    }
    auto code = session_->exitCode.get();
    exitBar_.set_visible(code.has_value());
    if (code) {
        auto text = exitBarText(session_->harness.name, *code);
        exitText_.set_markup(
            markup(text, pal.resolve(Paint::foreground(1)), PaneStyle::exitBarFontSize));
        setTooltip(exitText_, text); // a narrow pane shortens the text
    }
    // The row and its children are shown on every refresh. The bar's own visibility follows the
    // exit code alone.
    exitRow_.show_all();
    queue_draw();
}

// The even-odd rule with the outer and inner rectangles fills the pane minus the inner hole. The
// rounded clip trims the corners, so the tint covers the header and the margin band but not the
// terminal.
bool SessionPane::drawBand(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto pal = palette();
    auto bounds = boundsOf(*this);
    Rect area = frameIn(area_, *this);
    auto inner = PaneStyle::inner(area, PaneStyle::padding);
    cr->save();
    roundedRectangle(cr, bounds, PaneStyle::radius);
    cr->clip();
    // The tint paints the header and the band; the terminal draws inside the inner rectangle.
    cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
    cr->rectangle(bounds.x, bounds.y, bounds.width, bounds.height);
    cr->rectangle(inner.x, inner.y, inner.width, inner.height);
    setSource(cr, pal.resolve(style().tint));
    cr->fill();
    cr->restore();
    return false;
}

// Drawn before the header's children, so the highlight lies beneath its symbol, title and buttons.
bool SessionPane::drawHeader(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto s = style();
    auto pal = palette();
    auto b = boundsOf(header_);
    cr->rectangle(b.x, b.y, b.width, b.height);
    setSource(cr, pal.resolve(s.headerHighlight));
    cr->fill();
    return false;
}

// Returning true in both cases stops other draw handlers of the dot.
bool SessionPane::drawDot(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto dot = AttentionDotStyle::of(session_->needsAttention.get(), session_->exitCode.get());
    if (!dot)
        return true;
    auto b = boundsOf(dot_);
    cr->arc(b.width / 2, b.height / 2, dot->diameter / 2, 0, 2 * M_PI);
    setSource(cr, palette().resolve(dot->fill));
    cr->fill();
    return true;
}

// The bar's backdrop at 0.85 surface opacity goes under its text and buttons.
bool SessionPane::drawExitBar(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto b = boundsOf(exitBar_);
    cr->rectangle(b.x, b.y, b.width, b.height);
    setSource(cr, palette().resolve(Paint::surface(0.85)));
    cr->fill();
    return false;
}

// The frame is in the toplevel's coordinates. Before the pane is in a toplevel, or when
// translation fails, nothing is stored, and any earlier frame stays.
void SessionPane::reportFrame() {
    auto* toplevel = get_toplevel();
    if (!toplevel || !toplevel->get_is_toplevel())
        return;
    int x = 0, y = 0;
    if (!translate_coordinates(*toplevel, 0, 0, x, y))
        return;
    auto a = get_allocation();
    drag_.frames.insert_or_assign(session_->id, Rect{static_cast<double>(x), static_cast<double>(y),
                                                     static_cast<double>(a.get_width()),
                                                     static_cast<double>(a.get_height())});
}

// Header-local event coordinates are rounded to whole pixels and translated into the toplevel, the
// same space reportFrame uses.
Point SessionPane::inPanel(double x, double y) {
    auto* toplevel = get_toplevel();
    int tx = 0, ty = 0;
    header_.translate_coordinates(*toplevel, static_cast<int>(std::lround(x)),
                                  static_cast<int>(std::lround(y)), tx, ty);
    return {static_cast<double>(tx), static_cast<double>(ty)};
}

bool SessionPane::headerPressed(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 1)
        return false;
    // The press point is kept in root coordinates, so the threshold distance is measured on the
    // screen. The previous drag's position and threshold are cleared.
    pressedAt_ = Point{event->x_root, event->y_root};
    lastAt_.reset();
    threshold_.reset();
    return false; // the pane's own handler selects the session
}

bool SessionPane::headerMoved(GdkEventMotion* event) {
    if (!pressedAt_ || !(event->state & GDK_BUTTON1_MASK))
        return false;
    // Until the pointer passes the threshold, motion is consumed but nothing is dragged.
    if (!threshold_.passed(event->x_root - pressedAt_->x, event->y_root - pressedAt_->y))
        return true;
    lastAt_ = inPanel(event->x, event->y);
    drag_.changed(session_->id, *lastAt_);
    return true;
}

bool SessionPane::headerReleased(GdkEventButton* event) {
    if (!pressedAt_ || event->button != 1)
        return false;
    pressedAt_.reset();
    // A release that never started a drag is a plain click and is passed on.
    if (!threshold_.started())
        return false;
    threshold_.reset();
    // The drag may move this pane; nothing of it is touched after finish.
    auto id = session_->id;
    auto at = inPanel(event->x, event->y);
    drag_.finish(id, at);
    return true;
}

void SessionPane::restart() {
    // The local reference keeps the session alive through all four steps. The order resets the
    // terminal and the attention flag between the old program's end and the new one's start.
    auto keep = session_;
    keep->terminate();
    keep->terminal->reset();
    keep->needsAttention = false;
    keep->start();
    // The exit bar is gone, and with it a Restart button that had the keyboard: typing goes on
    // in the restarted program.
    if (GtkWidget* terminal = host_.hosted())
        gtk_widget_grab_focus(terminal);
}

// Closes without asking. It is called from the exit bar, which shows only when the session has an
// exit code.
void SessionPane::closeNow() {
    auto keep = session_;
    store_.close(keep);
}

void SessionPane::closeAsking() {
    auto keep = session_;
    // Only a busy session asks, and declining the confirmation leaves it open.
    if (keep->isBusy() && !Confirm::closing(dialogs_, keep))
        return;
    store_.close(keep);
}

} // namespace driftdeck
