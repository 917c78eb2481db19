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

    // The user has answered in `window` and its answer is still being worked out: the keys
    // typed into it from now on are kept for whatever takes the keyboard after it.
    static void holdKeys(GtkWindow* window);
    // Gives back to `window` the keys kept since holdKeys(), as if they had just been typed,
    // when it stays after all.
    static void releaseKeys(GtkWindow* window);

    // The user is done with `window`. While the panel is shown it takes the keyboard without
    // a gap: `window` stays and keeps the keys typed meanwhile until the panel is the active
    // window; then `dismiss` runs and the kept keys go to the panel, in the order they were
    // typed, ahead of any typed later. Otherwise `dismiss` runs at once.
    void handBack(GtkWindow* window, std::function<void()> dismiss);

private:
    Owner owner_;
};

} // namespace driftdeck
