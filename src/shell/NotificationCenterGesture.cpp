/*
 * Picks the desktop's touchpad settings program from a fixed table and launches it.
 * trackpadSettingsCommand makes two passes over the table: first the entries whose desktop appears
 * in the current desktop list, then the rest. It returns the first entry whose program the given
 * check reports installed. openTrackpadSettings supplies the environment's desktop list and the
 * workspace's check, then launches the command, if one was found.
 */
#include "shell/NotificationCenterGesture.h"

#include "platform/Workspace.h"

#include <cstdlib>

namespace driftdeck {

namespace {

struct SettingsProgram {
    std::string_view desktop; // as XDG_CURRENT_DESKTOP names it
    std::vector<std::string> argv;
};

const std::vector<SettingsProgram>& settingsPrograms() {
    // Several entries share a desktop; table order decides, so the first installed one wins.
    static const std::vector<SettingsProgram> programs{
        {"GNOME", {"gnome-control-center", "mouse"}}, {"KDE", {"systemsettings", "kcm_touchpad"}},
        {"KDE", {"systemsettings5", "kcm_touchpad"}}, {"KDE", {"kcmshell5", "kcm_touchpad"}},
        {"XFCE", {"xfce4-mouse-settings"}},
    };
    return programs;
}

// Compares each colon-separated field exactly: "ubuntu:GNOME" matches "GNOME" on its second field,
// and an empty list matches nothing.
bool runsOn(std::string_view currentDesktop, std::string_view desktop) {
    while (!currentDesktop.empty()) {
        auto colon = currentDesktop.find(':');
        if (currentDesktop.substr(0, colon) == desktop)
            return true;
        if (colon == std::string_view::npos)
            break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace

std::optional<std::vector<std::string>> NotificationCenterGesture::trackpadSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(const std::string&)>& isInstalled) {
    for (bool ownDesktop : {true, false})
        for (const SettingsProgram& program : settingsPrograms())
            if (runsOn(currentDesktop, program.desktop) == ownDesktop &&
                isInstalled(program.argv.front()))
                return program.argv;
    return std::nullopt;
}

void NotificationCenterGesture::openTrackpadSettings(Workspace& workspace) {
    // An unset variable counts as an empty list, so only the second pass can pick a program.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    auto command =
        trackpadSettingsCommand(desktop ? desktop : "", [&workspace](const std::string& program) {
            return workspace.isInstalled(program);
        });
    if (command)
        workspace.launch(*command);
}

} // namespace driftdeck
