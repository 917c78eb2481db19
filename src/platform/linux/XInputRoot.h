// XInput2 on the root window, shared by the adapters that watch input meant for other
// applications: raw events of all master devices, and device properties.
#pragma once

#include <X11/Xlib.h>
#include <optional>

namespace driftdeck::xinput {

// GDK's X display; none on other backends.
Display* display();
// The XInput extension's major opcode; none without the extension.
std::optional<int> opcode();
// Adds or removes one raw event type (XI_RawKeyPress …) of the root window's selection for
// all master devices, keeping the types other parts of the program selected.
bool selectRootEvent(int type, bool on);
// One integer of a device property; none when the device or the property is not there.
std::optional<long> deviceProperty(int device, const char* name);

// How a touchpad's driver (xf86-input-libinput) scrolls.
struct ScrollSettings {
    // The user's "natural scrolling": the content follows the fingers.
    bool natural = false;
    // Finger travel in pixels per step of smooth scrolling; 15 unless the driver says.
    double pixelDistance = 15;
};
ScrollSettings scrollSettings(int device);

} // namespace driftdeck::xinput
