// Follows the top-level windows of one process as a second X client, from the structure
// events the server sends (no polling), and keeps a timeline of its largest window: mapped or
// not, on screen or not, and where it stands. Reparenting window managers are followed through
// the frame that holds the window.
#pragma once

#include "PeerFigures.h"

#include <X11/Xlib.h>
#include <map>
#include <sys/types.h>
#include <vector>

namespace driftdeck::bench {

class PanelWatch {
public:
    // Windows smaller than this are dialogs, tooltips or helpers, never the panel.
    static constexpr int minimumSide = 200;

    PanelWatch(Display* display, pid_t pid);

    // Every event read from the display, with the time it was read.
    void handle(const XEvent& event, double ms);

    const std::vector<PanelSample>& samples() const { return samples_; }
    bool mapped() const { return !samples_.empty() && samples_.back().mapped; }
    bool onScreen() const { return !samples_.empty() && samples_.back().onScreen; }

private:
    struct Known {
        int x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
        bool topLevel = false;
        bool ours = false;
        Window top = 0; // the root child that holds it (itself when top-level)
    };

    void adopt(Window window, const Known& geometry);
    void checkOwner(Window window);
    Window topLevelOf(Window window);
    void record(double ms);

    Display* display_;
    Window root_;
    pid_t pid_;
    Atom pidAtom_;
    int screenWidth_, screenHeight_;
    std::map<Window, Known> windows_;
    std::vector<PanelSample> samples_;
};

} // namespace driftdeck::bench
