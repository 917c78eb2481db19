// Sessions on real VTE terminals running real shells: what the child receives, titles, bells,
// exit statuses, the busy test, and that closing sessions leaves no zombie and no descriptor.
#include "fakes/FakeSessions.h"
#include "gui/LoopDescriptors.h"
#include "gui/MainLoop.h"
#include "gui/RealShells.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/VteTerminalView.h"
#include "sessions/TerminalSession.h"

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vte/vte.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using test::runMainLoopUntil;
using testing::ElementsAreArray;

struct RealSessionWorld : test::PreferencesWorld {
    TerminalSession::Dependencies deps() {
        return {views, queue, clock, appearance, paths, attention};
    }
    GlibMainQueue queue;
    MonotonicClock clock;
    VteTerminalViewFactory views;
    test::RecordingAttention attention;
};

struct ScopedShell : test::ScopedVariable {
    explicit ScopedShell(const std::string& shell) : ScopedVariable("SHELL", shell) {}
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

Harness command(const std::string& cmd) {
    return {"test", "Test", cmd, "terminal", true, false};
}
Harness shell() {
    return {"shell", "Shell", "", "terminal", true, true};
}

VteTerminal* vteOf(TerminalSession& session) {
    return VTE_TERMINAL(dynamic_cast<VteTerminalView&>(session.terminal.view()).gobj());
}

// What the terminal shows, for failure messages.
std::string screenText(TerminalSession& session) {
    std::unique_ptr<char, decltype(&g_free)> text(
        vte_terminal_get_text(vteOf(session), nullptr, nullptr, nullptr), g_free);
    return text ? text.get() : "";
}

class TerminalSessionGuiTest : public testing::Test {
protected:
    std::shared_ptr<TerminalSession> open(const Harness& harness) {
        return TerminalSession::make(harness, world.home.path().string(), world.deps());
    }
    bool ended(const std::shared_ptr<TerminalSession>& session) {
        bool done = runMainLoopUntil([&] { return session->exitCode.get().has_value(); }, 20s);
        if (!done)
            ADD_FAILURE() << "the child did not end; the terminal shows:\n" << screenText(*session);
        return done;
    }

    RealSessionWorld world;
    ScopedShell bash{"/bin/bash"};
    // Login shells read the user's startup files from HOME; keep this machine's out.
    test::ScopedVariable home{"HOME", world.home.path().string()};
};

// The shell is a probe that records how it was started, then ends.
TEST_F(TerminalSessionGuiTest, ChildReceivesExactlyTheLaunch) {
    ScopedShell probe(PROBE_SHELL);
    auto folder = world.home / "api";
    std::filesystem::create_directory(folder);

    auto session = TerminalSession::make(command("codex --yolo"), folder.string(), world.deps());
    ASSERT_TRUE(ended(session));
    EXPECT_EQ(session->exitCode.get(), 0);

    std::vector<std::string> expected{
        "argv:-probe_shell",     "argv:-l", "argv:-i", "argv:-c", "argv:exec codex --yolo",
        "cwd:" + folder.string()};
    for (const std::string& entry : session->terminal->baseEnvironment("xterm-256color", true))
        expected.push_back(entry);
    expected.push_back(std::string("SHELL=") + PROBE_SHELL);
    expected.push_back("COLORTERM=truecolor");
    expected.push_back("TERM_PROGRAM=Driftdeck");
    EXPECT_THAT(lines(readFile(folder / "launch-report")), ElementsAreArray(expected));
}

// A folder removed before a restart must not keep the child from starting.
TEST_F(TerminalSessionGuiTest, VanishedFolderStartsInHome) {
    ScopedShell probe(PROBE_SHELL);
    auto folder = world.home / "gone";
    auto session = TerminalSession::make(shell(), folder.string(), world.deps());
    ASSERT_TRUE(ended(session));
    EXPECT_EQ(session->exitCode.get(), 0);
    EXPECT_THAT(lines(readFile(world.home / "launch-report")),
                testing::Contains("cwd:" + world.home.path().string()));
}

TEST_F(TerminalSessionGuiTest, TitleFromAnEscapeAndEmptyTitleFallsBack) {
    auto session = open(command("sh -c 'printf \"\\033]0;building\\007\"; sleep 0.3; "
                                "printf \"\\033]0;\\007\"; sleep 30'"));
    ASSERT_TRUE(runMainLoopUntil([&] { return session->title.get() == "building"; }, 20s));
    std::string initial = "Test \u00B7 ~";
    EXPECT_TRUE(runMainLoopUntil([&] { return session->title.get() == initial; }, 20s))
        << session->title.get();
}

TEST_F(TerminalSessionGuiTest, EachBellReachesAttentionOnce) {
    // The terminal rings at most once per chunk of output and once per 100 ms, so each bell
    // waits until the terminal has shown the one before, then a little longer. The title that
    // follows them comes the same way.
    auto seen = world.home / "seen";
    auto session =
        open(command("sh -c 'for i in 1 2 3; do printf \"bell$i\\a\"; until [ -e " + seen.string() +
                     "$i ]; do sleep 0.05; done; sleep 0.2; done; "
                     "printf \"\\033]0;rung\\007\"; sleep 30'"));
    for (int bell = 1; bell <= 3; ++bell) {
        std::string marker = "bell" + std::to_string(bell);
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return screenText(*session).find(marker) != std::string::npos; }, 20s))
            << screenText(*session);
        std::ofstream(seen.string() + std::to_string(bell)).put(0);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return session->title.get() == "rung"; }, 20s));
    EXPECT_EQ(world.attention.bells.size(), 3u);
}

