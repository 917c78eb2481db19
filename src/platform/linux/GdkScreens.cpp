// X11 counts y down from the top of the root window; the panel's coordinates count up from
// the bottom of the primary monitor, so that the primary's frame starts at y = 0.
#include "platform/linux/GdkScreens.h"

#include <cmath>
#include <gdk/gdk.h>

namespace driftdeck {

namespace {

GdkMonitor* primaryMonitor(GdkDisplay* display) {
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The desktop y of the bottom edge of the primary monitor.
int flipBase() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? primaryMonitor(display) : nullptr;
    if (!primary)
        return 0;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(primary, &geometry);
    return geometry.y + geometry.height;
}

Screen screenOf(GdkMonitor* monitor) {
    GdkRectangle geometry;
    GdkRectangle workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    auto desktop = [](const GdkRectangle& r) { return DesktopRect{r.x, r.y, r.width, r.height}; };
    return {GdkScreens::fromDesktop(desktop(geometry)), GdkScreens::fromDesktop(desktop(workarea))};
}

} // namespace

std::vector<Screen> GdkScreens::screens() const {
    std::vector<Screen> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return out;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        out.push_back(screenOf(gdk_display_get_monitor(display, i)));
    return out;
}

std::optional<Screen> GdkScreens::mainScreen() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = display ? primaryMonitor(display) : nullptr;
    if (!primary)
        return std::nullopt;
    return screenOf(primary);
}

Point GdkScreens::mouseLocation() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The pixel row y ends up just inside the rectangles that hold it (their top is inclusive).
    return {static_cast<double>(x), static_cast<double>(flipBase() - y)};
}

Rect GdkScreens::fromDesktop(const DesktopRect& rect) {
    return {static_cast<double>(rect.x), static_cast<double>(flipBase() - rect.y - rect.height),
            static_cast<double>(rect.width), static_cast<double>(rect.height)};
}

DesktopRect GdkScreens::toDesktop(const Rect& rect) {
    auto whole = [](double v) { return std::isfinite(v) ? static_cast<int>(std::lround(v)) : 0; };
    int width = whole(rect.width);
    int height = whole(rect.height);
    return {whole(rect.x), flipBase() - whole(rect.y) - height, width, height};
}

} // namespace driftdeck
