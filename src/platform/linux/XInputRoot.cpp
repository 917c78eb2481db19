/*
 * Helpers over GDK's X connection for XInput2 on the root window: each call fetches the display
 * anew and returns none or false on other backends, selection changes are merged into the mask the
 * master devices already have, and property reads run under a GDK error trap so a vanished device
 * yields none.
 */
#include "platform/linux/XInputRoot.h"

#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <cstdint>
#include <gdk/gdkx.h>
#include <vector>

namespace driftdeck::xinput {

Display* display() {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    return gdkDisplay && GDK_IS_X11_DISPLAY(gdkDisplay) ? GDK_DISPLAY_XDISPLAY(gdkDisplay)
                                                        : nullptr;
}

std::optional<int> opcode() {
    Display* x = display();
    int major = 0;
    int event = 0;
    int error = 0;
    if (!x || !XQueryExtension(x, "XInputExtension", &major, &event, &error))
        return std::nullopt;
    return major;
}

bool selectRootEvent(int type, bool on) {
    Display* x = display();
    if (!x)
        return false;
    Window root = DefaultRootWindow(x);
    std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
    int count = 0;
    // Starts from the current mask for all master devices, copied up to this buffer's length, so
    // types other callers selected survive the change.
    if (XIEventMask* masks = XIGetSelectedEvents(x, root, &count)) {
        for (int i = 0; i < count; ++i)
            if (masks[i].deviceid == XIAllMasterDevices)
                std::copy_n(
                    masks[i].mask,
                    std::min<std::size_t>(bits.size(), static_cast<std::size_t>(masks[i].mask_len)),
                    bits.begin());
        XFree(masks);
    }
    if (on)
        XISetMask(bits.data(), type);
    else
        XIClearMask(bits.data(), type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XISelectEvents(x, root, &mask, 1);
    // An X error during the selection is caught by the trap and reported as false.
    return gdk_x11_display_error_trap_pop(gdkDisplay) == 0;
}

std::optional<long> deviceProperty(int device, const char* name) {
    Display* x = display();
    if (!x)
        return std::nullopt;
    // True only looks up an existing atom, so a property no driver created gives none without
    // being interned.
    Atom property = XInternAtom(x, name, True);
    if (property == None)
        return std::nullopt;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Status status = XIGetProperty(x, device, property, 0, 1, False, AnyPropertyType, &type, &format,
                                  &count, &remaining, &data);
    bool failed = gdk_x11_display_error_trap_pop(gdkDisplay) != 0;
    std::optional<long> value;
    if (!failed && status == Success && data && count >= 1) {
        // Only the first item counts; 8- and 32-bit formats are read, and any other format gives
        // none.
        if (format == 8)
            value = *data;
        else if (format == 32)
            value = static_cast<long>(*reinterpret_cast<std::uint32_t*>(data));
    }
    if (data)
        XFree(data);
    return value;
}

ScrollSettings scrollSettings(int device) {
    ScrollSettings settings;
    settings.natural =
        deviceProperty(device, "libinput Natural Scrolling Enabled").value_or(0) != 0;
    // A missing, zero or negative distance keeps the default of 15.
    if (auto distance = deviceProperty(device, "libinput Scrolling Pixel Distance");
        distance && *distance > 0)
        settings.pixelDistance = static_cast<double>(*distance);
    return settings;
}

} // namespace driftdeck::xinput
