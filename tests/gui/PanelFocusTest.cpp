// Where the keyboard goes around the panel: under real window managers Driftdeck's dialogs
// open above the panel and, however they are answered, hand the keyboard back to the panel's
// selected terminal, and a click into the panel gives it the keyboard, while another
// application, active before, receives none of the keys; the commands' shortcuts are the keys
// pressed and leave every other Ctrl combination to the terminal; the pane that takes the
// keyboard is the selected one.
#include "gui/PanelOnX.h"
#include "platform/linux/AyatanaStatusItem.h"
#include "sessions/Confirmations.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "shell/views/PanelRootView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace driftdeck {
namespace {

using namespace test;

// The active toplevel of ours that is not the panel, if any.
GtkWindow* activeDialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_window_is_active(GTK_WINDOW(item->data)))
            found = GTK_WINDOW(item->data);
    g_list_free(toplevels);
    return found;
}

// Ends whatever dialog is up, so that a failing test does not hang in its modal loop.
void cancelEveryDialog() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_DIALOG(item->data))
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    g_list_free(toplevels);
}

Window xidOf(GtkWindow* window) {
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
}

// Clicks the centre of a widget with the real pointer.
bool click(GtkWidget* widget) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    if (!gtk_widget_get_has_window(widget)) {
        x += allocation.x;
        y += allocation.y;
    }
    return runProgram({"xdotool", "mousemove", std::to_string(x + allocation.width / 2),
                       std::to_string(y + allocation.height / 2), "click", "1"});
}

GtkWidget* buttonLabelled(GtkWindow* dialog, const char* label) {
    GtkWidget* found = nullptr;
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
        if (GTK_IS_BUTTON(widget) &&
            g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
            found = widget;
        if (GTK_IS_CONTAINER(widget))
            gtk_container_forall(
                GTK_CONTAINER(widget),
                [](GtkWidget* child, gpointer data) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(data))(child);
                },
                &visit);
    };
    visit(GTK_WIDGET(dialog));
    return found;
}

// How a dialog is answered.
enum class Answer { returnKey, escapeKey, confirmButton, closeButton };

class DialogsOverPanel : public PanelUnderWindowManager {
protected:
    DialogsOverPanel() : PanelUnderWindowManager({}, DialogKind::real) {}

    // The other application is active, then the panel is shown over it with two shells, the
    // second selected and holding the keyboard.
    void showOverOther() {
        ASSERT_TRUE(activate(other));
        controller->show();
        ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
        store->open(Harness::defaults().back(), world.home.path().string());
        // As an interactive open does: once the store has handled the change.
        queue.async([&] { controller->focusSelectedTerminal(); });
        ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    }

    // While the dialog is the active window: where it is against the panel.
    void expectAbovePanelOnScreen(GtkWindow* dialog) {
        Window xid = xidOf(dialog);
        auto stacking = windowList(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST_STACKING");
        auto position = [&](Window w) {
            return std::find(stacking.begin(), stacking.end(), w) - stacking.begin();
        };
        auto count = static_cast<long>(stacking.size());
        ASSERT_LT(position(xid), count) << "managed";
        ASSERT_LT(position(panelXid()), count);
        EXPECT_GT(position(xid), position(panelXid())) << "stacked above the panel";
        EXPECT_EQ(position(xid), count - 1) << "nothing covers it";
        Placement p = placementOf(xid);
        EXPECT_TRUE(p.mapped);
        EXPECT_GE(p.rect.x, 0);
        EXPECT_GE(p.rect.y, 0);
        EXPECT_LE(p.rect.x + p.rect.width, 1920);
        EXPECT_LE(p.rect.y + p.rect.height, 1080);
    }

    // Runs the modal alert `ask`; once the alert is the active window it is checked and
    // answered. Answers what `ask` returned.
    bool answerAlert(const std::function<bool()>& ask, Answer answer) {
        struct Poll {
            DialogsOverPanel* test;
            Answer answer;
            int turns = 0;
        } poll{this, answer};
        g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* poll = static_cast<Poll*>(data);
                GtkWindow* dialog = activeDialog();
                if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog))) {
                    if (++poll->turns < 500)
                        return G_SOURCE_CONTINUE;
                    ADD_FAILURE() << "the alert never became the active window";
                    cancelEveryDialog();
                    return G_SOURCE_REMOVE;
                }
                poll->test->expectAbovePanelOnScreen(dialog);
                poll->test->answerDialog(dialog, poll->answer, "Close Session");
                return G_SOURCE_REMOVE;
            },
            &poll);
        return ask();
    }

    void answerDialog(GtkWindow* dialog, Answer answer, const char* confirm) {
        switch (answer) {
        case Answer::returnKey:
            EXPECT_TRUE(runProgram({"xdotool", "key", "Return"}));
            break;
        case Answer::escapeKey:
            EXPECT_TRUE(runProgram({"xdotool", "key", "Escape"}));
            break;
        case Answer::confirmButton:
            EXPECT_TRUE(click(buttonLabelled(dialog, confirm)));
            break;
        case Answer::closeButton:
            closeThroughWindowManager(xidOf(dialog));
            break;
        }
    }

    // The panel is the active window again with the selected shell's terminal focused, and
    // typing runs a command there; the other application received no key.
    void expectKeyboardBackInPanel(const std::string& word) {
        EXPECT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 10s))
            << "the panel's selected terminal has the keyboard";
        EXPECT_TRUE(typeCommandAndSeeItRun(word));
        EXPECT_EQ(other.keyPresses(), 0);
    }

    OtherApplication other;
};

