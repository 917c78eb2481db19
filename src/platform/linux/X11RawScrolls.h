// Scrolls on the whole display, read from XInput2 raw events on the root window: a
// touchpad's smooth-scroll valuators (precise, in points, a gesture beginning at the first
// scroll after a pause) and a wheel's clicks (steps).
#pragma once

#include "platform/EventMonitors.h"
#include "platform/ScrollGestureStart.h"
#include "platform/linux/XInputRoot.h"

#include <X11/extensions/XInput2.h>
#include <map>
#include <optional>

namespace driftdeck {

class X11RawScrolls {
public:
    // The scroll a raw event carries, if any; `type` is the event's XI_Raw… type.
    std::optional<ScrollEvent> read(const XIRawEvent& raw, int type);
    // Devices may have changed while nobody listened.
    void clear();

private:
    struct Axis {
        int number = -1;
        double increment = 1;
    };
    struct Device {
        Axis horizontal;
        Axis vertical;
        bool touchpad = false;
        xinput::ScrollSettings settings;
    };

    static Device query(int device);
    static std::optional<ScrollEvent> wheelStep(const XIRawEvent& raw, const Device& device);

    std::map<int, Device> devices_;
    std::map<int, ScrollGestureStart> starts_;
};

} // namespace driftdeck
