// The desktop around us: whether Driftdeck is the active application (one of its own
// windows has the input focus), which application is frontmost and bringing it back, and
// starting the desktop's own programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

// An application as the desktop knows it: on X11, its active window.
struct RunningApplication {
    std::uint64_t window = 0;
    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool isApplicationActive() const = 0;
    // None where the desktop does not say which application is frontmost.
    virtual std::optional<RunningApplication> frontmostApplication() const { return {}; }
    // Brings the application to the front with the keyboard focus; one that has quit is
    // ignored.
    virtual void activate(const RunningApplication& /*application*/) {}
    // Whether a program of that name is installed (on the search path).
    virtual bool isInstalled(const std::string& /*program*/) const { return false; }
    // Starts a program with its arguments, detached; false when it could not be started.
    virtual bool launch(const std::vector<std::string>& /*argv*/) { return false; }
    // Shows the file selected in the desktop's file manager, or at least opens its folder;
    // does not wait for either.
    virtual void reveal(const std::filesystem::path& /*file*/) {}
};

} // namespace driftdeck
