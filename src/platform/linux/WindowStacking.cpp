// The stacking watch listens to the root window's _NET_CLIENT_LIST_STACKING, which EWMH window
// managers rewrite after every restack, and answers on a later turn so that a burst of
// changes costs one look.
#include "platform/linux/WindowStacking.h"

#include <algorithm>
#include <gdk/gdkx.h>
#include <vector>

// Xlib's macros last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace driftdeck {

// The window is realized first so that a GdkWindow exists; on X11 the current server time then
// replaces the current event's time, which may be zero when no GTK event is being handled.
void bringToFront(GtkWidget* window) {
    guint32 now = gtk_get_current_event_time();
    gtk_widget_realize(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (GDK_IS_X11_WINDOW(gdkWindow)) {
        now = gdk_x11_get_server_time(gdkWindow);
        // Realizing stamped the window with the last event's time, which presenting a
        // realized window does not replace; a stamp of zero would ask not to be focused.
        gdk_x11_window_set_user_time(gdkWindow, now);
    }
    gtk_window_present_with_time(GTK_WINDOW(window), now);
}

namespace {

// Reads at most the first 4096 items without deleting the property. Xlib returns format-32 items
// as longs, so the buffer is read as unsigned long. A failed read, an absent property, another
// item type or another format all give an empty list.
std::vector<unsigned long> listProperty(GdkDisplay* display, unsigned long window,
                                        const char* property, Atom itemType) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), window,
                           gdk_x11_get_xatom_by_name_for_display(display, property), 0, 4096, False,
                           itemType, &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        auto* windows = reinterpret_cast<unsigned long*>(data);
        out.assign(windows, windows + count);
    }
    // Xlib may hand back a buffer even when the format check fails, so it is freed whenever it is
    // set.
    if (data)
        XFree(data);
    return out;
}

} // namespace

std::vector<unsigned long> windowListProperty(GdkDisplay* display, unsigned long window,
                                              const char* property) {
    return listProperty(display, window, property, XA_WINDOW);
}

std::vector<unsigned long> atomListProperty(GdkDisplay* display, unsigned long window,
                                            const char* property) {
    return listProperty(display, window, property, XA_ATOM);
}

// The filter receives this struct's address as its user data, so the struct is heap-held and stays
// in place for as long as the filter is installed.
struct StackedAboveDocks::State {
    GtkWindow* window = nullptr;
    GdkWindow* root = nullptr;
    Atom stackingAtom = None;
    // Id of the queued idle restack, or 0 when none is queued. A burst of property changes queues
    // only one, and the destructor cancels it.
    guint pending = 0;

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* state = static_cast<State*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type == PropertyNotify && event->xproperty.atom == state->stackingAtom &&
            state->pending == 0)
            state->pending = g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* state = static_cast<State*>(data);
                    // Cleared before restacking, so a change that arrives after this point queues
                    // a fresh look.
                    state->pending = 0;
                    state->restack();
                    return G_SOURCE_REMOVE;
                },
                state);
        return GDK_FILTER_CONTINUE;
    }

    void restack() const {
        GtkWidget* widget = GTK_WIDGET(window);
        GdkWindow* own = gtk_widget_get_window(widget);
        if (!gtk_widget_get_mapped(widget) || !GDK_IS_X11_WINDOW(own))
            return;
        GdkDisplay* display = gdk_window_get_display(own);
        auto stacking = windowListProperty(
            display, DefaultRootWindow(GDK_DISPLAY_XDISPLAY(display)), "_NET_CLIENT_LIST_STACKING");
        // The list is bottom first, so a later iterator means higher in the stack; a window
        // missing from the list maps to end().
        auto position = [&](Window w) { return std::find(stacking.begin(), stacking.end(), w); };
        auto ownPosition = position(GDK_WINDOW_XID(own));
        // If the window manager does not list our window, there is nothing to compare against.
        if (ownPosition == stacking.end())
            return;
        bool docksAbove = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            auto* other = GTK_WIDGET(item->data);
            GdkWindow* otherWindow = gtk_widget_get_window(other);
            // For example, with stacking [A, own, dock], the dock is at index 2 and ours at index
            // 1, so docksAbove is set. The end() check skips docks missing from the list, whose
            // end() position would otherwise compare above ours.
            if (other != widget && gtk_widget_get_mapped(other) &&
                gtk_window_get_type_hint(GTK_WINDOW(other)) == GDK_WINDOW_TYPE_HINT_DOCK &&
                GDK_IS_X11_WINDOW(otherWindow) &&
                position(GDK_WINDOW_XID(otherWindow)) > ownPosition &&
                position(GDK_WINDOW_XID(otherWindow)) != stacking.end())
                docksAbove = true;
        }
        g_list_free(toplevels);
        if (docksAbove)
            gdk_window_raise(own);
    }
};

StackedAboveDocks::StackedAboveDocks(GtkWindow* window) : state_(std::make_unique<State>()) {
    state_->window = window;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    // Without X11, root stays null, so no filter is added and the destructor skips removing one.
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    state_->root = gdk_get_default_root_window();
    state_->stackingAtom =
        gdk_x11_get_xatom_by_name_for_display(display, "_NET_CLIENT_LIST_STACKING");
    // The root's existing event mask is extended, not replaced, so other watchers of the root keep
    // their events.
    gdk_window_set_events(
        state_->root, GdkEventMask(gdk_window_get_events(state_->root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(state_->root, &State::filter, state_.get());
}

StackedAboveDocks::~StackedAboveDocks() {
    if (state_->root)
        gdk_window_remove_filter(state_->root, &State::filter, state_.get());
    // Removes a queued idle callback so it never runs on freed state.
    if (state_->pending)
        g_source_remove(state_->pending);
}

} // namespace driftdeck
