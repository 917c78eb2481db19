// What the attention centre makes of real sessions in the real panel: switching tabs between
// idle programs that redraw whenever their terminal is resized leaves them unmarked, and a
// program that ends as the panel comes in is seen there, while one that ends behind the
// hidden panel is notified.
#include "gui/PanelOnX.h"
#include "sessions/SessionStore.h"
#include "shell/views/PanelRootView.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driftdeck {
namespace {

using namespace test;

// A program at rest that redraws its screen on every SIGWINCH, as bash, zsh and full-screen
// agents do; run by bash, whose read goes on after a trap (dash's ends). Each line it reads
// (without echo, so reading writes nothing to the terminal) is answered in the file "report" of its
// folder with the line and the number of redraws.
constexpr const char* redrawingProgram = R"(stty -echo
n=0
trap 'n=$((n+1)); printf "\033[H\033[2Jredrawn %d times" "$n"' WINCH
while :; do
  read -r line
  status=$?
  [ "$status" -gt 128 ] && continue
  [ "$status" -ne 0 ] && exit
  printf '%s %d\n' "$line" "$n" >report
done
)";

class AttentionInPanel : public PanelUnderWindowManager {
protected:
    AttentionInPanel()
        : PanelUnderWindowManager([this] {
              return std::make_unique<PanelRootView>(PanelRootView::Dependencies{
                  *store, world.preferences(), *controller, world.appearance, dialogs, queue});
          }) {}

    // The first showing starts this harness.
    void startWith(const Harness& harness) {
        auto values = world.preferences().values.get();
        values.harnesses.push_back(harness);
        values.startupHarnessIDs = {harness.id};
        world.preferences().values = values;
    }

    std::string screenText(const std::shared_ptr<TerminalSession>& session) {
        std::unique_ptr<char, decltype(&g_free)> text(
            vte_terminal_get_text(VTE_TERMINAL(terminalOf(session)), nullptr, nullptr, nullptr),
            g_free);
        return text ? text.get() : "";
    }

    // Asks every session's program how often it has redrawn. Once all have answered and each
    // terminal shows its latest redraw, every resize made before the question has reached the
    // program and its redraw has been counted as output.
    std::vector<int> redraws(const std::vector<std::filesystem::path>& folders) {
        std::string question = std::to_string(++questions_);
        const auto& sessions = store->sessions.get();
        for (const auto& session : sessions) {
            std::string line = question + "\n";
            vte_terminal_feed_child(VTE_TERMINAL(terminalOf(session)), line.c_str(), -1);
        }
        std::vector<int> counts(folders.size(), -1);
        bool answered = runMainLoopUntil(
            [&] {
                for (std::size_t i = 0; i < folders.size(); ++i) {
                    std::istringstream report(readFile(folders[i] / "report"));
                    std::string answer;
                    if (!(report >> answer >> counts[i]) || answer != question)
                        return false;
                    if (counts[i] > 0 && screenText(sessions[i])
                                                 .find("redrawn " + std::to_string(counts[i]) +
                                                       " times") == std::string::npos)
                        return false;
                }
                return true;
            },
            20s);
        if (!answered)
            for (const auto& session : sessions)
                ADD_FAILURE() << "no answer to question " << question << "; the terminal shows:\n"
                              << screenText(session);
        return counts;
    }

    // The selected session's terminal is laid out in the panel, every other one in its
    // parking window.
    bool placed() {
        auto selected = store->selected();
        for (const auto& session : store->sessions.get()) {
            GtkWidget* terminal = terminalOf(session);
            GtkWidget* top = gtk_widget_get_toplevel(terminal);
            bool inPanel = top == GTK_WIDGET(panelWindow());
            if (inPanel != (session == selected) || gtk_widget_get_allocated_width(terminal) <= 1)
                return false;
        }
        return true;
    }

    int questions_ = 0;
};

// Every switch used to resize both terminals (the one leaving to its off-screen window's size,
// the one arriving to the pane's): each redraw was output, so both idle sessions seemed to work
// for as long as the user switched, then to go quiet.
TEST_P(AttentionInPanel, SwitchingTabsBetweenIdleProgramsThatRedrawOnResizeMarksNeither) {
    auto script = world.home / "redraws.sh";
    std::ofstream(script) << redrawingProgram;
    Harness redrawing{"redraws", "Redraws", "bash " + script.string(), "terminal", true, false};
    startWith(redrawing);
    auto second = world.home / "second";
    std::filesystem::create_directory(second);
    const std::vector<std::filesystem::path> folders{world.home.path(), second};

    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 20s));
    drainMainLoop(); // the focus selects its session on a later turn
    auto opened = store->open(redrawing, second.string());
    controller->focusSelectedTerminal();
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return store->selected() == opened && shownAndFocused() && placed(); }, 20s));
    // Each was resized once, from the frame it was made with to the pane (a program still
    // starting may have missed it). From here on, both are idle.
    std::vector<int> settled = redraws(folders);

    // Twelve seconds of switching, one switch every 1.5 s.
    for (int i = 0; i < 8; ++i) {
        clock.advance(1.5);
        store->select(i % 2 == 0 ? 0 : 1);
        queue.async([&] { controller->focusSelectedTerminal(); });
        ASSERT_TRUE(runMainLoopUntil([&] { return placed(); }, 10s)) << "switch " << i;
        EXPECT_EQ(redraws(folders), settled) << "switch " << i;
    }

    controller->hide(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !placementOf(panelXid()).mapped; }, 10s));
    EXPECT_EQ(redraws(folders), settled);
    clock.advance(10);
    center->tick();
    for (const auto& session : store->sessions.get())
        EXPECT_FALSE(session->needsAttention.get()) << session->title.get();
    EXPECT_EQ(center->pending.get(), 0);
    for (const auto& posted : notifications.posted)
        ADD_FAILURE() << "notified: " << posted.title;
}

// A first launch whose automatic program is not installed: the panel shows it ended, so no
// notification says so; a program that ends behind the hidden panel is notified.
TEST_P(AttentionInPanel, AProgramEndingAsThePanelComesInIsSeenAndOneEndingBehindItIsNotified) {
    startWith(
        {"missing", "Missing Agent", "driftdeck-test-no-such-agent", "sparkles", true, false});
    controller->show();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto session = store->selected();
            return session && session->exitCode.get() == 127 && shownAndFocused();
        },
        20s));
    EXPECT_FALSE(store->selected()->needsAttention.get());
    for (const auto& posted : notifications.posted)
        ADD_FAILURE() << "notified: " << posted.title;

    auto behind =
        store->open({"ends", "Ends", "sh -c 'read line; exit 3'", "terminal", true, false},
                    world.home.path().string());
    controller->hide(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return !placementOf(panelXid()).mapped; }, 10s));
    vte_terminal_feed_child(VTE_TERMINAL(terminalOf(behind)), "\n", -1);
    ASSERT_TRUE(runMainLoopUntil([&] { return behind->exitCode.get() == 3; }, 20s));
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].title, "Ends · ~ ended");
    EXPECT_TRUE(behind->needsAttention.get());
}

INSTANTIATE_TEST_SUITE_P(Managers, AttentionInPanel, windowManagers(), managerName);

} // namespace
} // namespace driftdeck
