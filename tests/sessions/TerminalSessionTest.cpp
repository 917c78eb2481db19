/*
 * Exercises a terminal session on the fake world. It covers how a harness becomes a shell launch,
 * how the view is wired and styled, and how view callbacks (titles, exits, bells, output) turn
 * into state published on a later main loop turn. The fixture pins SHELL to /bin/bash so that
 * launches are predictable; a test stacks a second ShellVariable to override it. The fake records
 * views in creation order, so view(i) belongs to the i-th session made in a test.
 */
#include "sessions/TerminalSession.h"

#include "common/Subscription.h"
#include "fakes/FakeSessions.h"
#include "sessions/TerminalTheme.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;

// Throws on an unknown id, so a mistyped id fails the test instead of quietly launching another
// harness.
const Harness& builtIn(const std::string& id) {
    for (const Harness& h : Harness::defaults())
        if (h.id == id)
            return h;
    throw std::logic_error("no harness " + id);
}

// Sets SHELL for one test and puts the old value back.
class ShellVariable {
public:
    // Remembers the current SHELL before changing it, so the destructor can restore it or unset it
    // again. A null value unsets SHELL for this object's lifetime.
    explicit ShellVariable(const char* value) {
        if (const char* old = std::getenv("SHELL"))
            old_ = old;
        value ? setenv("SHELL", value, 1) : unsetenv("SHELL");
    }
    ~ShellVariable() { old_ ? setenv("SHELL", old_->c_str(), 1) : unsetenv("SHELL"); }

private:
    std::optional<std::string> old_;
};

class TerminalSessionTest : public testing::Test {
protected:
    std::shared_ptr<TerminalSession> make(const std::string& harness = "shell",
                                          std::optional<std::string> directory = "/work/api") {
        return TerminalSession::make(builtIn(harness), std::move(directory), world.deps());
    }
    test::FakeTerminalView& view(std::size_t i = 0) { return *world.views.made.at(i); }

    test::SessionWorld world;
    // Built with every fixture, so each test starts with SHELL set to /bin/bash unless it
    // overrides it.
    ShellVariable shell{"/bin/bash"};
};

TEST_F(TerminalSessionTest, HarnessRunsThroughAnInteractiveLoginShellThatExecsIt) {
    auto session = make("codex");
    ASSERT_EQ(view().launches.size(), 1u);
    const TerminalLaunch& launch = view().launches[0];
    EXPECT_EQ(launch.executable, "/bin/bash");
    EXPECT_EQ(launch.argv0, "-bash");
    // The harness command runs via exec inside an interactive login shell, so the shell's startup
    // files apply before the command replaces the shell. The leading dash in argv0 is the
    // login-shell convention.
    EXPECT_THAT(launch.arguments, ElementsAre("-l", "-i", "-c", "exec codex"));
    EXPECT_THAT(launch.environment,
                ElementsAre("TERM=xterm-256color", "COLORTERM=truecolor", "HOME=/home/test",
                            "SHELL=/bin/bash", "COLORTERM=truecolor", "TERM_PROGRAM=Driftdeck"));
    EXPECT_EQ(launch.workingDirectory, "/work/api");
}

TEST_F(TerminalSessionTest, ShellHarnessGetsOnlyTheLoginFlags) {
    auto session = make("shell");
    // No -c and exec pair is added for the plain shell harness.
    EXPECT_THAT(view().launches.at(0).arguments, ElementsAre("-l", "-i"));
}

// The text after exec is handed over verbatim, so quoting, separators and variables are left for
// the shell to interpret, not split by the session.
TEST_F(TerminalSessionTest, CommandIsPassedExactlyAsStored) {
    Harness custom{"x", "Custom", "agent --flag 'two words' ; echo $HOME", "terminal", true, false};
    auto session = TerminalSession::make(custom, "/tmp", world.deps());
    EXPECT_EQ(view().launches.at(0).arguments.back(), "exec agent --flag 'two words' ; echo $HOME");
}

// With SHELL unset, the launch falls back to /bin/zsh, and the SHELL exported to the child matches
// that executable.
TEST_F(TerminalSessionTest, WithoutShellVariableZshIsUsed) {
    ShellVariable none{nullptr};
    auto session = make();
    EXPECT_EQ(view().launches.at(0).executable, "/bin/zsh");
    EXPECT_EQ(view().launches.at(0).argv0, "-zsh");
    EXPECT_THAT(view().launches.at(0).environment, testing::Contains("SHELL=/bin/zsh"));
}

// A missing folder resolves to the fake home directory, which the title then shows as a tilde.
TEST_F(TerminalSessionTest, WithoutFolderStartsInHomeAndIsTitledWithTilde) {
    auto session = make("shell", std::nullopt);
    EXPECT_EQ(session->directory, world.home.path().string());
    EXPECT_EQ(view().launches.at(0).workingDirectory, world.home.path().string());
    EXPECT_EQ(session->title.get(), "Shell \u00B7 ~");
}

