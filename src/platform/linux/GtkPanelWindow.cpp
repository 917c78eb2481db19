// The slide moves the window once per frame of the display's frame clock, at the timing
// curve's progress for the frame's time. The content paints the surface and hosts the
// terminals; the window only shapes, places and focuses.
#include "platform/linux/GtkPanelWindow.h"

#include "platform/MainQueue.h"
#include "platform/UserEventTime.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/Milestones.h"
#include "platform/linux/VteTerminalView.h"

#include <algorithm>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtkmm/window.h>
#include <numbers>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool): after every C++ header.
#include <X11/extensions/shape.h>

namespace driftdeck {

namespace {

constexpr double cornerRadius = 14;

// The outline with the two corners away from the edge rounded.
void outline(const Cairo::RefPtr<Cairo::Context>& cr, PanelEdge edge, double w, double h) {
    double r = std::min({cornerRadius, w / 2, h / 2});
    constexpr double quarter = std::numbers::pi / 2;
    cr->begin_new_path();
    if (edge == PanelEdge::left) {
        cr->move_to(0, 0);
        cr->arc(w - r, r, r, -quarter, 0);
        cr->arc(w - r, h - r, r, 0, quarter);
        cr->line_to(0, h);
    } else {
        cr->move_to(w, 0);
        cr->line_to(w, h);
        cr->arc(r, h - r, r, quarter, 2 * quarter);
        cr->arc(r, r, r, 2 * quarter, 3 * quarter);
    }
    cr->close_path();
}

// The same outline in whole pixels, for X servers that cannot show translucency.
Cairo::RefPtr<Cairo::Region> outlineRegion(PanelEdge edge, int w, int h) {
    auto region = Cairo::Region::create(Cairo::RectangleInt{0, 0, w, h});
    int r = std::min({static_cast<int>(cornerRadius), w / 2, h / 2});
    for (int row = 0; row < r; ++row) {
        double fromCentre = r - row - 0.5;
        int cut = static_cast<int>(std::lround(r - std::sqrt(r * r - fromCentre * fromCentre)));
        if (cut <= 0)
            continue;
        int x = edge == PanelEdge::left ? w - cut : 0;
        region->subtract(Cairo::RectangleInt{x, row, cut, 1});
        region->subtract(Cairo::RectangleInt{x, h - 1 - row, cut, 1});
    }
    return region;
}

} // namespace

// The toplevel itself: what it is to the window manager, and how it draws its outline.
class GtkPanelWindow::DriftPanel : public Gtk::Window {
public:
    explicit DriftPanel(PanelEdge edge) : edge_(edge) {
        set_title("Driftdeck");
        set_decorated(false);
        // Window managers let docks go off screen (they clamp utility windows) and keep
        // them out of the task list and the window cycle.
        set_type_hint(Gdk::WINDOW_TYPE_HINT_DOCK);
        set_keep_above(true);
        set_skip_taskbar_hint(true);
        set_skip_pager_hint(true);
        stick();
        // The content paints the surface and keeps its own margins.
        set_app_paintable(true);
        add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
        if (auto visual = get_screen()->get_rgba_visual())
            gtk_widget_set_visual(GTK_WIDGET(gobj()), visual->gobj());
        signal_composited_changed().connect([this] { updateShape(); });
        // The application's accelerators reach the windows that belong to it.
        if (GApplication* application = g_application_get_default();
            application && GTK_IS_APPLICATION(application))
            gtk_window_set_application(gobj(), GTK_APPLICATION(application));
        realize();
    }

    // Draws the whole window once into memory, unless it has drawn itself since it was last
    // mapped: the first drawing of new content (layout, the terminals' fonts and glyphs) may
    // take longer than a frame, and beyond the screen's edge nothing is drawn at all.
    void paintOnce() {
        if (painted_)
            return;
        // Its size from the last move, laid out before the first frame would.
        gtk_container_check_resize(GTK_CONTAINER(gobj()));
        auto surface =
            Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, get_allocated_width()),
                                        std::max(1, get_allocated_height()));
        auto cr = Cairo::Context::create(surface);
        gtk_widget_draw(GTK_WIDGET(gobj()), cr->cobj());
    }

    // The part of the window that may show, in its own pixels; none for all of it.
    void setVisiblePart(std::optional<Cairo::RectangleInt> part) {
        auto same = [](const auto& a, const auto& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        };
        if (part.has_value() == visiblePart_.has_value() && (!part || same(*part, *visiblePart_)))
            return;
        visiblePart_ = part;
        updateShape();
    }

