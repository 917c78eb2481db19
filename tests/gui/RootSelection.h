// What the root window's XInput2 selection for all master devices holds, as the X server
// reports it to this client.
#pragma once

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace driftdeck::test {

inline bool rootSelects(int event) {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int count = 0;
    bool selected = false;
    if (XIEventMask* masks = XIGetSelectedEvents(display, DefaultRootWindow(display), &count)) {
        for (int i = 0; i < count; ++i)
            if (masks[i].deviceid == XIAllMasterDevices && masks[i].mask_len > event / 8)
                selected = selected || XIMaskIsSet(masks[i].mask, event);
        XFree(masks);
    }
    return selected;
}

} // namespace driftdeck::test
