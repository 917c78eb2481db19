// Stand-ins for what the panel controller drives: displays and a pointer the test sets, a
// window that records what it is asked and lets the test end its slides, event monitors
// through which the test clicks and scrolls, and a desktop with a frontmost application.
#pragma once

#include "fakes/FakeDesktop.h"
#include "fakes/FakePlatform.h"
#include "platform/EventMonitors.h"
#include "platform/MainQueue.h"
#include "platform/PanelWindow.h"
#include "platform/Screens.h"
#include "platform/TerminalView.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

class FakeScreens : public Screens {
public:
    std::vector<Screen> screens() const override { return list; }
    // The first screen in the list stands for the main one; there is none when the list is empty.
    std::optional<Screen> mainScreen() const override {
        if (list.empty())
            return std::nullopt;
        return list.front();
    }
    Point mouseLocation() const override { return mouse; }

    std::vector<Screen> list;
    Point mouse;
};

// Each call appends its name to a CallLog shared by all windows from one factory, so a test can
// check the order of calls across windows.
class FakePanelWindow : public PanelWindow {
public:
    struct Animation {
        Rect from;
        Rect to;
        double duration;
        TimingFunction timing;
        std::function<void()> completion;
    };

    FakePanelWindow(PanelEdge edge, std::uint64_t number, CallLog& calls)
        : edge(edge), number(number), calls_(calls) {}

    Rect frame() const override { return current; }
    void setFrame(const Rect& frame) override {
        current = frame;
        log("setFrame");
    }
    void setAlpha(double a) override {
        alpha = a;
        log("setAlpha");
    }
    void confine(const Rect& area) override {
        confinedTo = area;
        log("confine");
    }
    void orderFrontRegardless() override {
        onScreen = true;
        log("orderFront");
    }
    void orderOut() override {
        onScreen = false;
        log("orderOut");
    }
    void makeKey() override { log("makeKey"); }
    // The window stays where it is until the test ends the slide.
    void animateFrame(const Rect& frame, double duration, TimingFunction timing,
                      std::function<void()> completion) override {
        // from is the frame at the moment of the call, which is still the pre-slide frame.
        animations.push_back({current, frame, duration, timing, std::move(completion)});
        log("animate");
    }
    void makeFirstResponder(TerminalView& terminal) override {
        firstResponder = &terminal;
        log("firstResponder");
    }
    std::uint64_t windowNumber() const override { return number; }
    void onFirstResponderChange(std::function<void(TerminalView&)> handler) override {
        firstResponderChanged = std::move(handler);
    }
    void onClickOutsideTerminals(std::function<void()> handler) override {
        clickedOutsideTerminals = std::move(handler);
    }

    // Ends the oldest running slide at its target; its completion is queued as the real
    // window does.
    void finishAnimation(MainQueue& queue) {
        // Needs at least one recorded slide; slides end oldest first.
        auto animation = std::move(animations.front());
        animations.erase(animations.begin());
        current = animation.to;
        // The completion is queued, not run, so the test must run the queue to see its effect.
        queue.async(std::move(animation.completion));
    }

    PanelEdge edge;
    std::uint64_t number;
    Rect current;
    double alpha = 0;
    bool onScreen = false;
    std::vector<Animation> animations;
    TerminalView* firstResponder = nullptr;
    std::optional<Rect> confinedTo;
    // What the window reports, as the test makes it happen.
    std::function<void(TerminalView&)> firstResponderChanged;
    std::function<void()> clickedOutsideTerminals;

private:
    void log(std::string call) { calls_.push_back(std::move(call)); }
    CallLog& calls_;
};

class FakePanelWindows : public PanelWindowFactory {
public:
    std::unique_ptr<PanelWindow> make(PanelEdge edge) override {
        // Window numbers start at 100 and go up by one per window made: 100, then 101.
        auto window = std::make_unique<FakePanelWindow>(edge, 100 + made.size(), calls);
        made.push_back(window.get());
        calls.push_back("make");
        return window;
    }
    FakePanelWindow* last() const { return made.empty() ? nullptr : made.back(); }

    std::vector<FakePanelWindow*> made; // valid while the controller keeps them
    CallLog calls;
};