TEST_P(DialogsOverPanel, CloseConfirmationHandsTheKeyboardBackHoweverItIsAnswered) {
    showOverOther();
    const std::pair<Answer, const char*> answers[] = {
        {Answer::returnKey, "after-return"},
        {Answer::escapeKey, "after-escape"},
        {Answer::closeButton, "after-close-button"},
        {Answer::confirmButton, "after-confirm"},
    };
    for (auto [answer, word] : answers) {
        SCOPED_TRACE(word);
        auto selected = store->selected();
        bool closing = answerAlert(
            [&] {
                bool confirmed = Confirm::closing(gtkDialogs, selected);
                if (confirmed)
                    store->close(selected);
                return confirmed;
            },
            answer);
        EXPECT_EQ(closing, answer == Answer::confirmButton);
        expectKeyboardBackInPanel(word);
    }
    EXPECT_EQ(store->sessions->size(), 1u) << "only the confirmed close closed a session";
}

TEST_P(DialogsOverPanel, QuitConfirmationHandsTheKeyboardBack) {
    showOverOther();
    EXPECT_FALSE(answerAlert([&] { return Confirm::quitting(gtkDialogs, store->sessions.get()); },
                             Answer::escapeKey));
    expectKeyboardBackInPanel("after-quit-question");
}

TEST_P(DialogsOverPanel, FolderChooserOpensAboveAndTheNewSessionTakesTheKeyboard) {
    showOverOther();
    auto values = world.preferences().values.get();
    values.askFolderForNewSession = true;
    world.preferences().values = values;

    for (Answer answer : {Answer::escapeKey, Answer::returnKey}) {
        SCOPED_TRACE(answer == Answer::escapeKey ? "cancelled" : "confirmed");
        auto before = store->sessions->size();
        store->openInteractively(Harness::defaults().back());
        GtkWindow* chooser = nullptr;
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                chooser = activeDialog();
                return chooser && gtk_widget_get_mapped(GTK_WIDGET(chooser));
            },
            10s));
        expectAbovePanelOnScreen(chooser);
        answerDialog(chooser, answer, "Start Here");
        auto expected = before + (answer == Answer::returnKey ? 1 : 0);
        ASSERT_TRUE(runMainLoopUntil([&] { return store->sessions->size() == expected; }, 10s));
        if (answer == Answer::returnKey) {
            EXPECT_EQ(store->selected(), store->sessions->back()) << "the new session";
            ASSERT_TRUE(runMainLoopUntil([&] { return promptShown(); }, 20s));
        }
        expectKeyboardBackInPanel(answer == Answer::returnKey ? "in-new-session"
                                                              : "after-cancelled-chooser");
    }
}

