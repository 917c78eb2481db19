// The real panel on a real X server for tests, with what they look at (its window and
// placement, focus, the shell's prompt, a typed command running) and, for the behaviour window
// managers decide, the same under each real window manager.
#pragma once

#include "gui/MainLoop.h"
#include "gui/RealPanel.h"
#include "gui/RealShells.h"
#include "gui/XClients.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <vte/vte.h>

namespace driftdeck::test {

constexpr int panelWidth = RealPanel::panelWidth;

// Runs the main loop until `done`; answers the leftmost x at which the window was seen mapped
// meanwhile, or none when `done` never came.
inline std::optional<int> leftmostUntil(Window window, const std::function<bool()>& done,
                                        std::chrono::milliseconds deadline) {
    int leftmost = std::numeric_limits<int>::max();
    bool reached = runMainLoopUntil(
        [&] {
            if (Placement p = placementOf(window); p.mapped)
                leftmost = std::min(leftmost, p.rect.x);
            return done();
        },
        deadline);
    return reached ? std::optional<int>(leftmost) : std::nullopt;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PanelOnX : public testing::Test, protected RealPanel {
protected:
    explicit PanelOnX(GtkPanelWindow::ContentMaker content = {},
                      DialogKind dialogKind = DialogKind::standIn)
        : RealPanel(std::move(content), dialogKind) {}

    GtkWindow* panelWindow() const {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* item = toplevels; item; item = item->next)
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Driftdeck") == 0)
                found = GTK_WINDOW(item->data);
        g_list_free(toplevels);
        return found;
    }
    Window panelXid() const {
        GtkWindow* window = panelWindow();
        return window ? GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))) : None;
    }
    GtkWidget* terminalOf(const std::shared_ptr<TerminalSession>& session) const {
        return dynamic_cast<VteTerminalView&>(session->terminal.view()).gobj();
    }
    // The full height of the work area at the left edge, at the configured width.
    bool shownAtLeftEdge() const {
        DesktopRect area = GdkScreens::toDesktop(screens.mainScreen()->visibleFrame);
        Placement p = placementOf(panelXid());
        return p.mapped && p.rect.x == area.x && p.rect.y == area.y && p.rect.width == panelWidth &&
               p.rect.height == area.height;
    }
    bool shownAndFocused() {
        auto session = store->selected();
        return session && shownAtLeftEdge() && gtk_window_is_active(panelWindow()) &&
               gtk_widget_has_focus(terminalOf(session));
    }
    // The shell has drawn its prompt.
    bool promptShown() {
        auto session = store->selected();
        if (!session || !session->terminal->hasProcess())
            return false;
        glong column = 0;
        vte_terminal_get_cursor_position(VTE_TERMINAL(terminalOf(session)), &column, nullptr);
        return column > 0;
    }
    // Asks the window manager to activate the other application until it is the active one;
    // answers whether it became so.
    bool activate(const OtherApplication& other) {
        return runMainLoopUntil(
            [&] {
                auto frontmost = workspace.frontmostApplication();
                if (!frontmost || frontmost->window != other.window())
                    workspace.activate(RunningApplication{other.window()});
                return frontmost && frontmost->window == other.window() &&
                       !(panelWindow() && gtk_window_is_active(panelWindow()));
            },
            10s);
    }
    // Types a command that writes `word` into a file of that name, and waits for the file.
    bool typeCommandAndSeeItRun(const std::string& word = "typed-in-panel") {
        auto out = world.home / (word + ".txt");
        if (!runProgram(
                {"xdotool", "type", "--delay", "15", "echo " + word + " > " + out.string()}) ||
            !runProgram({"xdotool", "key", "Return"}))
            return false;
        return runMainLoopUntil([&] { return readFile(out) == word + "\n"; }, 20s);
    }
};

// The window managers whose handling of docks we rely on; one that is not installed is
// skipped.
class PanelUnderWindowManager : public PanelOnX,
                                public testing::WithParamInterface<std::vector<std::string>> {
protected:
    using PanelOnX::PanelOnX;

    void SetUp() override {
        CharPtr path(g_find_program_in_path(GetParam().front().c_str()));
        if (!path)
            GTEST_SKIP() << GetParam().front() << " is not installed";
        manager.emplace(GetParam());
        ASSERT_TRUE(manager->ready());
    }
    void TearDown() override {
        controller->hide(false);
        manager.reset();
    }
    std::optional<WindowManager> manager;
};

// The window managers the tests run under, by name.
inline auto windowManagers() {
    return testing::Values(
        std::vector<std::string>{"openbox", "--sm-disable"},
        std::vector<std::string>{"xfwm4", "--compositor=off", "--sm-client-disable"});
}

inline std::string managerName(const testing::TestParamInfo<std::vector<std::string>>& info) {
    return info.param.front();
}

} // namespace driftdeck::test