// The delegate is set before any styling, and theme and font come before start, so the child's
// first output is already drawn with them. The view is created at 700 by 500.
TEST_F(TerminalSessionTest, CreationWiresTheViewThenAppliesThemeAndFontThenStarts) {
    auto session = make();
    EXPECT_THAT(view().calls, ElementsAre("delegate", "palette", "colors", "font", "start"));
    EXPECT_EQ(world.views.sizes.at(0), std::make_pair(700, 500));
    EXPECT_EQ(view().lockedDelegate(), session);
    EXPECT_FALSE(session->exitCode.get());
    EXPECT_FALSE(session->needsAttention.get());
    EXPECT_EQ(session->title.get(), "Shell \u00B7 api");
}

// The view keeps only a weak reference to its delegate, so dropping the last shared pointer
// destroys the session.
TEST_F(TerminalSessionTest, ViewHoldsTheSessionOnlyWeakly) {
    auto session = make();
    std::weak_ptr<TerminalSession> weak = session;
    session.reset();
    EXPECT_TRUE(weak.expired());
}

// A reported title applies only once the queue runs. An empty report falls back to the title
// computed at creation.
TEST_F(TerminalSessionTest, TitleChangesArriveOnTheMainLoopAndEmptyRestoresTheFirstTitle) {
    auto session = make();
    session->titleChanged("vim README.md");
    EXPECT_EQ(session->title.get(), "Shell \u00B7 api");
    world.queue.runPending();
    EXPECT_EQ(session->title.get(), "vim README.md");
    session->titleChanged("");
    world.queue.runPending();
    EXPECT_EQ(session->title.get(), "Shell \u00B7 api");
}

// Each report waits for the main loop. An exit with a status keeps it, an exit without one reads
// as 0, and a failed start reads as 127. Every case reports one exit with the session id to
// attention.
TEST_F(TerminalSessionTest, ExitStatusesAndTheAttentionReport) {
    struct Case {
        std::function<void(TerminalSession&)> report;
        std::int32_t expected;
    };
    for (const Case& c : {
             Case{[](TerminalSession& s) { s.childExited(3); }, 3},
             Case{[](TerminalSession& s) { s.childExited(std::nullopt); }, 0},
             Case{[](TerminalSession& s) { s.childFailedToStart(); }, 127},
         }) {
        // The attention fake is shared by every case, so its exits are cleared first.
        world.attention.exits.clear();
        auto session = make();
        c.report(*session);
        EXPECT_FALSE(session->exitCode.get()) << "changed before the main loop turned";
        world.queue.runPending();
        EXPECT_EQ(session->exitCode.get(), c.expected);
        EXPECT_THAT(world.attention.exits, ElementsAre(session->id));
    }
}

// The queued exit report holds the session alive until it runs, so attention still hears of the
// exit after the test drops its pointer.
TEST_F(TerminalSessionTest, PendingReportKeepsTheSessionAlive) {
    auto session = make();
    Uuid id = session->id;
    session->childExited(0);
    session.reset();
    world.queue.runPending();
    EXPECT_THAT(world.attention.exits, ElementsAre(id));
}

// start() clears the exit code at once, before any queue turn, and relaunches on the same view.
// That nullopt is the only value published.
TEST_F(TerminalSessionTest, RestartClearsExitCodeAtOnce) {
    auto session = make();
    session->childExited(1);
    world.queue.runPending();
    std::vector<std::optional<std::int32_t>> published;
    ScopedConnection connection(sigc::connection(session->exitCode.signalAssigned().connect(
        [&](const std::optional<std::int32_t>& v) { published.push_back(v); })));
    session->start();
    EXPECT_EQ(published, (std::vector<std::optional<std::int32_t>>{std::nullopt}));
    EXPECT_EQ(view().launches.size(), 2u);
}

// Bells are not merged: two rings give two attention reports after a single queue turn.
TEST_F(TerminalSessionTest, EveryBellReachesAttentionOnTheMainLoopWhileTheSessionLives) {
    auto session = make();
    view().ring();
    view().ring();
    EXPECT_TRUE(world.attention.bells.empty());
    world.queue.runPending();
    EXPECT_THAT(world.attention.bells, ElementsAre(session->id, session->id));

    view().ring();
    auto hook = view().bellHook; // the view may still ring while the session goes away
    session.reset();
    // Neither the ring queued just before the reset nor the one after it adds a report. Pending
    // bell work therefore holds the session only weakly, unlike the exit report.
    hook();
    world.queue.runPending();
    EXPECT_EQ(world.attention.bells.size(), 2u);
}

