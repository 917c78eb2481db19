// The panel's life: every show slides a window in from the hidden frame beyond the edge and
// installs the two monitors; every hide removes them at once, slides the window out and
// orders it out only if no show came in the meantime.
#include "shell/PanelController.h"

#include "platform/MainQueue.h"
#include "sessions/AttentionCenter.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace driftdeck {

namespace {

// Fast at first, settling softly on the edge.
constexpr TimingFunction slideIn{{0.2, 0.9}, {0.2, 1.0}};
constexpr double slideOutShare = 0.8;
// Clear of the screen edge when hidden.
constexpr double hiddenGap = 20;
constexpr double screenMargin = 40;

} // namespace

PanelController::PanelController(Dependencies dependencies)
    : deps_(dependencies), self_(std::make_shared<PanelController*>(this)) {}

PanelController::~PanelController() {
    *self_ = nullptr;
    removeMonitors();
}

void PanelController::show(std::optional<Screen> screen) {
    if (isVisible_)
        return;
    // Without any display the panel stays hidden and nothing is recorded.
    if (!screen)
        screen = screenUnderPointer();
    if (!screen)
        return;
    isVisible_ = true;
    previousApp_ = deps_.workspace.frontmostApplication();
    // Work the sessions leave for after the slide-in (the rest of a restore) waits for it.
    slidingIn_ = true;
    // The sessions exist before the window maps, so that its first frame shows them laid out
    // and the slide-in runs from its first frame on. Started before the window is made, the
    // first shell starts sooner and the window's views are built once, with the sessions.
    SessionStore::shared().bootstrapIfNeeded();
    if (!panel_)
        makePanel();

    Rect shown = shownFrame(*screen);
    // The slide stays on this screen even where another one lies beyond its edge.
    panel_->confine(screen->frame);
    panel_->setFrame(hiddenFrame(shown));
    panel_->setAlpha(1);
    panel_->orderFrontRegardless();
    panel_->makeKey();

    std::weak_ptr<PanelController*> weak = self_;
    panel_->animateFrame(shown, animationDuration, slideIn, [weak] {
        auto cell = weak.lock();
        if (cell && *cell)
            (*cell)->focusSelectedTerminal();
        // The centre may already be gone when a slide ends during teardown.
        if (AttentionCenter::hasShared())
            AttentionCenter::shared().markSeen();
        if (cell && *cell) {
            PanelController& self = **cell;
            self.slidingIn_ = false;
            for (auto& work : std::exchange(self.afterSlideIn_, {}))
                work();
        }
    });
    installMonitors();
}

void PanelController::hide(bool restoreFocus) {
    if (!isVisible_ || !panel_)
        return;
    isVisible_ = false;
    removeMonitors();
    AttentionCenter::shared().ensureAuthorization();

    std::weak_ptr<PanelController*> weak = self_;
    panel_->animateFrame(hiddenFrame(panel_->frame()), animationDuration * slideOutShare,
                         TimingFunction::easeIn(), [weak] {
                             auto cell = weak.lock();
                             if (!cell || !*cell)
                                 return;
                             // A show that began during the slide keeps the panel on screen.
                             PanelController& self = **cell;
                             if (!self.isVisible_ && self.panel_)
                                 self.panel_->orderOut();
                         });
    if (restoreFocus && previousApp_)
        deps_.workspace.activate(*previousApp_);
}

void PanelController::invalidatePanel() {
    if (!isVisible_) {
        panel_.reset();
        return;
    }
    panel_->orderOut();
    isVisible_ = false;
    removeMonitors();
    panel_.reset();
    show(std::nullopt);
}

void PanelController::focusSelectedTerminal() {
    if (!panel_)
        return;
    if (auto session = SessionStore::shared().selected())
        panel_->makeFirstResponder(session->terminal.view());
}

void PanelController::afterSlideIn(std::function<void()> work) {
    if (slidingIn_)
        afterSlideIn_.push_back(std::move(work));
    else
        deps_.mainQueue.async(std::move(work));
}

void PanelController::takeKeyboardBack() {
    if (!isVisible_ || !panel_)
        return;
    panel_->makeKey();
    focusSelectedTerminal();
}

void PanelController::makePanel() {
    // The corners are shaped for the edge of this moment; an edge change needs a new window.
    panel_ = deps_.windows.make(Preferences::shared().values->edge);
    std::weak_ptr<PanelController*> weak = self_;
    panel_->onFirstResponderChange([weak](TerminalView& terminal) {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->terminalTookKeyboard(terminal);
    });
    // A click that brought the panel to the front, but not into a terminal, still leaves the
    // keyboard where the user looks: in the selected session.
    panel_->onClickOutsideTerminals([weak] {
        if (auto cell = weak.lock(); cell && *cell)
            (*cell)->focusSelectedTerminal();
    });
}

