// The panel as the session store sees it: whether it shows, showing it, and giving the
// selected session's terminal the keyboard.
#pragma once

#include <functional>

namespace driftdeck {

class SessionPanel {
public:
    virtual ~SessionPanel() = default;
    virtual bool isVisible() const = 0;
    // From a show until its slide-in has ended: the panel has asked for the keyboard, which the
    // desktop hands over a moment later.
    virtual bool isSlidingIn() const = 0;
    // On the screen under the pointer.
    virtual void show() = 0;
    virtual void focusSelectedTerminal() = 0;
    // Runs `work` once a slide-in under way has ended, or on a later turn when none is.
    virtual void afterSlideIn(std::function<void()> work) = 0;
};

} // namespace driftdeck