// The fake uptime clock starts at 1000 here. The last output is at 1005, so the session counts as
// quiet from 1013, 8 seconds later, and not yet at 1012.9.
TEST_F(TerminalSessionTest, OutputIsRecordedOnTheUptimeClock) {
    auto session = make();
    view().output(); // 1000
    world.clock.advance(5);
    view().output(); // 1005
    EXPECT_FALSE(session->activity->wentQuiet(1012.9));
    EXPECT_TRUE(session->activity->wentQuiet(1013));
}

// Background alpha follows the surface opacity unless reduce transparency is on, which forces it
// to 1. Default cells are translucent only when that alpha is below 1. Palette, foreground, cursor
// and selection come unchanged from the dark or light theme.
TEST_F(TerminalSessionTest, ThemeFollowsLookAndSurfaceOpacity) {
    struct Case {
        bool dark;
        bool reduceTransparency;
        double opacity;
        double alpha;
    };
    for (auto [dark, reduce, opacity, alpha] : {
             Case{true, false, 0.62, 0.62},
             Case{false, false, 0.62, 0.62},
             Case{true, true, 0.62, 1.0},
             Case{true, false, 1.0, 1.0},
         }) {
        world.appearance.dark = dark;
        world.appearance.reduceTransparency = reduce;
        auto values = world.preferences().values.get();
        values.surfaceOpacity = opacity;
        world.preferences().values = values;
        auto session = make();
        const TerminalTheme& theme = dark ? TerminalTheme::dark() : TerminalTheme::light();
        auto& v = *world.views.made.back();
        EXPECT_EQ(v.palette, theme.terminalColors());
        ASSERT_TRUE(v.colors);
        EXPECT_EQ(v.colors->background, theme.background.withAlpha(alpha));
        EXPECT_EQ(v.colors->translucentDefaultCells, alpha < 1.0);
        EXPECT_EQ(v.colors->foreground, theme.foreground);
        EXPECT_EQ(v.colors->cursor, theme.cursor);
        EXPECT_EQ(v.colors->selection, theme.selection);
    }
}

// A family the fake does not know gives no family name, so the view falls back to system monospace
// but still uses the stored size. Calling applyFont again re-reads the preferences.
TEST_F(TerminalSessionTest, MissingFontFamilyFallsBackToSystemMonospaceAtTheChosenSize) {
    auto values = world.preferences().values.get();
    values.fontName = "Menloo";
    values.fontSize = 15;
    world.preferences().values = values;
    auto session = make();
    EXPECT_EQ(view().font, (TerminalFont{std::nullopt, 15}));

    values.fontName = "DejaVu Sans Mono";
    world.preferences().values = values;
    session->applyFont();
    EXPECT_EQ(view().font, (TerminalFont{"DejaVu Sans Mono", 15}));
}

// Sizes are clamped to the range 9 through 28 points, and fractions inside the range are kept. For
// example, 8.9 and 0 become 9, and 29 becomes 28.
TEST_F(TerminalSessionTest, FontSizesOutsideTheSettingsRangeAreBroughtIntoIt) {
    const std::pair<double, double> cases[] = {
        {13, 13}, {9, 9}, {28, 28}, {13.5, 13.5}, {8.9, 9}, {0, 9}, {-3, 9}, {29, 28}, {1e9, 28},
    };
    auto session = make();
    for (auto [stored, applied] : cases) {
        auto values = world.preferences().values.get();
        values.fontSize = stored;
        world.preferences().values = values;
        session->applyFont();
        EXPECT_EQ(view().font->size, applied) << stored;
    }
}

// The shell counts as busy only with a pseudo-terminal and a running child. view(1) is the shell's
// view because the shell is made second. Once the exit code is set, no session is busy.
TEST_F(TerminalSessionTest, BusyRulesWithoutAPseudoTerminal) {
    auto harness = make("codex");
    EXPECT_TRUE(harness->isBusy()) << "a running harness is busy whatever is in front";

    auto shell = make("shell");
    view(1).fd = -1;
    EXPECT_FALSE(shell->isBusy()) << "no pseudo-terminal";
    view(1).running = false;
    EXPECT_FALSE(shell->isBusy()) << "no child";

    harness->childExited(0);
    world.queue.runPending();
    EXPECT_FALSE(harness->isBusy()) << "an ended session is never busy";
}

// terminate() checks the view's running flag first, so a call after the child has ended sends no
// request.
TEST_F(TerminalSessionTest, TerminateAsksOnlyARunningChild) {
    auto session = make();
    session->terminate();
    EXPECT_EQ(view().terminations, 1);
    view().running = false;
    session->terminate();
    EXPECT_EQ(view().terminations, 1);
}

} // namespace
} // namespace driftdeck
