// Raw button and motion events reach us for every press and scroll on the display, whatever
// window they go to; those over our own windows are left out, so that the global monitors
// see only other applications' input. So are the presses that open or choose from the status
// item's menu, which a tray host shows for us: a press on a dock waits out the grace period
// for the host's word that it opened our menu. Scroll events come from GDK's event handler,
// which we put in front of GTK's while a scroll monitor is installed.
#include "platform/linux/X11EventMonitors.h"

#include "platform/ScrollGestureStart.h"
#include "platform/StatusMenuPresses.h"
#include "platform/linux/WindowStacking.h"
#include "platform/linux/X11RawScrolls.h"
#include "platform/linux/XInputRoot.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace driftdeck {

namespace {

using ClickHandler = std::function<void()>;
using ScrollHandler = std::function<bool(const ScrollEvent&)>;
using GlobalScrollHandler = std::function<void(const ScrollEvent&)>;

class Monitor : public EventMonitor {
public:
    explicit Monitor(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Monitor() override { remove_(); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

private:
    std::function<void()> remove_;
};

// GTK's own handler, as gtk_init installs it.
void deliver(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

// Presses over our own windows belong to us, not to another application.
bool pointerOverOwnWindow() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkWindow* window =
        pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
    if (!window)
        return false;
    GdkWindowType type = gdk_window_get_window_type(window);
    return type != GDK_WINDOW_FOREIGN && type != GDK_WINDOW_ROOT;
}

// Tray icons live on docks (panels). The top-level window under the pointer may be a window
// manager's frame, which states no type: the first window down from the root that states
// one decides.
bool pointerOverDock() {
    GdkDisplay* display = gdk_display_get_default();
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Atom dock = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_WINDOW_TYPE_DOCK");
    gdk_x11_display_error_trap_push(display); // the windows may go away meanwhile
    bool found = false;
    Window window = DefaultRootWindow(xdisplay);
    // Root, frame, the frame's inner window, the client.
    for (int depth = 0; depth < 4; ++depth) {
        Window root = None;
        Window child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(xdisplay, window, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
            child == None)
            break;
        window = child;
        auto types = atomListProperty(display, window, "_NET_WM_WINDOW_TYPE");
        if (!types.empty()) {
            found = std::find(types.begin(), types.end(), dock) != types.end();
            break;
        }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
}

} // namespace

class X11EventMonitors::State : public std::enable_shared_from_this<State> {
public:
    explicit State(const StatusMenuPresses* statusMenu) : statusMenu_(statusMenu) {}
    ~State() {
        for (const auto& press : held_)
            g_source_remove(press->source);
        clicks_.clear();
        globalScrolls_.clear();
        selectRawEvents();
        stopScrollHandler();
    }

    std::unique_ptr<EventMonitor> add(ClickHandler handler) {
        return addGlobal(clicks_, std::move(handler));
    }

    std::unique_ptr<EventMonitor> add(GlobalScrollHandler handler) {
        return addGlobal(globalScrolls_, std::move(handler));
    }

    std::unique_ptr<EventMonitor> add(ScrollHandler handler) {
        if (!xinput::display())
            return nullptr;
        if (!handling_) {
            gdk_event_handler_set(dispatch, this, nullptr);
            handling_ = true;
        }
        auto entry = std::make_shared<ScrollHandler>(std::move(handler));
        scrolls_.push_back(entry);
        return std::make_unique<Monitor>([weak = weak_from_this(), entry] {
            if (auto self = weak.lock()) {
                std::erase(self->scrolls_, entry);
                if (self->scrolls_.empty())
                    self->stopScrollHandler();
            }
        });
    }

private:
    struct HeldPress {
        State* state;
        double time;
        guint source;
    };

    struct Gesture {
        ScrollGestureStart start;
        bool natural = false;
        double pixelDistance = xinput::ScrollSettings().pixelDistance;
    };

    // Selects the raw events the installed global monitors need, and no more. Every show and
    // hide of the panel passes here: each selection that changes costs two round trips to the
    // X server, so only those that change are made.
    bool selectRawEvents() {
        const bool scrolls = !globalScrolls_.empty();
        const bool any = scrolls || !clicks_.empty();
        if (any && !filtering_) {
            if (opcode_ < 0) {
                auto opcode = xinput::opcode();
                if (!opcode)
                    return false;
                opcode_ = *opcode;
            }
            gdk_window_add_filter(nullptr, filter, this);
            filtering_ = true;
        }
        bool selected = select(XI_RawButtonPress, any, buttonsSelected_);
        selected = select(XI_RawMotion, scrolls, motionSelected_) && selected;
        if (!any && filtering_) {
            gdk_window_remove_filter(nullptr, filter, this);
            filtering_ = false;
            rawScrolls_.clear();
        }
        return selected || !any;
    }

    // `isSelected` is what this process last selected; the server is asked only for a change.
    static bool select(int type, bool on, bool& isSelected) {
        if (on == isSelected)
            return true;
        if (!xinput::selectRootEvent(type, on))
            return false;
        isSelected = on;
        return true;
    }

    // Adds a global monitor's entry to its list; none when the raw events cannot be had.
    template <class Handler>
    std::unique_ptr<EventMonitor> addGlobal(std::vector<std::shared_ptr<Handler>>& list,
                                            Handler handler) {
        auto entry = std::make_shared<Handler>(std::move(handler));
        list.push_back(entry);
        auto remove = [weak = weak_from_this(), &list, entry] {
            if (auto self = weak.lock()) {
                std::erase(list, entry);
                self->selectRawEvents();
            }
        };
        if (!selectRawEvents()) {
            remove();
            return nullptr;
        }
        return std::make_unique<Monitor>(remove);
    }

    void stopScrollHandler() {
        if (!handling_)
            return;
        gdk_event_handler_set(deliver, nullptr, nullptr);
        handling_ = false;
        gestures_.clear();
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<State*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != GenericEvent || event->xcookie.extension != self->opcode_)
            return GDK_FILTER_CONTINUE;
        const int type = event->xcookie.evtype;
        // GDK has fetched the event's data before the filters run.
        const auto* raw = static_cast<const XIRawEvent*>(event->xcookie.data);
        if (!raw || (type != XI_RawButtonPress && type != XI_RawMotion))
            return GDK_FILTER_CONTINUE;
        auto keep = self->shared_from_this();
        constexpr int left = 1;
        constexpr int right = 3;
        if (type == XI_RawButtonPress && (raw->detail == left || raw->detail == right)) {
            if (!pointerOverOwnWindow())
                self->press();
        } else if (!self->globalScrolls_.empty()) {
            auto scroll = self->rawScrolls_.read(*raw, type);
            if (!scroll || pointerOverOwnWindow())
                return GDK_FILTER_CONTINUE;
            auto handlers = self->globalScrolls_;
            for (const auto& handler : handlers)
                (*handler)(*scroll);
        }
        return GDK_FILTER_CONTINUE;
    }

    // A press on another client's window, unless it is one of the status menu's.
    void press() {
        const double now = StatusMenuPresses::now();
        if (statusMenu_ && statusMenu_->claims(now))
            return;
        if (statusMenu_ && pointerOverDock())
            hold(now);
        else
            reportPress();
    }

    void hold(double time) {
        auto held = std::make_unique<HeldPress>(HeldPress{this, time, 0});
        held->source = g_timeout_add(
            static_cast<guint>(StatusMenuPresses::grace * 1000) + 1,
            [](gpointer data) -> gboolean {
                static_cast<HeldPress*>(data)->state->settle(static_cast<HeldPress*>(data));
                return G_SOURCE_REMOVE;
            },
            held.get());
        held_.push_back(std::move(held));
    }

    // The grace period of a press on a dock is over: the host has said by now whether the
    // press opened our menu.
    void settle(HeldPress* press) {
        const double time = press->time;
        std::erase_if(held_, [&](const auto& held) { return held.get() == press; });
        if (!statusMenu_->claims(time))
            reportPress();
    }

    void reportPress() {
        auto keep = shared_from_this();
        auto handlers = clicks_; // a handler may remove its monitor
        for (const auto& handler : handlers)
            (*handler)();
    }

    static void dispatch(GdkEvent* event, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (event->type == GDK_SCROLL && !self->scrolls_.empty()) {
            auto keep = self->shared_from_this();
            ScrollEvent scroll = self->translate(event);
            auto handlers = self->scrolls_;
            for (const auto& handler : handlers)
                if ((*handler)(scroll))
                    return;
        }
        gtk_main_do_event(event);
    }

    ScrollEvent translate(GdkEvent* event) {
        const GdkEventScroll& s = event->scroll;
        ScrollEvent out;
        double dx = 0;
        double dy = 0;
        switch (s.direction) {
        case GDK_SCROLL_SMOOTH:
            dx = s.delta_x;
            dy = s.delta_y;
            break;
        case GDK_SCROLL_UP:
            dy = -1;
            break;
        case GDK_SCROLL_DOWN:
            dy = 1;
            break;
        case GDK_SCROLL_LEFT:
            dx = -1;
            break;
        case GDK_SCROLL_RIGHT:
            dx = 1;
            break;
        }
        double scale = 1;
        GdkDevice* source = gdk_event_get_source_device(event);
        if (s.direction == GDK_SCROLL_SMOOTH && source && GDK_IS_X11_DEVICE_XI2(source) &&
            gdk_device_get_source(source) == GDK_SOURCE_TOUCHPAD) {
            out.hasPreciseScrollingDeltas = true;
            Gesture& gesture = gestures_[gdk_x11_device_get_id(source)];
            // X reports no lifted fingers: a pause between scrolls starts the next gesture.
            if (gesture.start.begins(s.time / 1000.0)) {
                // The user may change these between swipes, not during one.
                auto settings = xinput::scrollSettings(gdk_x11_device_get_id(source));
                gesture.natural = settings.natural;
                gesture.pixelDistance = settings.pixelDistance;
                out.phase = ScrollEvent::Phase::began;
            } else {
                out.phase = ScrollEvent::Phase::changed;
            }
            scale = gesture.pixelDistance;
            out.isDirectionInvertedFromDevice = gesture.natural;
        }
        // GDK's deltas point the way the view scrolls; ours the way the content moves.
        out.scrollingDeltaX = -dx * scale;
        out.scrollingDeltaY = -dy * scale;
        GdkWindow* toplevel = s.window ? gdk_window_get_toplevel(s.window) : nullptr;
        if (toplevel && GDK_IS_X11_WINDOW(toplevel))
            out.windowNumber = GDK_WINDOW_XID(toplevel);
        return out;
    }

    const StatusMenuPresses* statusMenu_;
    std::vector<std::unique_ptr<HeldPress>> held_;
    std::vector<std::shared_ptr<ClickHandler>> clicks_;
    std::vector<std::shared_ptr<GlobalScrollHandler>> globalScrolls_;
    X11RawScrolls rawScrolls_;
    std::vector<std::shared_ptr<ScrollHandler>> scrolls_;
    int opcode_ = -1;
    bool buttonsSelected_ = false;
    bool motionSelected_ = false;
    bool filtering_ = false;
    bool handling_ = false;
    std::map<int, Gesture> gestures_;
};

X11EventMonitors::X11EventMonitors(const StatusMenuPresses* statusMenu)
    : state_(std::make_shared<State>(statusMenu)) {}

X11EventMonitors::~X11EventMonitors() = default;

std::unique_ptr<EventMonitor>
X11EventMonitors::addGlobalMouseDownMonitor(std::function<void()> handler) {
    return state_->add(ClickHandler(std::move(handler)));
}

std::unique_ptr<EventMonitor>
X11EventMonitors::addGlobalScrollMonitor(std::function<void(const ScrollEvent&)> handler) {
    return state_->add(GlobalScrollHandler(std::move(handler)));
}

std::unique_ptr<EventMonitor>
X11EventMonitors::addLocalScrollMonitor(std::function<bool(const ScrollEvent&)> handler) {
    return state_->add(ScrollHandler(std::move(handler)));
}

} // namespace driftdeck