// Typed the way the chooser's location field is used: Ctrl+L, a path, Return, and at once the
// first command for the new session, every key 20 ms after the one before.
TEST_P(DialogsOverPanel, KeysTypedRightAfterTheChoosersAnswerGoToTheNewSession) {
    showOverOther();
    auto values = world.preferences().values.get();
    values.askFolderForNewSession = true;
    world.preferences().values = values;
    auto project = world.home / "project";
    std::filesystem::create_directory(project);

    auto before = store->sessions->size();
    store->openInteractively(Harness::defaults().back());
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            GtkWindow* chooser = activeDialog();
            return chooser && gtk_widget_get_mapped(GTK_WIDGET(chooser));
        },
        10s));
    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+l"}));
    ASSERT_TRUE(runProgram({"xdotool", "type", "--delay", "20", project.string()}));
    ASSERT_TRUE(runProgram({"xdotool", "key", "Return"}));
    ASSERT_TRUE(runProgram({"xdotool", "type", "--delay", "20", "pwd > typed-after.txt"}));
    ASSERT_TRUE(runProgram({"xdotool", "key", "Return"}));

    auto typedAfter = project / "typed-after.txt";
    EXPECT_TRUE(
        runMainLoopUntil([&] { return readFile(typedAfter) == project.string() + "\n"; }, 20s))
        << "the command ran in the new session, in the chosen folder";
    ASSERT_EQ(store->sessions->size(), before + 1);
    auto session = store->sessions->back();
    EXPECT_EQ(store->selected(), session);
    EXPECT_EQ(session->directory, project.string());
    EXPECT_EQ(session->title.get(), "Shell \u00B7 project");
    EXPECT_EQ(world.preferences().values->lastSessionFolder, project.string());
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(project))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    EXPECT_THAT(folders, testing::IsEmpty()) << "no folder was made of the typed command";
    EXPECT_EQ(activeDialog(), nullptr);
    EXPECT_EQ(other.keyPresses(), 0);
}

// The panel's own views around the terminals, under each window manager.
class RestartInPanel : public PanelUnderWindowManager {
protected:
    RestartInPanel()
        : PanelUnderWindowManager([this] {
              return std::make_unique<PanelRootView>(PanelRootView::Dependencies{
                  *store, world.preferences(), *controller, world.appearance, dialogs, queue});
          }) {}
    OtherApplication other;
};

TEST_P(RestartInPanel, TheRestartedSessionsTerminalTakesTheKeyboard) {
    ASSERT_TRUE(activate(other));
    controller->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    auto session = store->selected();
    ASSERT_TRUE(runProgram({"xdotool", "type", "--delay", "15", "exit 3"}));
    ASSERT_TRUE(runProgram({"xdotool", "key", "Return"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return session->exitCode.get() == 3; }, 20s));
    GtkWidget* restart = nullptr;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            restart = buttonLabelled(panelWindow(), "Restart");
            return restart && gtk_widget_is_drawable(restart) &&
                   gtk_widget_get_allocated_width(restart) > 1;
        },
        10s));

    ASSERT_TRUE(click(restart));
    ASSERT_TRUE(runMainLoopUntil([&] { return !session->exitCode.get() && promptShown(); }, 20s));
    EXPECT_EQ(store->selected(), session);
    EXPECT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 10s))
        << "the restarted session's terminal has the keyboard";
    EXPECT_TRUE(typeCommandAndSeeItRun("after-restart"));
    EXPECT_EQ(other.keyPresses(), 0);
}

// A desktop panel of another client along the top of the screen, reserving a strip of it.
class StrutDock : public ClientWindow {
public:
    explicit StrutDock(int height)
        : ClientWindow(0, 0, 1920, static_cast<unsigned>(height), 0x303030) {
        Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
        long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut),
                        12);
        mapNow();
    }

    // Raises one of our windows the way a pager or the window manager's own binding would.
    void raise(Window window) {
        XRaiseWindow(display_, window);
        XSync(display_, False);
    }
};

