// The panel's window as its controller drives it: placed and slid along a screen edge with
// a timing curve, shown above other windows without a taskbar entry, and hosting the
// selected session's terminal.
#pragma once

#include "platform/PanelEdge.h"
#include "platform/Screens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace driftdeck {

class TerminalView;

// Progress over time as a cubic Bézier from (0, 0) to (1, 1) through two control points.
struct TimingFunction {
    Point c1;
    Point c2;
    bool operator==(const TimingFunction&) const = default;

    static TimingFunction easeIn() { return {{0.42, 0.0}, {1.0, 1.0}}; }

    // The curve's y at the x equal to `time` (0…1), x being monotonic for control points
    // with x in 0…1.
    double progress(double time) const {
        if (time <= 0)
            return 0;
        if (time >= 1)
            return 1;
        // Newton steps on x(s) = time, with bisection as the fallback where the slope is flat.
        double s = time;
        for (int i = 0; i < 8; ++i) {
            double error = x(s) - time;
            if (std::abs(error) < 1e-7)
                return y(s);
            double slope = dx(s);
            if (std::abs(slope) < 1e-6)
                break;
            s -= error / slope;
        }
        double low = 0, high = 1;
        s = time;
        for (int i = 0; i < 40; ++i) {
            if (x(s) < time)
                low = s;
            else
                high = s;
            s = (low + high) / 2;
        }
        return y(s);
    }

private:
    static double bezier(double a, double b, double s) {
        double r = 1 - s;
        return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
    }
    double x(double s) const { return bezier(c1.x, c2.x, s); }
    double y(double s) const { return bezier(c1.y, c2.y, s); }
    double dx(double s) const {
        double r = 1 - s;
        return 3 * r * r * c1.x + 6 * r * s * (c2.x - c1.x) + 3 * s * s * (1 - c2.x);
    }
};

// The part of a window at `frame` that lies inside `area`, relative to the window's own corner
// (both rectangles in the same coordinates); zero wide or high when nothing of it does.
inline Rect visiblePart(const Rect& frame, const Rect& area) {
    double left = std::max(frame.minX(), area.minX());
    double right = std::min(frame.maxX(), area.maxX());
    double low = std::max(frame.minY(), area.minY());
    double high = std::min(frame.maxY(), area.maxY());
    return {left - frame.minX(), low - frame.minY(), std::max(0.0, right - left),
            std::max(0.0, high - low)};
}

class PanelWindow {
public:
    virtual ~PanelWindow() = default;

    // Where the window is now, also in the middle of a slide.
    virtual Rect frame() const = 0;
    // Moves and sizes at once, without drawing in between. A running slide stops there and
    // still calls its completion.
    virtual void setFrame(const Rect& frame) = 0;
    virtual void setAlpha(double alpha) = 0;
    // From now on only the part of the window inside `area` (its screen) is shown: sliding
    // beyond the screen's edge never shows it on a neighbouring screen.
    virtual void confine(const Rect& area) = 0;
    // Maps the window above the others even while another application is active.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    // Takes the keyboard focus, activating the application even while another one is active.
    virtual void makeKey() = 0;
    // Slides to `frame` over `duration` seconds on the display's frame clock, then calls
    // `completion` on a later turn of the main loop. A slide that a later one replaces ends
    // where it is and still calls its completion; a window destroyed mid-slide calls none.
    virtual void animateFrame(const Rect& frame, double duration, TimingFunction timing,
                              std::function<void()> completion) = 0;
    // Gives that terminal the keyboard focus inside the window.
    virtual void makeFirstResponder(TerminalView& terminal) = 0;
    // Runs whenever a terminal in the window takes the keyboard focus inside it (clicked,
    // focus moved to it, made first responder).
    virtual void onFirstResponderChange(std::function<void(TerminalView&)> handler) = 0;
    // A click into the window while another application is active makes it the key window;
    // when the click landed outside every terminal (which would take the keyboard itself),
    // `handler` runs on a later turn, once the click has been handled.
    virtual void onClickOutsideTerminals(std::function<void()> handler) = 0;
    // The window's number in the desktop, as scroll events name their window.
    virtual std::uint64_t windowNumber() const = 0;
};

class PanelWindowFactory {
public:
    virtual ~PanelWindowFactory() = default;
    // A hidden window whose rounded corners face away from `edge`.
    virtual std::unique_ptr<PanelWindow> make(PanelEdge edge) = 0;
};

} // namespace driftdeck
