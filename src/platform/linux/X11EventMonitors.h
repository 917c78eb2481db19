// Event monitors on X11: presses and scrolls anywhere seen as XInput2 raw events on the root
// window, and our own windows' scroll events taken from GDK before GTK delivers them.
#pragma once

#include "platform/EventMonitors.h"

#include <memory>

namespace driftdeck {

class StatusMenuPresses;

// One per program: GDK has a single event handler, which the scroll monitors take over.
class X11EventMonitors : public EventMonitors {
public:
    // Presses that `statusMenu` claims for the status item's menu are not reported as presses
    // on other applications.
    explicit X11EventMonitors(const StatusMenuPresses* statusMenu = nullptr);
    ~X11EventMonitors() override;
    X11EventMonitors(const X11EventMonitors&) = delete;
    X11EventMonitors& operator=(const X11EventMonitors&) = delete;

    std::unique_ptr<EventMonitor> addGlobalMouseDownMonitor(std::function<void()> handler) override;
    std::unique_ptr<EventMonitor>
    addGlobalScrollMonitor(std::function<void(const ScrollEvent&)> handler) override;
    std::unique_ptr<EventMonitor>
    addLocalScrollMonitor(std::function<bool(const ScrollEvent&)> handler) override;

private:
    class State;
    std::shared_ptr<State> state_;
};

} // namespace driftdeck