TEST_F(TerminalSessionGuiTest, ExitStatuses) {
    struct Case {
        const char* shell;
        const char* command;
        std::int32_t expected;
    };
    for (auto [shellPath, cmd, expected] : {
             Case{"/bin/bash", "sh -c 'exit 3'", 3},
             Case{"/bin/bash", "sh -c 'kill -KILL $$'", 128 + 9},
             Case{"/bin/bash", "no-such-command-for-driftdeck", 127},
             Case{"/etc/passwd", "", 127},    // not executable
             Case{"/no/such/shell", "", 127}, // missing
         }) {
        ScopedShell s(shellPath);
        world.attention.exits.clear();
        auto session = open(*cmd ? command(cmd) : shell());
        ASSERT_TRUE(ended(session)) << cmd;
        EXPECT_EQ(session->exitCode.get(), expected) << shellPath << " " << cmd;
        EXPECT_EQ(world.attention.exits, std::vector<Uuid>{session->id});
    }
}

// Output more than the minimum burst apart, then silence: the tracker saw both chunks.
TEST_F(TerminalSessionGuiTest, OutputIsTracked) {
    auto session =
        open(command("sh -c 'printf a; sleep 4.3; printf \"b\\033]0;done\\007\"; sleep 30'"));
    ASSERT_TRUE(runMainLoopUntil([&] { return session->title.get() == "done"; }, 20s));
    test::drainMainLoop();
    EXPECT_TRUE(session->activity->wentQuiet(world.clock.uptime() + 8));
}

TEST_F(TerminalSessionGuiTest, BusyFollowsTheForegroundProgram) {
    auto session = open(shell());
    // At the prompt, the shell owns the terminal's foreground.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            int fd = session->terminal->ptyMasterFd();
            return fd >= 0 && tcgetpgrp(fd) == session->terminal->processId();
        },
        20s));
    EXPECT_FALSE(session->isBusy());

    vte_terminal_feed_child(vteOf(*session), "sleep 30\n", -1);
    EXPECT_TRUE(runMainLoopUntil([&] { return session->isBusy(); }, 20s));

    auto harness = open(command("sleep 30"));
    EXPECT_TRUE(harness->isBusy());

    session->terminate(); // an interactive shell ignores SIGTERM
    vte_terminal_feed_child(vteOf(*session), "\x03", -1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !session->isBusy(); }, 20s));
    vte_terminal_feed_child(vteOf(*session), "exit 0\n", -1);
    ASSERT_TRUE(ended(session));
    EXPECT_FALSE(session->isBusy());
}

TEST_F(TerminalSessionGuiTest, RestartClearsExitCodeBeforeTheNewChildSpeaks) {
    auto session = open(command("sh -c 'exit 5'"));
    ASSERT_TRUE(ended(session));
    EXPECT_EQ(session->exitCode.get(), 5);
    session->terminate();
    session->terminal->reset();
    session->start();
    EXPECT_FALSE(session->exitCode.get().has_value());
    ASSERT_TRUE(ended(session));
    EXPECT_EQ(session->exitCode.get(), 5);
}

