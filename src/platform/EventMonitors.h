// Watching input outside the normal event path: mouse presses and scrolls sent to other
// applications (global) and scroll events sent to our own windows (local, which may swallow
// them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace driftdeck {

struct ScrollEvent {
    enum class Phase { none, mayBegin, began, changed, ended, cancelled };

    // Positive x moves the content to the right, positive y moves it down, as under the
    // fingers with natural scrolling; in points when `hasPreciseScrollingDeltas`.
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    // A touchpad's continuous scrolling rather than a wheel's steps.
    bool hasPreciseScrollingDeltas = false;
    Phase phase = Phase::none;
    // The user's "natural scrolling": the deltas follow the fingers.
    bool isDirectionInvertedFromDevice = false;
    // The toplevel window the event was sent to (see PanelWindow::windowNumber()).
    std::uint64_t windowNumber = 0;
};

// An installed monitor; destroying it removes the monitor.
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

class EventMonitors {
public:
    virtual ~EventMonitors() = default;

    // Left and right presses that go to other applications, reported on the main loop.
    // None when the system refuses the monitor.
    [[nodiscard]] virtual std::unique_ptr<EventMonitor>
    addGlobalMouseDownMonitor(std::function<void()> handler) = 0;

    // Scroll events that go to other applications, reported on the main loop. None when the
    // system refuses the monitor.
    [[nodiscard]] virtual std::unique_ptr<EventMonitor>
    addGlobalScrollMonitor(std::function<void(const ScrollEvent&)> handler) = 0;

    // Scroll events of our own windows, synchronously before they are delivered; the
    // handler returns true to swallow the event. None when the system refuses the monitor.
    [[nodiscard]] virtual std::unique_ptr<EventMonitor>
    addLocalScrollMonitor(std::function<bool(const ScrollEvent&)> handler) = 0;
};

} // namespace driftdeck