private:
    bool translucent() {
        auto screen = get_screen();
        return screen->is_composited() && get_visual() == screen->get_rgba_visual();
    }

    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        painted_ = true;
        double w = get_allocated_width();
        double h = get_allocated_height();
        cr->save();
        if (translucent()) {
            cr->set_operator(Cairo::OPERATOR_CLEAR);
            cr->paint();
            cr->set_operator(Cairo::OPERATOR_OVER);
        }
        outline(cr, edge_, w, h);
        cr->clip();
        Gtk::Window::on_draw(cr);
        cr->restore();
        return true;
    }

    void on_size_allocate(Gtk::Allocation& allocation) override {
        Gtk::Window::on_size_allocate(allocation);
        if (allocation.get_width() != shapedWidth_ || allocation.get_height() != shapedHeight_)
            updateShape();
    }

    // A shape set before there was an X window is applied now.
    void on_realize() override {
        Gtk::Window::on_realize();
        updateShape();
    }

    void on_unmap() override {
        painted_ = false;
        Gtk::Window::on_unmap();
    }

    bool on_map_event(GdkEventAny* event) override {
        Milestones::once("panel-mapped");
        return Gtk::Window::on_map_event(event);
    }

    // Docks are not closed by the window manager's close action; the controller owns us.
    bool on_delete_event(GdkEventAny*) override { return true; }

    void updateShape() {
        shapedWidth_ = get_allocated_width();
        shapedHeight_ = get_allocated_height();
        bool outlined = !translucent() && shapedWidth_ > 1 && shapedHeight_ > 1;
        if (!outlined && !visiblePart_) {
            applyShape({});
            return;
        }
        auto region =
            outlined
                ? outlineRegion(edge_, shapedWidth_, shapedHeight_)
                : Cairo::Region::create(Cairo::RectangleInt{0, 0, shapedWidth_, shapedHeight_});
        if (visiblePart_)
            region->intersect(*visiblePart_);
        applyShape(region);
    }

    // Straight to the X server, ahead of the move that follows: GTK applies a toplevel's shape
    // when it gets round to it, which left the window at its new place with an earlier, wider
    // outline (or none at all) showing on the neighbouring monitor. None removes the shape.
    void applyShape(const Cairo::RefPtr<Cairo::Region>& region) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gobj()));
        if (!window)
            return;
        Display* display = GDK_WINDOW_XDISPLAY(window);
        ::Window xid = GDK_WINDOW_XID(window);
        if (!region) {
            XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0, ShapeSet);
        } else {
            std::vector<XRectangle> rectangles;
            for (int i = 0; i < region->get_num_rectangles(); ++i) {
                Cairo::RectangleInt r = region->get_rectangle(i);
                rectangles.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                                      static_cast<unsigned short>(r.width),
                                      static_cast<unsigned short>(r.height)});
            }
            XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rectangles.data(),
                                    static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
        }
        shapeFrame(window);
    }

    // A window manager copies our shape onto the frame it put us in, but some (xfwm4) only
    // when idle, after they have moved the frame to where we asked: the frame would show its
    // earlier outline there. It gets ours at once; the manager's later copy is the same.
    static void shapeFrame(GdkWindow* window) {
        Display* display = GDK_WINDOW_XDISPLAY(window);
        ::Window xid = GDK_WINDOW_XID(window);
        GdkDisplay* gdkDisplay = gdk_window_get_display(window);
        gdk_x11_display_error_trap_push(gdkDisplay);
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, xid, &root, &parent, &children, &count) && children)
            XFree(children);
        int x = 0;
        int y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (parent && parent != root &&
            XGetGeometry(display, xid, &root, &x, &y, &width, &height, &border, &depth))
            XShapeCombineShape(display, parent, ShapeBounding, x, y, xid, ShapeBounding, ShapeSet);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    }

    PanelEdge edge_;
    std::optional<Cairo::RectangleInt> visiblePart_;
    bool painted_ = false;
    int shapedWidth_ = 0;
    int shapedHeight_ = 0;
};

