// One terminal in the panel: a terminal view running the user's login shell, or a harness's
// command through it, in a chosen folder. The session owns its view for life, (re)starts the
// child, publishes what the panel shows and passes bells and the child's end on.
#pragma once

#include "common/Published.h"
#include "common/Uuid.h"
#include "sessions/ActivityTracker.h"
#include "sessions/DriftTerminalView.h"
#include "sessions/Models.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

class Appearance;
class Clock;
class MainQueue;
class Paths;
class SessionAttention;

class TerminalSession : public TerminalViewDelegate,
                        public std::enable_shared_from_this<TerminalSession> {
public:
    // The terminal font sizes the settings offer.
    static constexpr double minimumFontSize = 9;
    static constexpr double maximumFontSize = 28;

    struct Dependencies {
        TerminalViewFactory& views;
        MainQueue& mainQueue;
        const Clock& clock;
        Appearance& appearance;
        const Paths& paths;
        SessionAttention& attention;
    };

    // Creates the session and starts its child at once. Without a folder the preferences'
    // working folder is used. A restore names the session itself, so that the arrangement it
    // rebuilds can refer to sessions not started yet.
    static std::shared_ptr<TerminalSession> make(Harness harness,
                                                 std::optional<std::string> directory,
                                                 Dependencies dependencies,
                                                 Uuid id = Uuid::random());
    ~TerminalSession() override;

    // (Re)starts the child in the same view; clears exitCode at once.
    void start();
    // Whether closing would end a program that is still running.
    bool isBusy() const;
    void applyTheme();
    void applyFont();
    // Asks the child to end; nothing is awaited.
    void terminate();

    // The view's reports; each hops to the main loop and keeps the session alive until then.
    void titleChanged(const std::string& title) override;
    void childExited(std::optional<std::int32_t> status) override;
    void childFailedToStart() override;

    // What starting the child passes to the view; start() uses it.
    TerminalLaunch launch() const;

    const Uuid id;
    const Harness harness;
    const std::string directory;
    DriftTerminalView terminal;
    const std::shared_ptr<ActivityTracker> activity;
    Published<std::string> title;
    Published<std::optional<std::int32_t>> exitCode;
    Published<bool> needsAttention{false};

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

private:
    struct Token {};

public:
    // Use make(); the token keeps construction there.
    TerminalSession(Token, Uuid id, Harness harness, std::optional<std::string> directory,
                    Dependencies dependencies);

private:
    Dependencies deps_;
    std::string initialTitle_;
};

} // namespace driftdeck
