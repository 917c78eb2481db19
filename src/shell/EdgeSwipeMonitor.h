// Opens the panel with a two-finger swipe inward from the touchpad's edge on the panel's
// side. Two sources: the touchpad's own finger frames, where they can be read, and a
// fallback of horizontal touchpad scrolling while the pointer rests at that screen edge.
#pragma once

#include "platform/EventMonitors.h"
#include "platform/Multitouch.h"
#include "shell/EdgeSwipeRecognizer.h"

#include <functional>
#include <memory>
#include <vector>

namespace driftdeck {

class InputIdle;
class Log;
class MainQueue;
class Screens;

class EdgeSwipeMonitor {
public:
    struct Dependencies {
        Multitouch& multitouch;
        EventMonitors& monitors;
        Screens& screens;
        InputIdle& inputIdle;
        MainQueue& mainQueue;
        Log& log;
    };

    // Keeps the action; starts nothing.
    EdgeSwipeMonitor(Dependencies dependencies, std::function<void()> onSwipe);
    ~EdgeSwipeMonitor();
    EdgeSwipeMonitor(const EdgeSwipeMonitor&) = delete;
    EdgeSwipeMonitor& operator=(const EdgeSwipeMonitor&) = delete;

    // (Re)starts both sources for the current settings; only stops when the swipe is off.
    void start();
    // Stops the fallback and drops the action the touchpad frames reach. Started touchpads
    // keep running: a swipe they recognise then finds no action.
    void stop();

    // Whether the last start got the touchpad source running.
    bool usingTrackpadEdge() const { return usingTrackpadEdge_; }

    static constexpr const char* unavailableLine =
        "touchpads cannot be read; using scroll-at-edge fallback only";

private:
    // What the touchpads' reader thread shares with the main thread.
    struct Gesture;

    bool startMultitouch();
    void handleScroll(const ScrollEvent& event);

    Dependencies deps_;
    std::vector<std::shared_ptr<MultitouchDevice>> devices_;
    std::unique_ptr<EventMonitor> scrollMonitor_;
    double scrollAccum_ = 0;
    std::function<void()> onSwipe_;
    bool usingTrackpadEdge_ = false;
    bool toldUnavailable_ = false;
    std::vector<std::shared_ptr<MultitouchDevice>> retained_;
    std::shared_ptr<Gesture> gesture_;
    // Queued work and the swipe action find out through this whether the monitor still exists.
    std::shared_ptr<EdgeSwipeMonitor*> self_;
};

} // namespace driftdeck
