// A session's life: creation wires the view to the session, the tracker and the bell relay,
// then applies theme and font and starts the child. The view reports back through the
// delegate calls, which always hop to the main loop before touching published state.
#include "sessions/TerminalSession.h"

#include "common/PathText.h"
#include "platform/Appearance.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "sessions/Preferences.h"
#include "sessions/SessionAttention.h"
#include "sessions/SessionText.h"
#include "sessions/TerminalTheme.h"

#include <algorithm>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace driftdeck {

namespace {
constexpr double quietAfter = 8;
constexpr double minimumBurst = 4;
constexpr int initialWidth = 700;
constexpr int initialHeight = 500;
constexpr std::int32_t failedToStartStatus = 127;
} // namespace

TerminalSession::TerminalSession(Token, Uuid id, Harness harness,
                                 std::optional<std::string> directory, Dependencies dependencies)
    : id(id), harness(std::move(harness)),
      directory(directory ? std::move(*directory)
                          : Preferences::shared().resolvedWorkingDirectory()),
      terminal(dependencies.views.make(initialWidth, initialHeight)),
      activity(std::make_shared<ActivityTracker>(quietAfter, minimumBurst)), deps_(dependencies),
      initialTitle_(
          SessionText::title(this->harness.name, this->directory, deps_.paths.home().string())) {
    title = initialTitle_;
}

TerminalSession::~TerminalSession() = default;

std::shared_ptr<TerminalSession> TerminalSession::make(Harness harness,
                                                       std::optional<std::string> directory,
                                                       Dependencies dependencies, Uuid id) {
    auto session = std::make_shared<TerminalSession>(Token{}, id, std::move(harness),
                                                     std::move(directory), dependencies);
    TerminalView& view = session->terminal.view();
    view.setDelegate(session);

    // The output path keeps the tracker alive, never the session. Only the first output of a
    // burst reaches the main loop: the attention centre sleeps while no burst is open.
    std::weak_ptr<TerminalSession> weak = session;
    view.setOutputActivity([tracker = session->activity, weak, &clock = dependencies.clock,
                            &queue = dependencies.mainQueue, &attention = dependencies.attention] {
        if (tracker->recordOutput(clock.uptime()))
            queue.async([weak, &attention] {
                if (auto session = weak.lock())
                    attention.outputBegan(session);
            });
    });

    session->terminal.bellRelay().install(
        [weak, &queue = dependencies.mainQueue, &attention = dependencies.attention] {
            queue.async([weak, &attention] {
                if (auto session = weak.lock())
                    attention.bell(session);
            });
        });

    session->applyTheme();
    session->applyFont();
    session->start();
    return session;
}

TerminalLaunch TerminalSession::launch() const {
    const char* shellVariable = std::getenv("SHELL");
    std::string shell = shellVariable ? shellVariable : "/bin/zsh";

    std::vector<std::string> arguments{"-l", "-i"};
    if (!harness.command.empty()) {
        // The shell replaces itself with the command, so the session ends with it.
        arguments.push_back("-c");
        arguments.push_back("exec " + harness.command);
    }

    std::vector<std::string> environment = terminal->baseEnvironment("xterm-256color", true);
    // The shell the session runs, as every terminal on Linux passes it: editors and agents
    // start their subshells with it, and fall back to /bin/sh without it.
    environment.push_back("SHELL=" + shell);
    environment.push_back("COLORTERM=truecolor");
    environment.push_back("TERM_PROGRAM=Driftdeck");

    return TerminalLaunch{shell, std::move(arguments), std::move(environment),
                          "-" + lastPathComponent(shell), directory};
}

void TerminalSession::start() {
    exitCode = std::nullopt;
    terminal->startProcess(launch());
}

bool TerminalSession::isBusy() const {
    if (exitCode.get())
        return false;
    if (!harness.command.empty())
        return true;
    if (!terminal->hasProcess())
        return false;
    pid_t pid = terminal->processId();
    int fd = terminal->ptyMasterFd();
    if (pid <= 0 || fd < 0)
        return false;
    pid_t foreground = tcgetpgrp(fd);
    if (foreground <= 0)
        return false;
    // The shell leads its own group; any other foreground group is a program it runs.
    return foreground != pid;
}

void TerminalSession::applyTheme() {
    const Preferences& preferences = Preferences::shared();
    const TerminalTheme& theme =
        preferences.isDark() ? TerminalTheme::dark() : TerminalTheme::light();
    terminal->setPalette(theme.terminalColors());

    double alpha =
        deps_.appearance.reducesTransparency() ? 1.0 : preferences.values->surfaceOpacity;
    terminal->setDefaultColors(TerminalDefaultColors{
        .background = theme.background.withAlpha(alpha),
        .translucentDefaultCells = alpha < 1.0,
        .foreground = theme.foreground,
        .cursor = theme.cursor,
        .selection = theme.selection,
    });
}

void TerminalSession::applyFont() {
    const auto& values = Preferences::shared().values.get();
    // The settings offer 9 to 28; a stored size outside that (1e9, -3) is brought back to it.
    TerminalFont font{.family = std::nullopt,
                      .size = std::clamp(values.fontSize, minimumFontSize, maximumFontSize)};
    if (terminal->hasFontFamily(values.fontName))
        font.family = values.fontName;
    terminal->setFont(font);
}

void TerminalSession::terminate() {
    if (terminal->hasProcess())
        terminal->terminateProcess();
}

void TerminalSession::titleChanged(const std::string& newTitle) {
    deps_.mainQueue.async([self = shared_from_this(), newTitle] {
        self->title = newTitle.empty() ? self->initialTitle_ : newTitle;
    });
}

void TerminalSession::childExited(std::optional<std::int32_t> status) {
    deps_.mainQueue.async([self = shared_from_this(), status] {
        self->exitCode = status.value_or(0);
        self->deps_.attention.exited(self);
    });
}

void TerminalSession::childFailedToStart() {
    deps_.mainQueue.async([self = shared_from_this()] {
        self->exitCode = failedToStartStatus;
        self->deps_.attention.exited(self);
    });
}

} // namespace driftdeck
