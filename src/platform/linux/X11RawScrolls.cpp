// A touchpad's scroll valuators are relative: raw events carry the movement itself, in units
// of which `increment` make one wheel click and `libinput Scrolling Pixel Distance` pixels.
// Wheel clicks arrive as buttons 4–7; the ones the server makes up from valuators are marked
// emulated and left out, so that no scroll counts twice.
#include "platform/linux/X11RawScrolls.h"

#include "platform/linux/XInputRoot.h"

#include <gdk/gdkx.h>

namespace driftdeck {

namespace {

std::optional<double> valuator(const XIRawEvent& raw, int number) {
    const auto& mask = raw.valuators;
    if (number < 0 || number >= mask.mask_len * 8 || !XIMaskIsSet(mask.mask, number))
        return std::nullopt;
    int index = 0;
    for (int i = 0; i < number; ++i)
        if (XIMaskIsSet(mask.mask, i))
            ++index;
    return raw.raw_values[index];
}

bool isTouchpad(int device) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (!seat)
        return false;
    GList* slaves = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_ALL_POINTING);
    bool touchpad = false;
    for (GList* l = slaves; l; l = l->next) {
        auto* candidate = static_cast<GdkDevice*>(l->data);
        if (GDK_IS_X11_DEVICE_XI2(candidate) && gdk_x11_device_get_id(candidate) == device)
            touchpad = gdk_device_get_source(candidate) == GDK_SOURCE_TOUCHPAD;
    }
    g_list_free(slaves);
    return touchpad;
}

} // namespace

std::optional<ScrollEvent> X11RawScrolls::read(const XIRawEvent& raw, int type) {
    auto known = devices_.find(raw.sourceid);
    if (known == devices_.end())
        known = devices_.emplace(raw.sourceid, query(raw.sourceid)).first;
    if (type == XI_RawButtonPress)
        return wheelStep(raw, known->second);
    if (type != XI_RawMotion)
        return std::nullopt;

    auto h = valuator(raw, known->second.horizontal.number);
    auto v = valuator(raw, known->second.vertical.number);
    if ((!h || *h == 0) && (!v || *v == 0))
        return std::nullopt;
    ScrollEvent out;
    double scale = 1;
    if (known->second.touchpad) {
        out.hasPreciseScrollingDeltas = true;
        if (starts_[raw.sourceid].begins(static_cast<double>(raw.time) / 1000)) {
            // The user may change the settings between swipes, not during one.
            known->second = query(raw.sourceid);
            out.phase = ScrollEvent::Phase::began;
        } else {
            out.phase = ScrollEvent::Phase::changed;
        }
        out.isDirectionInvertedFromDevice = known->second.settings.natural;
        scale = known->second.settings.pixelDistance;
    }
    const Device& device = known->second;
    // The valuators point the way the view scrolls; our deltas the way the content moves.
    out.scrollingDeltaX = -h.value_or(0) / device.horizontal.increment * scale;
    out.scrollingDeltaY = -v.value_or(0) / device.vertical.increment * scale;
    return out;
}

void X11RawScrolls::clear() {
    devices_.clear();
    starts_.clear();
}

std::optional<ScrollEvent> X11RawScrolls::wheelStep(const XIRawEvent& raw, const Device& device) {
    if (raw.flags & XIPointerEmulated)
        return std::nullopt;
    ScrollEvent out;
    // Buttons 4–7: up, down, left, right; a device with a valuator for that direction
    // reports it there as well.
    switch (raw.detail) {
    case 4:
    case 5:
        if (device.vertical.number >= 0)
            return std::nullopt;
        out.scrollingDeltaY = raw.detail == 4 ? 1 : -1;
        return out;
    case 6:
    case 7:
        if (device.horizontal.number >= 0)
            return std::nullopt;
        out.scrollingDeltaX = raw.detail == 6 ? 1 : -1;
        return out;
    default:
        return std::nullopt;
    }
}

X11RawScrolls::Device X11RawScrolls::query(int id) {
    Device device;
    Display* display = xinput::display();
    if (!display)
        return device;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, id, &count);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    for (int i = 0; info && i < count; ++i)
        for (int c = 0; c < info[i].num_classes; ++c) {
            if (info[i].classes[c]->type != XIScrollClass)
                continue;
            const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c]);
            Axis axis{scroll->number, scroll->increment != 0 ? scroll->increment : 1};
            (scroll->scroll_type == XIScrollTypeHorizontal ? device.horizontal : device.vertical) =
                axis;
        }
    if (info)
        XIFreeDeviceInfo(info);
    device.touchpad = isTouchpad(id);
    if (device.touchpad)
        device.settings = xinput::scrollSettings(id);
    return device;
}

} // namespace driftdeck
