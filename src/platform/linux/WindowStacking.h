// Bringing one of our windows to the front as a fresh user action would, and keeping a window
// stacked above our dock windows (the panel) whichever of them was raised last.
#pragma once

#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace driftdeck {

// Raises and focuses the window even while another application is active.
void bringToFront(GtkWidget* window);

// A window-list property of an X window (such as the root's _NET_CLIENT_LIST_STACKING, bottom
// first); empty when it is absent.
std::vector<unsigned long> windowListProperty(GdkDisplay* display, unsigned long window,
                                              const char* property);
// An atom-list property of an X window (such as _NET_WM_WINDOW_TYPE); empty when it is absent.
std::vector<unsigned long> atomListProperty(GdkDisplay* display, unsigned long window,
                                            const char* property);

// While `window` is mapped, restacks it above every mapped dock window of ours that the
// window manager put above it (a panel shown after it). Both window managers we support keep
// a keep-above window and a keep-above dock in one layer, ordered by who was raised last.
class StackedAboveDocks {
public:
    explicit StackedAboveDocks(GtkWindow* window);
    ~StackedAboveDocks();
    StackedAboveDocks(const StackedAboveDocks&) = delete;
    StackedAboveDocks& operator=(const StackedAboveDocks&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace driftdeck