// The session whose terminal has the keyboard is the selected one, so the ring, the edit
// commands and Close Session act where typing goes. Selected on a later turn: the focus may
// move in the middle of the views' own handling of a change.
void PanelController::terminalTookKeyboard(TerminalView& terminal) {
    SessionStore& store = SessionStore::shared();
    const auto& sessions = store.sessions.get();
    auto owner = std::find_if(sessions.begin(), sessions.end(), [&](const auto& session) {
        return &session->terminal.view() == &terminal;
    });
    if (owner == sessions.end())
        return;
    deps_.mainQueue.async([weak = std::weak_ptr<TerminalSession>(*owner)] {
        auto session = weak.lock();
        if (!session || !SessionStore::hasShared())
            return;
        SessionStore& current = SessionStore::shared();
        const auto& all = current.sessions.get();
        bool stillOpen = std::find(all.begin(), all.end(), session) != all.end();
        if (stillOpen && current.selectedID.get() != session->id)
            current.selectedID = session->id;
    });
}

Rect PanelController::shownFrame(const Screen& screen) const {
    const Rect& v = screen.visibleFrame;
    const auto& values = Preferences::shared().values.get();
    double width = std::min(v.width - screenMargin, values.panelWidth);
    double x = values.edge == PanelEdge::right ? v.maxX() - width : v.minX();
    return {x, v.minY(), width, v.height};
}

Rect PanelController::hiddenFrame(const Rect& frame) const {
    double x = Preferences::shared().values->edge == PanelEdge::right
                   ? frame.maxX() + hiddenGap
                   : frame.minX() - frame.width - hiddenGap;
    return {x, frame.y, frame.width, frame.height};
}

std::optional<Screen> PanelController::screenUnderPointer() const {
    Point pointer = deps_.screens.mouseLocation();
    auto screens = deps_.screens.screens();
    auto under = std::find_if(screens.begin(), screens.end(),
                              [&](const Screen& s) { return s.frame.contains(pointer); });
    if (under != screens.end())
        return *under;
    return deps_.screens.mainScreen();
}

void PanelController::installMonitors() {
    removeMonitors();
    std::weak_ptr<PanelController*> weak = self_;
    MainQueue& queue = deps_.mainQueue;
    outsideClickMonitor_ = deps_.monitors.addGlobalMouseDownMonitor([weak, &queue] {
        // The pointer is read when the check runs, not when the press was seen.
        queue.async([weak] {
            if (auto cell = weak.lock(); cell && *cell)
                (*cell)->outsideClick();
        });
    });
    swipeCloseMonitor_ = deps_.monitors.addLocalScrollMonitor([weak](const ScrollEvent& event) {
        auto cell = weak.lock();
        return cell && *cell && (*cell)->swipe(event);
    });
}

void PanelController::removeMonitors() {
    outsideClickMonitor_.reset();
    swipeCloseMonitor_.reset();
}

void PanelController::outsideClick() {
    if (!Preferences::shared().values->hideOnClickOutside || isPinned.get() || !isVisible_ ||
        !panel_)
        return;
    if (!panel_->frame().contains(deps_.screens.mouseLocation()))
        hide(false);
}

bool PanelController::swipe(const ScrollEvent& event) {
    if (!isVisible_ || isPinned.get())
        return false;
    if (!panel_ || event.windowNumber != panel_->windowNumber())
        return false;
    // A wheel's steps are never a swipe.
    if (!event.hasPreciseScrollingDeltas)
        return false;
    if (event.phase == ScrollEvent::Phase::began)
        swipeAccum_ = 0;

    double dx = event.scrollingDeltaX;
    double dy = event.scrollingDeltaY;
    // Counted as finger travel to the right, whatever the scrolling direction setting.
    if (std::abs(dx) > 2 * std::abs(dy))
        swipeAccum_ += event.isDirectionInvertedFromDevice ? dx : -dx;

    const auto& values = Preferences::shared().values.get();
    double towardsEdge = values.edge == PanelEdge::right ? swipeAccum_ : -swipeAccum_;
    if (towardsEdge > values.swipeDistance * 1.5) {
        swipeAccum_ = 0;
        hide(true);
        return true;
    }
    return false;
}

} // namespace driftdeck
