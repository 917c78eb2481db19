// The desktop's own two-finger swipe from the right touchpad edge, which would compete with
// the panel's swipe there, and the way to the desktop's touchpad settings.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driftdeck {

class Workspace;

class NotificationCenterGesture {
public:
    NotificationCenterGesture() = delete;

    // X11 desktops have no system swipe from the right edge.
    static bool isEnabled() { return false; }
    // Opens the desktop's mouse and touchpad settings; nothing when none is installed.
    static void openTrackpadSettings(Workspace& workspace);

    // The settings program to run: the current desktop's first (`currentDesktop` as in
    // XDG_CURRENT_DESKTOP, a colon-separated list), then any other that is installed.
    static std::optional<std::vector<std::string>>
    trackpadSettingsCommand(std::string_view currentDesktop,
                            const std::function<bool(const std::string&)>& isInstalled);
};

} // namespace driftdeck
