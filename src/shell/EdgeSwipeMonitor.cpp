// start() stops first, then hands the recogniser its edge, sets the action the touchpad
// frames reach, starts the touchpads (once for the life of the process) and installs the
// global scroll monitor of the fallback. stop() removes the scroll monitor and the action
// only: touchpads cannot be stopped and keep feeding the recogniser, whose swipes then
// find no action.
#include "shell/EdgeSwipeMonitor.h"

#include "platform/InputIdle.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Screens.h"
#include "sessions/Preferences.h"
#include "shell/PanelController.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace driftdeck {

struct EdgeSwipeMonitor::Gesture {
    // Written by start() on the main thread, read by the reader thread at every frame.
    std::atomic<PanelEdge> edge{PanelEdge::left};
    // The reader thread's alone.
    EdgeSwipeRecognizer recognizer;
    // The main thread's alone; empty while the monitor is stopped.
    std::function<void()> onSwipe;
};

EdgeSwipeMonitor::EdgeSwipeMonitor(Dependencies dependencies, std::function<void()> onSwipe)
    : deps_(dependencies), onSwipe_(std::move(onSwipe)), gesture_(std::make_shared<Gesture>()),
      self_(std::make_shared<EdgeSwipeMonitor*>(this)) {}

EdgeSwipeMonitor::~EdgeSwipeMonitor() {
    stop();
    *self_ = nullptr;
}

void EdgeSwipeMonitor::start() {
    stop();
    const auto& values = Preferences::shared().values.get();
    if (!values.swipeEnabled)
        return;
    gesture_->edge.store(values.edge);
    std::weak_ptr<EdgeSwipeMonitor*> weak = self_;
    gesture_->onSwipe = [weak] {
        auto cell = weak.lock();
        if (cell && *cell && Preferences::shared().values->swipeEnabled &&
            !PanelController::shared().isVisible())
            (*cell)->onSwipe_();
    };
    usingTrackpadEdge_ = startMultitouch();
    MainQueue& queue = deps_.mainQueue;
    scrollMonitor_ = deps_.monitors.addGlobalScrollMonitor([weak, &queue](const ScrollEvent& e) {
        queue.async([weak, e] {
            if (auto cell = weak.lock(); cell && *cell)
                (*cell)->handleScroll(e);
        });
    });
}

void EdgeSwipeMonitor::stop() {
    scrollMonitor_.reset();
    gesture_->onSwipe = nullptr;
}

bool EdgeSwipeMonitor::startMultitouch() {
    if (!devices_.empty())
        return true; // never registered twice
    Multitouch& multitouch = deps_.multitouch;
    if (!multitouch.load()) {
        // Once per run: every change of the edge or of the swipe setting starts again.
        if (!std::exchange(toldUnavailable_, true))
            deps_.log.line(unavailableLine);
        return false;
    }
    auto list = multitouch.createDeviceList();
    if (!list)
        return false;
    for (const auto& device : *list) {
        // The reader thread reaches only the gesture, the keyboard's idle time and the queue.
        multitouch.registerContactFrameCallback(
            *device, [gesture = gesture_, &idle = deps_.inputIdle, &queue = deps_.mainQueue](
                         const std::vector<TouchPoint>& fingers, double timestamp) {
                EdgeSwipeRecognizer& recognizer = gesture->recognizer;
                recognizer.edge = gesture->edge.load();
                if (recognizer.feed(fingers, timestamp, idle.secondsSinceLastKeyPress()))
                    queue.async([gesture] {
                        if (gesture->onSwipe)
                            gesture->onSwipe();
                    });
            });
        multitouch.start(*device);
        devices_.push_back(device);
    }
    retained_ = std::move(*list);
    return !devices_.empty();
}

void EdgeSwipeMonitor::handleScroll(const ScrollEvent& event) {
    if (PanelController::shared().isVisible() || !event.hasPreciseScrollingDeltas)
        return;
    if (deps_.inputIdle.secondsSinceLastKeyPress() <= 1.0) {
        scrollAccum_ = 0;
        return;
    }
    const Point mouse = deps_.screens.mouseLocation();
    const auto screens = deps_.screens.screens();
    auto screen = std::find_if(screens.begin(), screens.end(),
                               [&](const Screen& s) { return s.frame.contains(mouse); });
    if (screen == screens.end())
        return;
    const auto& values = Preferences::shared().values.get();
    const bool right = values.edge == PanelEdge::right;
    const bool atEdge =
        right ? mouse.x >= screen->frame.maxX() - 3 : mouse.x <= screen->frame.minX() + 3;
    if (!atEdge) {
        scrollAccum_ = 0;
        return;
    }
    if (event.phase == ScrollEvent::Phase::began)
        scrollAccum_ = 0;
    const double dx = event.scrollingDeltaX;
    const double dy = event.scrollingDeltaY;
    if (std::abs(dx) > std::abs(dy)) {
        // Finger travel to the right, whatever the scrolling direction setting; then inward.
        double d = event.isDirectionInvertedFromDevice ? dx : -dx;
        if (right)
            d = -d;
        scrollAccum_ += d;
    }
    if (scrollAccum_ > values.swipeDistance) {
        scrollAccum_ = 0;
        if (values.swipeEnabled && !PanelController::shared().isVisible())
            onSwipe_();
    }
}

} // namespace driftdeck