// The panel on the right, 1000 wide, beside a desktop panel that reserves a strip: the quit
// question asked as soon as the panel has been shown, and the panel raised again while it is
// up. The question ends above the panel every time.
TEST_P(DialogsOverPanel, QuitQuestionComesAndStaysAboveThePanel) {
    auto values = world.preferences().values.get();
    values.edge = PanelEdge::right;
    values.panelWidth = 1000;
    world.preferences().values = values;
    StrutDock strip(28);
    ASSERT_TRUE(runMainLoopUntil([&] {
        Screen main = *screens.mainScreen();
        return main.visibleFrame.height == 1080 - 28;
    }));
    auto above = [&](GtkWindow* dialog) {
        auto stacking = windowList(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST_STACKING");
        auto dialogAt = std::find(stacking.begin(), stacking.end(), xidOf(dialog));
        auto panelAt = std::find(stacking.begin(), stacking.end(), panelXid());
        return dialogAt != stacking.end() && panelAt != stacking.end() && dialogAt > panelAt &&
               dialogAt == stacking.end() - 1;
    };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        controller->invalidatePanel();
        controller->show();
        struct Poll {
            std::function<bool(GtkWindow*)> above;
            StrutDock& strip;
            Window panel;
            int step = 0;
            int turns = 0;
        } poll{above, strip, panelXid()};
        g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* poll = static_cast<Poll*>(data);
                GtkWindow* dialog = activeDialog();
                if (++poll->turns > 500) {
                    ADD_FAILURE() << "the question did not come above the panel (step "
                                  << poll->step << ")";
                    cancelEveryDialog();
                    return G_SOURCE_REMOVE;
                }
                if (!dialog || !gtk_widget_get_mapped(GTK_WIDGET(dialog)) || !poll->above(dialog))
                    return G_SOURCE_CONTINUE;
                if (poll->step++ == 0) {
                    poll->strip.raise(poll->panel);
                    return G_SOURCE_CONTINUE;
                }
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                return G_SOURCE_REMOVE;
            },
            &poll);
        EXPECT_FALSE(Confirm::quitting(gtkDialogs, store->sessions.get()));
        EXPECT_GE(poll.step, 2);
        controller->hide(false);
        ASSERT_TRUE(runMainLoopUntil([&] { return !placementOf(panelXid()).mapped; }, 10s));
    }
}

class ClicksIntoPanel : public PanelUnderWindowManager {
protected:
    OtherApplication other;
};

TEST_P(ClicksIntoPanel, AClickAnywhereInThePinnedPanelGivesItTheKeyboard) {
    controller->show();
    controller->isPinned = true;
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    // Into the terminal, then onto the panel's margin beside it.
    const std::pair<int, const char*> clicks[] = {{300, "after-terminal-click"},
                                                  {2, "after-margin-click"}};
    for (auto [x, word] : clicks) {
        SCOPED_TRACE(word);
        // The pinned panel stays while the other application is made active.
        ASSERT_TRUE(activate(other));
        ASSERT_TRUE(runProgram({"xdotool", "mousemove", std::to_string(x), "500", "click", "1"}));
        // The window manager names the active window a moment after it gives the focus.
        EXPECT_TRUE(runMainLoopUntil(
            [&] {
                return shownAndFocused() &&
                       workspace.frontmostApplication() == RunningApplication{panelXid()};
            },
            10s));
        EXPECT_EQ(workspace.frontmostApplication(), RunningApplication{panelXid()});
        EXPECT_TRUE(controller->isVisible());
        EXPECT_TRUE(typeCommandAndSeeItRun(word));
        EXPECT_EQ(other.keyPresses(), 0);
    }
}

// Two shells in two folders; the second is selected and has the keyboard.
class KeysInPanel : public PanelOnX {
protected:
    explicit KeysInPanel(SessionLayout layout = SessionLayout::tabs)
        : PanelOnX([this] {
              return std::make_unique<PanelRootView>(PanelRootView::Dependencies{
                  *store, world.preferences(), *controller, world.appearance, dialogs, queue});
          }) {
        auto values = world.preferences().values.get();
        values.layout = layout;
        world.preferences().values = values;
    }

