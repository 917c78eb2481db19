/*
 * Follows the X server's top-level windows to record where the largest window of one process is
 * shown over time. The constructor asks the root window for structure events. Each event passed to
 * handle, with its time in milliseconds, updates windows_: windows are adopted when created on or
 * reparented to the root, tracked into window-manager frames, and marked as the process's own
 * through _NET_WM_PID. After every event, record reduces the map to one PanelSample and appends it
 * only when mapping, visibility or geometry has changed.
 */
#include "PanelWatch.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace driftdeck::bench {

// Only windows created on or reparented to the root after this call enter the map.
PanelWatch::PanelWatch(Display* display, pid_t pid)
    : display_(display), root_(DefaultRootWindow(display)), pid_(pid),
      pidAtom_(XInternAtom(display, "_NET_WM_PID", False)),
      screenWidth_(DisplayWidth(display, DefaultScreen(display))),
      screenHeight_(DisplayHeight(display, DefaultScreen(display))) {
    // Creation, mapping, moves and reparenting of every top-level window.
    XSelectInput(display_, root_, SubstructureNotifyMask);
}

// operator[] inserts or overwrites, and a top-level window is its own top.
void PanelWatch::adopt(Window window, const Known& geometry) {
    Known& w = windows_[window];
    w = geometry;
    w.topLevel = true;
    w.top = window;
    // Its own structure events follow it into a frame; its properties name its process.
    XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
    checkOwner(window);
}

// Once a window is known to be ours it is never checked again. Xlib hands back format-32 data as
// longs, hence the cast. If the property is missing, data stays null and ours is unchanged.
void PanelWatch::checkOwner(Window window) {
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.ours)
        return;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32 && count == 1)
            found->second.ours = static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid_;
        XFree(data);
    }
}

// Climbs parents until the next one is the root, or none; for a client inside frame F whose parent
// is the root, it returns F. A failed query returns the current window.
Window PanelWatch::topLevelOf(Window window) {
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned int count;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        if (parent == root_ || parent == 0)
            return window;
        window = parent;
    }
}

void PanelWatch::handle(const XEvent& event, double ms) {
    switch (event.type) {
    case CreateNotify: {
        const XCreateWindowEvent& e = event.xcreatewindow;
        if (e.parent == root_)
            adopt(e.window, {e.x, e.y, e.width, e.height});
        break;
    }
    case DestroyNotify:
        windows_.erase(event.xdestroywindow.window);
        break;
    case MapNotify:
    case UnmapNotify: {
        // The owner is checked again here because the process id may have been set before mapping.
        Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
        if (auto found = windows_.find(window); found != windows_.end()) {
            found->second.mapped = event.type == MapNotify;
            checkOwner(window);
        }
        break;
    }
    case ConfigureNotify: {
        const XConfigureEvent& e = event.xconfigure;
        auto found = windows_.find(e.window);
        if (found == windows_.end())
            break;
        found->second.width = e.width;
        found->second.height = e.height;
        // A window manager's synthetic notice gives root coordinates of a framed window; the
        // frame's own notice is what moves on screen.
        if (found->second.topLevel && !e.send_event) {
            found->second.x = e.x;
            found->second.y = e.y;
        }
        break;
    }
    case ReparentNotify: {
        const XReparentEvent& e = event.xreparent;
        auto found = windows_.find(e.window);
        if (found == windows_.end()) {
            if (e.parent == root_)
                adopt(e.window, {e.x, e.y, 0, 0});
            break;
        }
        Known& w = found->second;
        // A window moved into a frame stops being top-level; its top becomes the frame's top-level
        // ancestor, so record takes position and mapping from the frame.
        w.topLevel = e.parent == root_;
        if (w.topLevel) {
            w.x = e.x;
            w.y = e.y;
        }
        w.top = w.topLevel ? e.window : topLevelOf(e.parent);
        break;
    }
    case PropertyNotify:
        if (event.xproperty.atom == pidAtom_)
            checkOwner(event.xproperty.window);
        break;
    default:
        break;
    }
    // Every event, handled or not, ends in a record.
    record(ms);
}

void PanelWatch::record(double ms) {
    // The process's largest window that is viewable: mapped, and so is its frame.
    const Known* panel = nullptr;
    const Known* frame = nullptr;
    for (const auto& [id, w] : windows_) {
        if (!w.ours || !w.mapped || w.width < minimumSide || w.height < minimumSide)
            continue;
        auto top = windows_.find(w.top);
        if (top == windows_.end() || !top->second.mapped)
            continue;
        // The largest area wins, and on a tie the window found first in the map is kept.
        if (!panel || w.width * w.height > panel->width * panel->height) {
            panel = &w;
            frame = &top->second;
        }
    }
    PanelSample sample{ms, false, false, 0, 0, 0, 0};
    if (panel) {
        sample.mapped = true;
        sample.x = frame->x;
        sample.y = frame->y;
        sample.width = panel->width;
        sample.height = panel->height;
        // Overlap with the screen: on a 1920-wide screen, a frame at x 1920 is off, while one at x
        // -799 that is 800 wide reaches 1 and counts as on.
        sample.onScreen = frame->x < screenWidth_ && frame->x + panel->width > 0 &&
                          frame->y < screenHeight_ && frame->y + panel->height > 0;
    } else if (!samples_.empty()) {
        sample = samples_.back();
        sample.ms = ms;
        sample.mapped = sample.onScreen = false;
    }
    // Only ms may differ from the last sample, and such a sample is dropped. The list begins at
    // the first viewable sample.
    if (!samples_.empty()) {
        const PanelSample& last = samples_.back();
        if (last.mapped == sample.mapped && last.onScreen == sample.onScreen &&
            last.x == sample.x && last.y == sample.y && last.width == sample.width &&
            last.height == sample.height)
            return;
    } else if (!sample.mapped) {
        return;
    }
    samples_.push_back(sample);
}

} // namespace driftdeck::bench