struct GtkPanelWindow::Callbacks {
    static gboolean tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
        auto* self = static_cast<GtkPanelWindow*>(data);
        gint64 frameTime = gdk_frame_clock_get_frame_time(clock);
        gint64 refresh = 0;
        gint64 presentation = 0;
        gdk_frame_clock_get_refresh_info(clock, frameTime, &refresh, &presentation);
        constexpr gint64 sixtyHertz = 16667;
        return self->step(frameTime, refresh > 0 ? refresh : sixtyHertz) ? G_SOURCE_CONTINUE
                                                                         : G_SOURCE_REMOVE;
    }
    static void focusSet(GtkWindow*, GtkWidget* widget, gpointer data) {
        auto* self = static_cast<GtkPanelWindow*>(data);
        if (VteTerminalView* view = VteTerminalView::of(widget);
            view && self->firstResponderChanged_)
            self->firstResponderChanged_(*view);
    }
    // The window's gesture sees presses before any widget in it, and claims none of them.
    static void pressed(GtkGestureMultiPress* gesture, gint, gdouble, gdouble, gpointer data) {
        GtkGesture* g = GTK_GESTURE(gesture);
        const GdkEvent* event =
            gtk_gesture_get_last_event(g, gtk_gesture_get_last_updated_sequence(g));
        if (event)
            static_cast<GtkPanelWindow*>(data)->pressed(const_cast<GdkEvent*>(event));
    }
    static void released(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer data) {
        static_cast<GtkPanelWindow*>(data)->released();
    }
};

namespace {

bool insideTerminal(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget))
        if (VteTerminalView::of(widget))
            return true;
    return false;
}

} // namespace

GtkPanelWindow::GtkPanelWindow(PanelEdge edge, MainQueue& mainQueue, const ContentMaker& content)
    : mainQueue_(mainQueue), panel_(std::make_unique<DriftPanel>(edge)) {
    g_signal_connect(panel_->gobj(), "set-focus", G_CALLBACK(Callbacks::focusSet), this);
    clicks_.reset(gtk_gesture_multi_press_new(GTK_WIDGET(panel_->gobj())));
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(clicks_.get()), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(clicks_.get()),
                                               GTK_PHASE_CAPTURE);
    g_signal_connect(clicks_.get(), "pressed", G_CALLBACK(Callbacks::pressed), this);
    g_signal_connect(clicks_.get(), "released", G_CALLBACK(Callbacks::released), this);
    if (content)
        content_ = content();
    if (content_) {
        panel_->add(*content_);
        content_->show();
    }
}

GtkPanelWindow::~GtkPanelWindow() {
    *alive_ = false;
    // The content gives back the terminals it hosts while the window still stands: they
    // belong to their sessions, and destroying the window must not destroy them.
    if (content_) {
        panel_->remove();
        content_.reset();
    }
    if (tickId_)
        gtk_widget_remove_tick_callback(GTK_WIDGET(panel_->gobj()), tickId_);
}

Gtk::Window& GtkPanelWindow::window() {
    return *panel_;
}

std::uint64_t GtkPanelWindow::windowNumber() const {
    return GDK_WINDOW_XID(panel_->get_window()->gobj());
}

void GtkPanelWindow::setFrame(const Rect& frame) {
    stopSlide();
    moveTo(frame);
}

void GtkPanelWindow::setAlpha(double alpha) {
    panel_->set_opacity(alpha);
}

void GtkPanelWindow::orderFrontRegardless() {
    panel_->show();
    panel_->get_window()->raise();
    sendNow();
}

void GtkPanelWindow::orderOut() {
    stopSlide();
    panel_->hide();
}

