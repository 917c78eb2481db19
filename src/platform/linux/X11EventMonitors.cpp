// Raw button events reach us for every press on the display, whatever window it goes to;
// presses over our own windows are left out, so that the monitor sees only other
// applications' presses. Scroll events come from GDK's event handler, which we put in front
// of GTK's while a scroll monitor is installed.
#include "platform/linux/X11EventMonitors.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <vector>

namespace driftdeck {

namespace {

using ClickHandler = std::function<void()>;
using ScrollHandler = std::function<bool(const ScrollEvent&)>;

// xf86-input-libinput's default: one step of smooth scrolling per 15 pixels of finger travel.
constexpr double defaultPixelDistance = 15;

Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

class Monitor : public EventMonitor {
public:
    explicit Monitor(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~Monitor() override { remove_(); }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

private:
    std::function<void()> remove_;
};

// One integer of a device property; none when the device or the property is not there.
std::optional<long> deviceProperty(Display* display, int device, const char* name) {
    Atom property = XInternAtom(display, name, True);
    if (property == None)
        return std::nullopt;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Status status = XIGetProperty(display, device, property, 0, 1, False, AnyPropertyType, &type,
                                  &format, &count, &remaining, &data);
    bool failed = gdk_x11_display_error_trap_pop(gdkDisplay) != 0;
    std::optional<long> value;
    if (!failed && status == Success && data && count >= 1) {
        if (format == 8)
            value = *data;
        else if (format == 32)
            value = static_cast<long>(*reinterpret_cast<std::uint32_t*>(data));
    }
    if (data)
        XFree(data);
    return value;
}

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

} // namespace

class X11EventMonitors::State : public std::enable_shared_from_this<State> {
public:
    ~State() {
        stopRawPresses();
        stopScrollHandler();
    }

    std::unique_ptr<EventMonitor> add(ClickHandler handler) {
        if (clicks_.empty() && !startRawPresses())
            return nullptr;
        auto entry = std::make_shared<ClickHandler>(std::move(handler));
        clicks_.push_back(entry);
        return std::make_unique<Monitor>([weak = weak_from_this(), entry] {
            if (auto self = weak.lock()) {
                std::erase(self->clicks_, entry);
                if (self->clicks_.empty())
                    self->stopRawPresses();
            }
        });
    }

    std::unique_ptr<EventMonitor> add(ScrollHandler handler) {
        if (!xDisplay())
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
    struct Gesture {
        bool active = false;
        bool natural = false;
        double pixelDistance = defaultPixelDistance;
    };

    bool startRawPresses() {
        Display* display = xDisplay();
        int event = 0;
        int error = 0;
        if (!display || !XQueryExtension(display, "XInputExtension", &opcode_, &event, &error))
            return false;
        if (!selectRawPresses(true))
            return false;
        gdk_window_add_filter(nullptr, filter, this);
        filtering_ = true;
        return true;
    }

    void stopRawPresses() {
        if (!filtering_)
            return;
        gdk_window_remove_filter(nullptr, filter, this);
        filtering_ = false;
        selectRawPresses(false);
    }

    void stopScrollHandler() {
        if (!handling_)
            return;
        gdk_event_handler_set(deliver, nullptr, nullptr);
        handling_ = false;
        gestures_.clear();
    }

    // Other parts of the program may select other events on the root window for all master
    // devices: add and remove only our own bit of that selection.
    static bool selectRawPresses(bool on) {
        Display* display = xDisplay();
        if (!display)
            return false;
        Window root = DefaultRootWindow(display);
        std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
        int count = 0;
        if (XIEventMask* masks = XIGetSelectedEvents(display, root, &count)) {
            for (int i = 0; i < count; ++i)
                if (masks[i].deviceid == XIAllMasterDevices)
                    std::copy_n(masks[i].mask,
                                std::min<std::size_t>(bits.size(),
                                                      static_cast<std::size_t>(masks[i].mask_len)),
                                bits.begin());
            XFree(masks);
        }
        if (on)
            XISetMask(bits.data(), XI_RawButtonPress);
        else
            XIClearMask(bits.data(), XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        GdkDisplay* gdkDisplay = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdkDisplay);
        XISelectEvents(display, root, &mask, 1);
        return gdk_x11_display_error_trap_pop(gdkDisplay) == 0;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<State*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != GenericEvent || event->xcookie.extension != self->opcode_ ||
            event->xcookie.evtype != XI_RawButtonPress)
            return GDK_FILTER_CONTINUE;
        // GDK has fetched the event's data before the filters run.
        const auto* raw = static_cast<const XIRawEvent*>(event->xcookie.data);
        constexpr int left = 1;
        constexpr int right = 3;
        if (!raw || (raw->detail != left && raw->detail != right) || pointerOverOwnWindow())
            return GDK_FILTER_CONTINUE;
        auto keep = self->shared_from_this();
        auto handlers = self->clicks_; // a handler may remove its monitor
        for (const auto& handler : handlers)
            (*handler)();
        return GDK_FILTER_CONTINUE;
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
            if (gdk_event_is_scroll_stop_event(event)) {
                out.phase = ScrollEvent::Phase::ended;
                gesture.active = false;
            } else if (!gesture.active) {
                // The user may change these between swipes, not during one.
                gesture = begin(gdk_x11_device_get_id(source));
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

    static Gesture begin(int device) {
        Gesture gesture;
        gesture.active = true;
        Display* display = xDisplay();
        gesture.natural =
            deviceProperty(display, device, "libinput Natural Scrolling Enabled").value_or(0) != 0;
        if (auto distance = deviceProperty(display, device, "libinput Scrolling Pixel Distance");
            distance && *distance > 0)
            gesture.pixelDistance = static_cast<double>(*distance);
        return gesture;
    }

    std::vector<std::shared_ptr<ClickHandler>> clicks_;
    std::vector<std::shared_ptr<ScrollHandler>> scrolls_;
    int opcode_ = -1;
    bool filtering_ = false;
    bool handling_ = false;
    std::map<int, Gesture> gestures_;
};

X11EventMonitors::X11EventMonitors() : state_(std::make_shared<State>()) {}

X11EventMonitors::~X11EventMonitors() = default;

std::unique_ptr<EventMonitor>
X11EventMonitors::addGlobalMouseDownMonitor(std::function<void()> handler) {
    return state_->add(ClickHandler(std::move(handler)));
}

std::unique_ptr<EventMonitor>
X11EventMonitors::addLocalScrollMonitor(std::function<bool(const ScrollEvent&)> handler) {
    return state_->add(ScrollHandler(std::move(handler)));
}

} // namespace driftdeck
