// The panel as the session store sees it: whether it shows, showing it, and giving the
// selected session's terminal the keyboard.
#pragma once

namespace driftdeck {

class SessionPanel {
public:
    virtual ~SessionPanel() = default;
    virtual bool isVisible() const = 0;
    // On the screen under the pointer.
    virtual void show() = 0;
    virtual void focusSelectedTerminal() = 0;
};

} // namespace driftdeck