// A touchpad's scroll, or a wheel's when not precise.
inline ScrollEvent scrollEvent(double dx, double dy = 0,
                               ScrollEvent::Phase phase = ScrollEvent::Phase::changed,
                               bool natural = false, bool precise = true) {
    ScrollEvent event;
    event.scrollingDeltaX = dx;
    event.scrollingDeltaY = dy;
    event.hasPreciseScrollingDeltas = precise;
    event.phase = phase;
    event.isDirectionInvertedFromDevice = natural;
    return event;
}

class FakeEventMonitors : public EventMonitors {
public:
    using ClickHandler = std::function<void()>;
    using ScrollHandler = std::function<bool(const ScrollEvent&)>;
    using GlobalScrollHandler = std::function<void(const ScrollEvent&)>;

    // Each add returns null while refused, standing for a monitor the desktop would not install.
    std::unique_ptr<EventMonitor> addGlobalMouseDownMonitor(ClickHandler handler) override {
        if (refuseGlobal)
            return nullptr;
        return std::make_unique<Token<ClickHandler>>(clicks_, std::move(handler));
    }
    std::unique_ptr<EventMonitor> addGlobalScrollMonitor(GlobalScrollHandler handler) override {
        if (refuseGlobal)
            return nullptr;
        return std::make_unique<Token<GlobalScrollHandler>>(globalScrolls_, std::move(handler));
    }
    std::unique_ptr<EventMonitor> addLocalScrollMonitor(ScrollHandler handler) override {
        if (refuseLocal)
            return nullptr;
        return std::make_unique<Token<ScrollHandler>>(scrolls_, std::move(handler));
    }

    // A press in another application; answers how many monitors saw it.
    std::size_t click() {
        // The handlers are shared pointers, so a copied entry stays callable even if its monitor
        // goes during the loop.
        auto handlers = *clicks_; // a handler may remove its monitor
        for (const auto& handler : handlers)
            (*handler)();
        return handlers.size();
    }
    // Answers whether a monitor swallowed the event.
    bool scroll(const ScrollEvent& event) {
        auto handlers = *scrolls_;
        // Handlers run in the order they were added, and the first that returns true ends the
        // walk; later ones never see the event.
        for (const auto& handler : handlers)
            if ((*handler)(event))
                return true;
        return false;
    }
    // A scroll in another application; answers how many monitors saw it.
    std::size_t globalScroll(const ScrollEvent& event) {
        auto handlers = *globalScrolls_;
        for (const auto& handler : handlers)
            (*handler)(event);
        return handlers.size();
    }
    // Counts the live monitors of all three kinds.
    std::size_t installedCount() const {
        return clicks_->size() + scrolls_->size() + globalScrolls_->size();
    }
    std::size_t globalScrollCount() const { return globalScrolls_->size(); }

    bool refuseGlobal = false;
    bool refuseLocal = false;

private:
    template <class F>
    using Registry = std::vector<std::shared_ptr<F>>;

    // Adds its handler to a registry when made and removes it when destroyed, matching by pointer.
    // The registry is shared, so a token that outlives the monitors still erases from a live list.
    template <class F>
    class Token : public EventMonitor {
    public:
        Token(std::shared_ptr<Registry<F>> registry, F handler)
            : registry_(std::move(registry)), handler_(std::make_shared<F>(std::move(handler))) {
            registry_->push_back(handler_);
        }
        ~Token() override { std::erase(*registry_, handler_); }

    private:
        std::shared_ptr<Registry<F>> registry_;
        std::shared_ptr<F> handler_;
    };

    std::shared_ptr<Registry<ClickHandler>> clicks_ = std::make_shared<Registry<ClickHandler>>();
    std::shared_ptr<Registry<ScrollHandler>> scrolls_ = std::make_shared<Registry<ScrollHandler>>();
    std::shared_ptr<Registry<GlobalScrollHandler>> globalScrolls_ =
        std::make_shared<Registry<GlobalScrollHandler>>();
};

class FakeFrontmostWorkspace : public FakeWorkspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    // Only records the request; frontmost does not change.
    void activate(const RunningApplication& application) override {
        activated.push_back(application);
    }

    std::optional<RunningApplication> frontmost;
    std::vector<RunningApplication> activated;
};

} // namespace driftdeck::test
