/*
 * Records when a key was last pressed anywhere on the display: the constructor selects raw key
 * presses on the root window and adds a GDK filter for every window, which stamps each press on
 * the monotonic clock; the destructor undoes both only if setup succeeded.
 */
#include "platform/linux/X11InputIdle.h"

#include "platform/linux/XInputRoot.h"

#include <X11/extensions/XInput2.h>
#include <glib.h>

namespace driftdeck {

X11InputIdle::X11InputIdle() {
    auto opcode = xinput::opcode();
    if (!opcode || !xinput::selectRootEvent(XI_RawKeyPress, true))
        return;
    opcode_ = *opcode;
    gdk_window_add_filter(nullptr, filter, this);
    watching_ = true;
}

X11InputIdle::~X11InputIdle() {
    if (!watching_)
        return;
    gdk_window_remove_filter(nullptr, filter, this);
    xinput::selectRootEvent(XI_RawKeyPress, false);
}

double X11InputIdle::secondsSinceLastKeyPress() const {
    return static_cast<double>(g_get_monotonic_time() - lastPress_.load()) / G_USEC_PER_SEC;
}

GdkFilterReturn X11InputIdle::filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11InputIdle*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    // Raw presses arrive as generic events, so the extension's opcode and the evtype together pick
    // them out.
    if (event->type == GenericEvent && event->xcookie.extension == self->opcode_ &&
        event->xcookie.evtype == XI_RawKeyPress)
        self->lastPress_.store(g_get_monotonic_time());
    return GDK_FILTER_CONTINUE;
}

} // namespace driftdeck
