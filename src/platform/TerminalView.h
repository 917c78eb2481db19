// A terminal emulator view that runs one child process on its own pseudo-terminal. The
// sessions drive it through this interface; the Linux implementation wraps one VteTerminal.
#pragma once

#include "platform/TerminalColor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace driftdeck {

// What the view reports about its child and its screen. The view holds its delegate weakly;
// calls may come from any thread.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;
    virtual void titleChanged(const std::string& title) = 0;
    // The child's exit status (128 + signal for a death by signal), none when unknown.
    virtual void childExited(std::optional<std::int32_t> status) = 0;
    virtual void childFailedToStart() = 0;
    virtual void gridSizeChanged(int /*columns*/, int /*rows*/) {}
    virtual void currentDirectoryChanged(const std::string& /*path*/) {}
};

struct TerminalFont {
    std::optional<std::string> family; // none: the system's monospaced font
    double size = 13;                  // points, which are logical pixels here
    bool operator==(const TerminalFont&) const = default;
};

struct TerminalDefaultColors {
    Color background; // with the surface's alpha
    bool translucentDefaultCells = false;
    Color foreground;
    Color cursor;
    Color selection;
    bool operator==(const TerminalDefaultColors&) const = default;
};

// What starting a child takes: the executable is run as given, without a PATH search.
struct TerminalLaunch {
    std::string executable;
    std::vector<std::string> arguments;   // after argv[0]
    std::vector<std::string> environment; // complete: nothing else is inherited
    std::string argv0;
    std::string workingDirectory;
    bool operator==(const TerminalLaunch&) const = default;
};

class TerminalView {
public:
    virtual ~TerminalView() = default;

    virtual void setDelegate(std::weak_ptr<TerminalViewDelegate> delegate) = 0;
    // Called after each chunk of child output, possibly off the main thread.
    virtual void setOutputActivity(std::function<void()> callback) = 0;
    // Called when the terminal rings, after the view's own bell, possibly off the main thread.
    virtual void setBellHook(std::function<void()> hook) = 0;

    // TERM, COLORTERM, LANG and the desktop session's variables taken from our environment,
    // each "NAME=value".
    virtual std::vector<std::string> baseEnvironment(std::string_view terminalName,
                                                     bool trueColor) const = 0;
    virtual void startProcess(const TerminalLaunch& launch) = 0;

    // The running child, if any.
    virtual bool hasProcess() const = 0;
    virtual pid_t processId() const = 0;
    virtual int ptyMasterFd() const = 0; // negative without a pseudo-terminal
    // SIGTERM to the child; nothing is awaited.
    virtual void terminateProcess() = 0;

    virtual void setPalette(const std::vector<TerminalColor>& palette) = 0;
    virtual void setDefaultColors(const TerminalDefaultColors& colors) = 0;
    virtual bool hasFontFamily(const std::string& family) const = 0;
    virtual void setFont(const TerminalFont& font) = 0;

    // Clears the screen, the scroll-back and the terminal's modes.
    virtual void reset() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void selectAll() = 0;
};

// Makes views; the sessions ask it for one each.
class TerminalViewFactory {
public:
    virtual ~TerminalViewFactory() = default;
    virtual std::unique_ptr<TerminalView> make(int width, int height) = 0;
};

} // namespace driftdeck
