// Slides the one panel window in from the chosen screen edge and out again, gives the focus
// back to the application that had it, and sends the panel away on a click in another
// application or a two-finger swipe towards its edge.
#pragma once

#include "common/Published.h"
#include "common/Shared.h"
#include "platform/EventMonitors.h"
#include "platform/PanelWindow.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "sessions/SessionPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace driftdeck {

class MainQueue;

class PanelController : public SessionPanel, public Shared<PanelController> {
public:
    static constexpr double animationDuration = 0.28;

    struct Dependencies {
        Screens& screens;
        PanelWindowFactory& windows;
        EventMonitors& monitors;
        Workspace& workspace;
        MainQueue& mainQueue;
    };

    explicit PanelController(Dependencies dependencies);
    ~PanelController() override;
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    // While set, neither an outside click nor the swipe back hides the panel; never saved.
    Published<bool> isPinned{false};

    bool isVisible() const override { return isVisible_; }
    bool isSlidingIn() const override { return isVisible_ && slidingIn_; }
    // On the given screen, else the one under the pointer.
    void show(std::optional<Screen> screen);
    void show() override { show(std::nullopt); }
    void hide(bool restoreFocus);
    // Drops the window so that the next show builds one for the current edge; a visible
    // panel comes back at once in a new window.
    void invalidatePanel();
    void focusSelectedTerminal() override;
    // Runs `work` once the slide-in under way has ended, or on a later turn when none is:
    // start-up work that need not delay the first show.
    void afterSlideIn(std::function<void()> work) override;
    // While the panel is shown: makes it the key window again with the selected terminal
    // focused, as after one of our dialogs closed.
    void takeKeyboardBack();
    // The panel window; none before the first show and after invalidatePanel().
    PanelWindow* window() const { return panel_.get(); }

private:
    void makePanel();
    void terminalTookKeyboard(TerminalView& terminal);
    Rect shownFrame(const Screen& screen) const;
    Rect hiddenFrame(const Rect& frame) const;
    std::optional<Screen> screenUnderPointer() const;
    void installMonitors();
    void removeMonitors();
    void outsideClick();
    bool swipe(const ScrollEvent& event);

    Dependencies deps_;
    std::unique_ptr<PanelWindow> panel_;
    bool isVisible_ = false;
    std::optional<RunningApplication> previousApp_;
    std::unique_ptr<EventMonitor> outsideClickMonitor_;
    std::unique_ptr<EventMonitor> swipeCloseMonitor_;
    double swipeAccum_ = 0;
    bool slidingIn_ = false;
    std::vector<std::function<void()>> afterSlideIn_;
    // Completions and queued checks find out through this whether the controller still exists.
    std::shared_ptr<PanelController*> self_;
};

} // namespace driftdeck