void GtkPanelWindow::makeKey() {
    // Window managers with focus-stealing prevention want the time of the input that asked
    // for the panel: the hot key's press, or the event being handled. Only without either is
    // the server asked for its current time, which waits for a round trip.
    guint32 time = UserEventTime::current();
    if (time == 0)
        time = gtk_get_current_event_time();
    if (time == 0)
        time = gdk_x11_get_server_time(panel_->get_window()->gobj());
    gtk_window_present_with_time(panel_->gobj(), time);
    sendNow();
}

// The map and the activation go to the X server at once, not when the main loop next polls:
// the window manager then works on them while we draw and install the monitors.
void GtkPanelWindow::sendNow() {
    gdk_display_flush(panel_->get_display()->gobj());
}

void GtkPanelWindow::animateFrame(const Rect& frame, double duration, TimingFunction timing,
                                  std::function<void()> completion) {
    stopSlide();
    // An unmapped window gets no frames.
    if (!panel_->get_mapped() || !(duration > 0)) {
        moveTo(frame);
        mainQueue_.async(std::move(completion));
        return;
    }
    // The window's first drawing happens here, before the slide's first frame.
    panel_->paintOnce();
    static bool firstSlide = true;
    slide_ = Slide{frame_, frame, std::nullopt, duration, timing, std::move(completion)};
    slide_->reported = std::exchange(firstSlide, false) && Milestones::enabled();
    tickId_ =
        gtk_widget_add_tick_callback(GTK_WIDGET(panel_->gobj()), Callbacks::tick, this, nullptr);
}

void GtkPanelWindow::GestureUnref::operator()(GtkGesture* gesture) const {
    g_object_unref(gesture);
}

void GtkPanelWindow::onFirstResponderChange(std::function<void(TerminalView&)> handler) {
    firstResponderChanged_ = std::move(handler);
}

void GtkPanelWindow::onClickOutsideTerminals(std::function<void()> handler) {
    clickedOutsideTerminals_ = std::move(handler);
}

// Window managers do not focus a dock that is clicked: it asks for the focus itself, with the
// click's time, which also satisfies focus-stealing prevention.
void GtkPanelWindow::pressed(GdkEvent* press) {
    if (gtk_window_is_active(panel_->gobj()))
        return;
    activatedOutsideTerminals_ = !insideTerminal(gtk_get_event_widget(press));
    guint32 time = gdk_event_get_time(press);
    gdk_x11_window_set_user_time(panel_->get_window()->gobj(), time);
    gtk_window_present_with_time(panel_->gobj(), time);
}

// The click's own handling (a tab or a pane selecting its session) has run by the time the
// queued handler does.
void GtkPanelWindow::released() {
    if (!std::exchange(activatedOutsideTerminals_, false) || !clickedOutsideTerminals_)
        return;
    mainQueue_.async([alive = std::weak_ptr<bool>(alive_), this] {
        if (auto flag = alive.lock(); flag && *flag && clickedOutsideTerminals_)
            clickedOutsideTerminals_();
    });
}

void GtkPanelWindow::makeFirstResponder(TerminalView& terminal) {
    auto* view = dynamic_cast<VteTerminalView*>(&terminal);
    if (!view)
        return;
    focus(view->gobj(), true);
}

void GtkPanelWindow::focus(GtkWidget* terminal, bool retry) {
    if (gtk_widget_get_toplevel(terminal) == GTK_WIDGET(panel_->gobj())) {
        gtk_widget_grab_focus(terminal);
        return;
    }
    if (!retry)
        return;
    g_object_ref(terminal);
    mainQueue_.async([alive = std::weak_ptr<bool>(alive_), this, terminal] {
        if (auto flag = alive.lock(); flag && *flag)
            focus(terminal, false);
        g_object_unref(terminal);
    });
}

void GtkPanelWindow::confine(const Rect& area) {
    area_ = area;
    clip(frame_, frame_);
}

