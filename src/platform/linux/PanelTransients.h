// Driftdeck's dialogs and other windows belong to the panel while it is shown: transient for
// it, so window managers stack them above the keep-above dock and place them on its monitor,
// and once they close the panel takes the keyboard back, as the application's key window does
// on other desktops. Use on the main thread.
#pragma once

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace driftdeck {

class PanelTransients {
public:
    struct Owner {
        // The panel's window while the panel is shown; null otherwise.
        std::function<GtkWindow*()> shownPanel;
        // Makes the shown panel the active window with its selected terminal focused.
        std::function<void()> takeKeyboardBack;
    };

    // Without an owner windows are only brought to the front.
    PanelTransients() = default;
    explicit PanelTransients(Owner owner) : owner_(std::move(owner)) {}

    // Before `window` is shown: makes it transient for the shown panel (above it, centred on
    // it, kept on its monitor), then brings it to the front with the keyboard even while
    // another application is active. When it is next hidden (closed, destroyed), the panel,
    // if it is still shown then, takes the keyboard back on a later turn of the main loop,
    // after the answer has been acted on.
    void present(GtkWindow* window);

private:
    Owner owner_;
};

} // namespace driftdeck