TEST_F(TerminalSessionGuiTest, RestartingARunningShellIgnoresTheOldChildsEnd) {
    auto session = open(shell());
    ASSERT_TRUE(runMainLoopUntil([&] { return session->terminal->hasProcess(); }, 20s));
    pid_t first = session->terminal->processId();
    session->terminate();
    session->start();
    ASSERT_NE(session->terminal->processId(), first);
    // The first shell hangs up with its old terminal; its end must not mark the new one.
    ASSERT_TRUE(runMainLoopUntil([&] { return kill(first, 0) != 0; }, 20s));
    EXPECT_FALSE(session->exitCode.get().has_value());
    // Ends are reported in the order the children ended: the new shell's end comes after
    // anything the first one's could have done.
    vte_terminal_feed_child(vteOf(*session), "exit 7\n", -1);
    ASSERT_TRUE(ended(session));
    EXPECT_EQ(session->exitCode.get(), 7);
    EXPECT_EQ(world.attention.exits, std::vector<Uuid>{session->id});
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        n += entry.path().filename() != "." ? 1 : 0;
    return n;
}

// Our children, alive or zombie, from /proc.
std::size_t childrenOf(pid_t parent) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = readFile(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid;
        if (rest >> state >> ppid && ppid == parent)
            ++n;
    }
    return n;
}

TEST_F(TerminalSessionGuiTest, ClosingFiftySessionsLeavesNoZombieAndNoDescriptor) {
    // GTK, fontconfig and VTE open their long-lived files on first use; not ours to count.
    {
        auto warmUp = open(shell());
        ASSERT_TRUE(runMainLoopUntil([&] { return warmUp->terminal->hasProcess(); }, 20s));
    }
    ASSERT_TRUE(runMainLoopUntil([] { return childrenOf(getpid()) == 0; }, 20s));
    test::drainMainLoop();
    std::size_t descriptors = openDescriptors();

    std::vector<std::shared_ptr<TerminalSession>> sessions;
    for (int i = 0; i < 50; ++i)
        sessions.push_back(open(i % 2 ? shell() : command("sleep 600")));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return std::all_of(sessions.begin(), sessions.end(),
                               [](auto& s) { return s->terminal->hasProcess(); });
        },
        20s));
    EXPECT_EQ(childrenOf(getpid()), 50u);

    for (auto& session : sessions)
        session->terminate();
    sessions.clear();
    EXPECT_TRUE(runMainLoopUntil([] { return childrenOf(getpid()) == 0; }, 30s))
        << childrenOf(getpid()) << " children left";
    test::drainMainLoop();
    EXPECT_EQ(openDescriptors(), descriptors);
}

// Every turn of the main loop polls what its sources watch: a running terminal adds VTE's own
// reader and nothing more (its output and its child's end are watched through one descriptor
// shared by all), so a turn, and each open with it, does not slow down as sessions grow.
TEST_F(TerminalSessionGuiTest, EachRunningTerminalAddsOneDescriptorToEveryTurnOfTheLoop) {
    std::vector<std::shared_ptr<TerminalSession>> sessions{open(command("sleep 600"))};
    auto running = [&] {
        return runMainLoopUntil(
            [&] {
                return std::all_of(sessions.begin(), sessions.end(),
                                   [](auto& s) { return s->terminal->hasProcess(); });
            },
            20s);
    };
    ASSERT_TRUE(running());
    test::drainMainLoop();
    std::size_t withOne = test::polledDescriptors();

    for (int i = 0; i < 20; ++i)
        sessions.push_back(open(command("sleep 600")));
    ASSERT_TRUE(running());
    test::drainMainLoop();
    EXPECT_LE(test::polledDescriptors(), withOne + 20);

    for (auto& session : sessions)
        session->terminate();
    EXPECT_TRUE(runMainLoopUntil([] { return childrenOf(getpid()) == 0; }, 30s));
}

// A terminal realized with the default font keeps that font cached after the session's own
// replaces it, and VTE wakes the idle process 30 s later to free it: the view is realized
// only once its font is set, or when its widget or its child is needed first.
TEST(VteTerminalViewGuiTest, RealizedOnlyWithItsOwnFont) {
    VteTerminalView view(700, 500);
    EXPECT_FALSE(gtk_widget_get_realized(view.gobj()));
    view.setFont({std::nullopt, 15});
    ASSERT_TRUE(gtk_widget_get_realized(view.gobj()));
    const PangoFontDescription* font = vte_terminal_get_font(VTE_TERMINAL(view.gobj()));
    EXPECT_EQ(pango_font_description_get_size(font), 15 * PANGO_SCALE);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));

    VteTerminalView taken(700, 500);
    taken.widget();
    EXPECT_TRUE(gtk_widget_get_realized(taken.gobj()));
}

} // namespace
} // namespace driftdeck