void GtkPanelWindow::moveTo(const Rect& frame) {
    DesktopRect previous = GdkScreens::toDesktop(frame_);
    DesktopRect next = GdkScreens::toDesktop(frame);
    // Until the move is done the window may stand at either place: only what shows at both.
    clip(frame_, frame);
    frame_ = frame;
    panel_->move(next.x, next.y);
    // GTK refuses sizes below one pixel.
    if (next.width != previous.width || next.height != previous.height)
        panel_->resize(std::max(1, next.width), std::max(1, next.height));
    // GTK keeps a hidden window's new place for its next map and may send it after the map:
    // the window manager would then frame the window where it was put away, on another
    // monitor, and show it there until the move arrives. The place goes out now, ahead.
    if (!panel_->get_mapped())
        gdk_window_move_resize(panel_->get_window()->gobj(), next.x, next.y,
                               std::max(1, next.width), std::max(1, next.height));
    clip(frame_, frame_);
}

// Shapes the window to what lies inside its area both at `from` and at `to`, in whole desktop
// pixels, so that the cut falls on the area's own pixel edge.
void GtkPanelWindow::clip(const Rect& from, const Rect& to) {
    if (!area_) {
        panel_->setVisiblePart(std::nullopt);
        return;
    }
    auto pixels = [](const Rect& r) {
        DesktopRect d = GdkScreens::toDesktop(r);
        return Rect{double(d.x), double(d.y), double(d.width), double(d.height)};
    };
    Rect area = pixels(*area_);
    Rect a = visiblePart(pixels(from), area);
    Rect b = visiblePart(pixels(to), area);
    // Both in the window's own pixels: their overlap.
    Rect part = visiblePart(a, b);
    part.x += a.x;
    part.y += a.y;
    Rect whole = pixels(to);
    if (part == Rect{0, 0, whole.width, whole.height}) {
        panel_->setVisiblePart(std::nullopt);
        return;
    }
    panel_->setVisiblePart(Cairo::RectangleInt{static_cast<int>(part.x), static_cast<int>(part.y),
                                               static_cast<int>(part.width),
                                               static_cast<int>(part.height)});
}

void GtkPanelWindow::stopSlide() {
    if (!slide_)
        return;
    gtk_widget_remove_tick_callback(GTK_WIDGET(panel_->gobj()), tickId_);
    tickId_ = 0;
    mainQueue_.async(std::move(slide_->completion));
    slide_.reset();
}

// The slide's clock starts on its first frame, which shows the first position after the
// start: a clock started before a slow frame would skip positions.
bool GtkPanelWindow::step(std::int64_t frameTime, std::int64_t frameInterval) {
    if (!slide_->start)
        slide_->start = frameTime - frameInterval;
    double elapsed = static_cast<double>(frameTime - *slide_->start) / 1e6;
    double t = std::clamp(elapsed / slide_->duration, 0.0, 1.0);
    if (t < 1) {
        double p = slide_->timing.progress(t);
        const Rect& a = slide_->from;
        const Rect& b = slide_->to;
        moveTo({a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p, a.width + (b.width - a.width) * p,
                a.height + (b.height - a.height) * p});
        if (slide_->reported)
            reportFrame(frameTime);
        return true;
    }
    moveTo(slide_->to);
    if (slide_->reported) {
        reportFrame(frameTime);
        Milestones::once("slide-finished",
                         "frames=" + std::to_string(slide_->frames) + " longest-interval-ms=" +
                             std::to_string(static_cast<double>(slide_->longestInterval) / 1000));
    }
    tickId_ = 0;
    mainQueue_.async(std::move(slide_->completion));
    slide_.reset();
    return false;
}

// Each frame of the slide, with where it put the window.
void GtkPanelWindow::reportFrame(std::int64_t frameTime) {
    Slide& slide = *slide_;
    if (slide.frames > 0)
        slide.longestInterval = std::max(slide.longestInterval, frameTime - slide.lastFrame);
    slide.lastFrame = frameTime;
    ++slide.frames;
    Milestones::mark("slide-frame", "x=" + std::to_string(GdkScreens::toDesktop(frame_).x));
}

std::unique_ptr<PanelWindow> GtkPanelWindowFactory::make(PanelEdge edge) {
    return std::make_unique<GtkPanelWindow>(edge, mainQueue_, content_);
}

} // namespace driftdeck