    void showTwoShells() {
        controller->show();
        ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
        std::filesystem::create_directory(secondFolder);
        store->open(Harness::defaults().back(), secondFolder.string());
        controller->focusSelectedTerminal();
        ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    }

    std::filesystem::path secondFolder = world.home / "second";
};

TEST_F(KeysInPanel, ShortcutsAreTheKeysPressedAndOtherCtrlKeysReachTheTerminal) {
    int hides = 0;
    int settings = 0;
    GtkMainMenu menu;
    menu.install({
        {"Settings…", ",", [&] { ++settings; }},
        {"Hide Panel", "\\", [&] { ++hides; }},
        {"Session 1", "1", [&] { store->select(0); }},
        {"Session 2", "2", [&] { store->select(1); }},
    });
    showTwoShells();
    menu.watch(panelWindow());
    auto first = store->sessions.get()[0];
    auto second = store->sessions.get()[1];

    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+shift+1"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return store->selected() == first; }));
    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+shift+backslash"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return hides == 1; }));
    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+shift+comma"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return settings == 1; }));

    // Plain Ctrl combinations belong to the program: Ctrl+\ sends it SIGQUIT.
    controller->focusSelectedTerminal();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    auto quitFile = world.home / "quit.txt";
    ASSERT_TRUE(runProgram({"xdotool", "type", "--delay", "15",
                            "sh -c 'trap \"echo got-quit > " + quitFile.string() +
                                "; exit\" QUIT; while :; do sleep 0.1; done'"}));
    ASSERT_TRUE(runProgram({"xdotool", "key", "Return"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return first->isBusy(); }, 10s));
    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+2", "ctrl+comma", "ctrl+backslash"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return readFile(quitFile) == "got-quit\n"; }, 10s));
    EXPECT_EQ(store->selected(), first) << "Ctrl+2 is no shortcut";
    EXPECT_EQ(settings, 1) << "Ctrl+, is no shortcut";
    EXPECT_EQ(hides, 1) << "Ctrl+\\ is no shortcut";

    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+shift+2"}));
    EXPECT_TRUE(runMainLoopUntil([&] { return store->selected() == second; }));
}

// Closing an idle session asks nothing, so no dialog hands the keyboard back.
TEST_F(KeysInPanel, ClosingTheSelectedSessionLeavesTheKeyboardInTheNextOne) {
    showTwoShells();
    store->close(store->selected());
    auto first = store->sessions.get()[0];
    ASSERT_EQ(store->selected(), first);
    EXPECT_TRUE(runMainLoopUntil([&] { return shownAndFocused(); }, 10s));
    EXPECT_TRUE(typeCommandAndSeeItRun("after-closing"));
}

class PanesInPanel : public KeysInPanel {
protected:
    PanesInPanel() : KeysInPanel(SessionLayout::sideBySide) {}
};

TEST_F(PanesInPanel, ClickingAnotherPaneSelectsItSoPasteLandsThere) {
    showTwoShells();
    auto first = store->sessions.get()[0];
    ASSERT_NE(store->selected(), first);
    GtkWidget* firstTerminal = terminalOf(first);
    ASSERT_TRUE(click(firstTerminal));
    EXPECT_TRUE(runMainLoopUntil([&] {
        return store->selected() == first && gtk_widget_has_focus(firstTerminal);
    })) << "the clicked pane has the keyboard and is selected";

    // The Paste command acts on the selected session.
    auto out = world.home / "pasted.txt";
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                           ("pwd > " + out.string()).c_str(), -1);
    store->selected()->terminal.view().paste();
    ASSERT_TRUE(runProgram({"xdotool", "key", "Return"}));
    EXPECT_TRUE(
        runMainLoopUntil([&] { return readFile(out) == world.home.path().string() + "\n"; }, 10s))
        << "pasted into the first shell, which runs in the home folder";
}

INSTANTIATE_TEST_SUITE_P(Managers, DialogsOverPanel, windowManagers(), managerName);
INSTANTIATE_TEST_SUITE_P(Managers, ClicksIntoPanel, windowManagers(), managerName);
INSTANTIATE_TEST_SUITE_P(Managers, RestartInPanel, windowManagers(), managerName);

} // namespace
} // namespace driftdeck
