// The desktop on X11: the application the window manager calls active (_NET_ACTIVE_WINDOW),
// asking it to activate one again, and whether one of our own windows has the focus.
#pragma once

#include "platform/Workspace.h"

namespace driftdeck {

class X11Workspace : public Workspace {
public:
    bool isApplicationActive() const override;
    // None without an EWMH window manager or while no window is active.
    std::optional<RunningApplication> frontmostApplication() const override;
    void activate(const RunningApplication& application) override;
    bool isInstalled(const std::string& program) const override;
    // Detached: GLib reaps the child through an intermediate process.
    bool launch(const std::vector<std::string>& argv) override;
    void reveal(const std::filesystem::path& file) override;
};

} // namespace driftdeck
