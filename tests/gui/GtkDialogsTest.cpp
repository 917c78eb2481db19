// GtkDialogs on a real X server: the alert's look, and its answers driven by key presses and
// clicks from inside its modal loop; the folder panel's texts and its single answer on accept,
// cancel, close, Escape and outside destruction.
#include "platform/linux/GtkDialogs.h"

#include "fakes/TempDir.h"
#include "gui/MainLoop.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) break the test framework's headers.
#include <gdk/gdkx.h>

namespace driftdeck {
namespace {

using test::drainMainLoop;
using test::runMainLoopUntil;
using testing::ElementsAre;

// Bounds every wait on a window, so that a lost event fails the test instead of hanging it.
constexpr auto safetyDeadline = std::chrono::seconds(20);

// Runs a tool to completion; its standard output.
std::string run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // G_SPAWN_SEARCH_PATH finds the tool through PATH. Standard error is not captured, so it goes
    // to the test's own.
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, &error)) {
        // A tool that could not be started gives an empty text and a failure.
        ADD_FAILURE() << argv[0] << ": " << error->message;
        g_error_free(error);
        return {};
    }
    std::string text = out ? out : "";
    g_free(out);
    // A nonzero exit still returns the output, but the test is marked failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
    return text;
}

std::string xid(GtkWidget* window) {
    // The widget must already be realized, or there is no GdkWindow to take an XID from.
    return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
}

// Input goes through GDK's own event queue, where the X server's events arrive too: GTK's
// whole handling runs (focus, key bindings, the default button, the button's gesture), but
// no global pointer or keyboard focus is touched, so tests sharing one X server in parallel
// cannot take each other's clicks and keys.
void put(GdkEvent* event, GdkWindow* target, GdkDevice* device) {
    // The extra reference is needed because gdk_event_free releases event->any.window.
    // gdk_display_put_event queues a copy of the event, so this one is freed at once.
    event->any.window = GDK_WINDOW(g_object_ref(target));
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
    gdk_display_put_event(gdk_window_get_display(target), event);
    gdk_event_free(event);
}

GdkSeat* seat(GdkWindow* window) {
    return gdk_display_get_default_seat(gdk_window_get_display(window));
}

void pressKey(GtkWidget* window, guint keyval) {
    GdkWindow* target = gtk_widget_get_window(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The hardware keycode and group come from the keymap, so that GTK's bindings that match by
    // keycode react as they would to a real key.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)),
                                      keyval, &keys, &count);
    // When the keyval has no key, the assertion returns before any event is sent.
    ASSERT_GT(count, 0) << "no key for " << gdk_keyval_name(keyval);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keys[0].keycode;
        event->key.group = keys[0].group;
        put(event, target, gdk_seat_get_keyboard(seat(target)));
    }
    g_free(keys);
}

// A press and release of the first mouse button in the middle of a button.
void click(GtkWidget* button) {
    // Coordinates are relative to the button's own input window, so half its allocation is its
    // centre.
    GdkWindow* target = gtk_button_get_event_window(GTK_BUTTON(button));
    double x = gtk_widget_get_allocated_width(button) / 2.0;
    double y = gtk_widget_get_allocated_height(button) / 2.0;
    GdkDevice* pointer = gdk_seat_get_pointer(seat(target));
    // The enter event comes first because GtkButton only emits "clicked" on a release that happens
    // while the pointer is inside it.
    GdkEvent* enter = gdk_event_new(GDK_ENTER_NOTIFY);
    enter->crossing.x = x;
    enter->crossing.y = y;
    enter->crossing.mode = GDK_CROSSING_NORMAL;
    enter->crossing.detail = GDK_NOTIFY_ANCESTOR;
    put(enter, target, pointer);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = GDK_BUTTON_PRIMARY;
        // The release carries the button-1 mask because the button is held down while it is
        // released.
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        put(event, target, pointer);
    }
}

// The first mapped toplevel of a type.
GtkWidget* findWindow(GType type) {
    // The list owns no references, so only the list itself is freed.
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    // Unmapped toplevels, whether hidden or being destroyed, are skipped; the first match wins.
    for (GList* item = all; item && !found; item = item->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) &&
            gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(all);
    return found;
}

// Every visible widget of a type inside `root`, in tree order.
std::vector<GtkWidget*> descendants(GtkWidget* root, GType type) {
    // Invisible widgets are not recorded, but their children are still searched. The root itself
    // is included when it matches.
    struct Search {
        GType type;
        std::vector<GtkWidget*> found;
        static void visit(GtkWidget* widget, gpointer data) {
            auto* search = static_cast<Search*>(data);
            if (G_TYPE_CHECK_INSTANCE_TYPE(widget, search->type) && gtk_widget_is_visible(widget))
                search->found.push_back(widget);
            if (GTK_IS_CONTAINER(widget))
                gtk_container_forall(GTK_CONTAINER(widget), visit, data);
        }
    } search{type, {}};
    Search::visit(root, &search);
    return search.found;
}

// Returns "" when the property is unset. g_object_get returns a copy, which is freed here.
std::string stringProperty(gpointer object, const char* name) {
    gchar* value = nullptr;
    g_object_get(object, name, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// The time stamp the window manager compares when the window maps. GDK keeps it on a helper
// window named by _NET_WM_USER_TIME_WINDOW when the window manager supports that.
std::optional<unsigned long> userTime(GtkWidget* window) {
    auto read = [](const std::string& id) -> std::optional<unsigned long> {
        // A set property prints as "_NET_WM_USER_TIME = 12345", and stoul stops at the newline; a
        // missing one has no "= " and gives nullopt.
        std::string time = run({"xprop", "-id", id, "-notype", "_NET_WM_USER_TIME"});
        auto equals = time.find("= ");
        if (equals == std::string::npos)
            return std::nullopt;
        return std::stoul(time.substr(equals + 2));
    };
    if (auto time = read(xid(window)))
        return time;
    // The helper's id follows "# ", for example "… # 0x1c00005", and xprop -id accepts it in that
    // hex form.
    std::string helper = run({"xprop", "-id", xid(window), "-notype", "_NET_WM_USER_TIME_WINDOW"});
    auto hash = helper.find("# ");
    if (hash == std::string::npos)
        return std::nullopt;
    // When there is no space or newline after the id, find_first_of yields npos, the length
    // overflows, and substr clamps it to the end of the text.
    return read(helper.substr(hash + 2, helper.find_first_of(" \n", hash + 2) - hash - 2));
}

// gdk_x11_get_server_time needs a realized window, so a throwaway toplevel is realized, never
// shown, and then destroyed.
unsigned long serverTimeNow() {
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(probe);
    unsigned long now = gdk_x11_get_server_time(gtk_widget_get_window(probe));
    gtk_widget_destroy(probe);
    return now;
}

// What the alert showed when it came up.
struct AlertView {
    std::string message;
    std::string informative;
    // The defaults are the opposite of what the tests expect (markup on, not modal, type OTHER),
    // so an alert that was never recorded fails the checks.
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool markup = true;
    bool modal = false;
    std::vector<std::string> labels; // in tree order
    std::vector<int> lefts;          // each button's left edge in the dialog
    std::vector<bool> destructiveStyle;
    std::vector<bool> isDefault;
    std::vector<bool> hasFocus;
    std::optional<unsigned long> userTime;
};

// Runs inside runAlert's modal loop: waits for the alert to be on screen, records what it
// shows and which buttons get clicked, then acts. A lost event cannot hang the run: after the
// safety deadline the alert is ended with no button and `timedOut` is set.
class AlertDriver {
public:
    using Act = std::function<void(GtkWidget* dialog, const std::vector<GtkWidget*>& buttons)>;

    // A 20 ms timeout on the default context keeps firing inside runAlert's nested modal loop,
    // which dispatches that context.
    explicit AlertDriver(Act act)
        : act_(std::move(act)), giveUp_(std::chrono::steady_clock::now() + safetyDeadline),
          source_(g_timeout_add(20, tick, this)) {}
    ~AlertDriver() {
        // Removing the source means tick can never run against a destroyed driver.
        g_source_remove(source_);
        if (dialog_)
            g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
    }
    AlertDriver(const AlertDriver&) = delete;
    AlertDriver& operator=(const AlertDriver&) = delete;

    AlertView seen;
    std::vector<std::string> clicked;
    bool timedOut = false;

private:
    static gboolean tick(gpointer data) {
        static_cast<AlertDriver*>(data)->step();
        // The source keeps running until the destructor removes it.
        return G_SOURCE_CONTINUE;
    }

    // Before it acts, the driver waits for a mapped message dialog and acts on it once. After that
    // it only watches the deadline, and past the deadline it repeats the response every 20 ms
    // until the dialog is finalised.
    void step() {
        if (!acted_) {
            GtkWidget* dialog = findWindow(GTK_TYPE_MESSAGE_DIALOG);
            if (!dialog)
                return;
            acted_ = true;
            dialog_ = dialog;
            // The weak pointer clears dialog_ when the dialog is freed, so the deadline branch
            // never touches a finalised dialog.
            g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
            buttons_ = descendants(dialog, GTK_TYPE_BUTTON);
            record(dialog);
            // Connected before act_, so that a click which act_ causes is recorded.
            for (GtkWidget* button : buttons_)
                g_signal_connect(button, "clicked", G_CALLBACK(onClicked), this);
            act_(dialog, buttons_);
        } else if (dialog_ && std::chrono::steady_clock::now() > giveUp_) {
            timedOut = true;
            // The same response the tests use to end an alert without a button.
            gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_NONE);
        }
    }

    void record(GtkWidget* dialog) {
        seen.message = stringProperty(dialog, "text");
        seen.informative = stringProperty(dialog, "secondary-text");
        gboolean markup = TRUE;
        gboolean secondaryMarkup = TRUE;
        g_object_get(dialog, "message-type", &seen.type, "use-markup", &markup,
                     "secondary-use-markup", &secondaryMarkup, nullptr);
        // Counts as markup if either text is parsed as markup; plain text needs both flags off.
        seen.markup = markup || secondaryMarkup;
        seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        for (GtkWidget* button : buttons_) {
            seen.labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
            int left = 0;
            int top = 0;
            // Each button's origin is translated into dialog coordinates, so `lefts` gives the
            // on-screen order, which can differ from tree order.
            gtk_widget_translate_coordinates(button, dialog, 0, 0, &left, &top);
            seen.lefts.push_back(left);
            seen.destructiveStyle.push_back(gtk_style_context_has_class(
                gtk_widget_get_style_context(button), GTK_STYLE_CLASS_DESTRUCTIVE_ACTION));
            seen.isDefault.push_back(gtk_widget_has_default(button));
            seen.hasFocus.push_back(gtk_window_get_focus(GTK_WINDOW(dialog)) == button);
        }
        seen.userTime = userTime(dialog);
    }

    static void onClicked(GtkButton* button, gpointer data) {
        static_cast<AlertDriver*>(data)->clicked.emplace_back(gtk_button_get_label(button));
    }

    Act act_;
    std::chrono::steady_clock::time_point giveUp_;
    guint source_;
    bool acted_ = false;
    GtkWidget* dialog_ = nullptr; // cleared when the alert is finalised
    std::vector<GtkWidget*> buttons_;
};

// The quotes, "<b>", "&" and "_" would all change what is shown if the text were parsed as markup
// or mnemonics.
const AlertRequest closing{"Close \u201Csay \"<b>hi</b>\" & go_on\u201D?",
                           "Its program is still running. Closing the session ends it.",
                           "Close Session", "Cancel"};

TEST(GtkDialogsAlert, ShowsAWarningWithTheDestructiveButtonFirstAndTheSafeOneDefault) {
    GtkDialogs dialogs;
    // Taken before the alert exists, so the alert's stamp must not be older than this.
    unsigned long before = serverTimeNow();
    AlertDriver driver([](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
        // Ends the alert at once with no button; runAlert must answer false.
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
    });
    // Blocks inside the alert's modal loop, where the driver records the view and acts.
    EXPECT_FALSE(dialogs.runAlert(closing));

    const AlertView& seen = driver.seen;
    EXPECT_EQ(seen.message, closing.message);
    EXPECT_EQ(seen.informative, closing.informative);
    EXPECT_FALSE(seen.markup) << "titles come from programs and are shown as plain text";
    EXPECT_EQ(seen.type, GTK_MESSAGE_WARNING);
    EXPECT_TRUE(seen.modal);
    EXPECT_THAT(seen.labels, ElementsAre("Close Session", "Cancel"));
    ASSERT_EQ(seen.lefts.size(), 2u);
    EXPECT_LT(seen.lefts[0], seen.lefts[1]) << "the destructive button is shown first";
    EXPECT_THAT(seen.destructiveStyle, ElementsAre(true, false));
    EXPECT_THAT(seen.isDefault, ElementsAre(false, true));
    // Focus and the default both sit on Cancel, the second button.
    EXPECT_THAT(seen.hasFocus, ElementsAre(false, true));
    ASSERT_TRUE(seen.userTime) << "no user time: the window manager would not raise the alert";
    EXPECT_GE(*seen.userTime, before) << "stamped with the current server time";
}

TEST(GtkDialogsInformation, ShowsItsTextsWithOneDefaultButtonThatReturnCloses) {
    GtkDialogs dialogs;
    unsigned long before = serverTimeNow();
    AlertDriver driver([](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
        // Return activates the only button, which is the default, so exactly one click is
        // expected.
        pressKey(dialog, GDK_KEY_Return);
    });
    dialogs.showInformation("Driftdeck is up to date", "You have the latest version (1.0.0).");
    EXPECT_FALSE(driver.timedOut) << "the key press never reached the alert";
    const AlertView& seen = driver.seen;
    EXPECT_EQ(seen.message, "Driftdeck is up to date");
    EXPECT_EQ(seen.informative, "You have the latest version (1.0.0).");
    EXPECT_EQ(seen.type, GTK_MESSAGE_INFO);
    EXPECT_TRUE(seen.modal);
    EXPECT_THAT(seen.isDefault, ElementsAre(true));
    EXPECT_EQ(driver.clicked.size(), 1u);
    ASSERT_TRUE(seen.userTime) << "no user time: the window manager would not raise the alert";
    EXPECT_GE(*seen.userTime, before);
}

TEST(GtkDialogsAlert, LabelsAreShownAsGiven) {
    GtkDialogs dialogs;
    AlertDriver driver([](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
    });
    // Underscores must be shown as written, not turned into mnemonics.
    dialogs.runAlert({"Message", "Informative.", "Install_and Restart", "Not_Now"});
    EXPECT_THAT(driver.seen.labels, ElementsAre("Install_and Restart", "Not_Now"));
}

TEST(GtkDialogsAlert, ReturnChoosesTheSafeButton) {
    GtkDialogs dialogs;
    AlertDriver driver([](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
        // Return goes to the default button, Cancel, and runAlert answers false.
        pressKey(dialog, GDK_KEY_Return);
    });
    EXPECT_FALSE(dialogs.runAlert(closing));
    EXPECT_FALSE(driver.timedOut) << "the key press never reached the alert";
    EXPECT_THAT(driver.clicked, ElementsAre("Cancel"));
}

TEST(GtkDialogsAlert, ClickingAButtonAnswersTrueOnlyForTheDestructiveOne) {
    struct Case {
        std::size_t button;
        bool answer;
        const char* label;
    };
    for (auto [index, answer, label] : {Case{0, true, "Close Session"}, Case{1, false, "Cancel"}}) {
        SCOPED_TRACE(label);
        // A fresh GtkDialogs and driver for each case, so nothing carries over from the previous
        // click.
        GtkDialogs dialogs;
        AlertDriver driver([index](GtkWidget*, const std::vector<GtkWidget*>& buttons) {
            ASSERT_EQ(buttons.size(), 2u);
            // Index 0 is Close Session, which answers true; index 1 is Cancel, which answers
            // false.
            click(buttons[index]);
        });
        EXPECT_EQ(dialogs.runAlert(closing), answer);
        EXPECT_FALSE(driver.timedOut) << "the click never reached the alert";
        EXPECT_THAT(driver.clicked, ElementsAre(label));
    }
}

TEST(GtkDialogsAlert, EscapeAndTheWindowsCloseDecline) {
    using Close = std::function<void(GtkWidget*)>;
    const std::pair<const char*, Close> ways[] = {
        {"Escape", [](GtkWidget* dialog) { pressKey(dialog, GDK_KEY_Escape); }},
        {"close", [](GtkWidget* dialog) { gtk_window_close(GTK_WINDOW(dialog)); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        GtkDialogs dialogs;
        AlertDriver driver(
            [&close](GtkWidget* dialog, const std::vector<GtkWidget*>&) { close(dialog); });
        EXPECT_FALSE(dialogs.runAlert(closing));
        EXPECT_FALSE(driver.timedOut);
        // Neither way of closing passes through a button.
        EXPECT_TRUE(driver.clicked.empty());
    }
}

TEST(GtkDialogsAlert, TheAlertIsGoneAfterItAnswers) {
    GtkDialogs dialogs;
    GtkWidget* alert = nullptr;
    AlertDriver driver([&alert](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
        alert = dialog;
        // The weak pointer becomes null when the alert is finalised, which may happen after
        // runAlert returns; hence the loop wait below.
        g_object_add_weak_pointer(G_OBJECT(alert), reinterpret_cast<gpointer*>(&alert));
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
    });
    dialogs.runAlert(closing);
    EXPECT_TRUE(runMainLoopUntil([&] { return alert == nullptr; }, safetyDeadline))
        << "the alert was not freed";
}

// A process that is ending must not wait for the user: the open alert answers as its safe
// button would, and later alerts answer so at once, without showing.
TEST(GtkDialogsAlert, EndingAnswersTheOpenAlertSafelyAndLaterOnesUnseen) {
    using Run = std::function<bool(GtkDialogs&)>;
    // An information alert has no answer of its own, so its entry returns false to fit the common
    // signature.
    const std::pair<const char*, Run> kinds[] = {
        {"a confirmation", [](GtkDialogs& dialogs) { return dialogs.runAlert(closing); }},
        {"an information",
         [](GtkDialogs& dialogs) {
             dialogs.showInformation("Driftdeck is up to date", "You have the latest version.");
             return false;
         }},
    };
    for (const auto& [name, run] : kinds) {
        SCOPED_TRACE(name);
        GtkDialogs dialogs;
        {
            AlertDriver driver(
                [&dialogs](GtkWidget*, const std::vector<GtkWidget*>&) { dialogs.endAlerts(); });
            EXPECT_FALSE(run(dialogs));
            EXPECT_FALSE(driver.timedOut) << "the alert kept waiting";
            // A recorded message proves that this alert really was on screen when it ended.
            EXPECT_FALSE(driver.seen.message.empty());
            EXPECT_TRUE(driver.clicked.empty());
        }
        for (const auto& [laterName, runLater] : kinds) {
            // If a later alert were shown, this driver would record it and end it; an empty
            // message proves it never appeared.
            AlertDriver later([](GtkWidget* dialog, const std::vector<GtkWidget*>&) {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE);
            });
            EXPECT_FALSE(runLater(dialogs));
            EXPECT_TRUE(later.seen.message.empty()) << laterName << " showed after the end";
        }
    }
}

// The folder panel: each test answers it one way and counts the answers.
class GtkDialogsFolder : public testing::Test {
protected:
    void SetUp() override {
        // The subfolder gives the accept test a row to select.
        std::filesystem::create_directory(folder / "chosen folder");
        request = {"Start Codex in\u2026", "Choose the folder to start Codex in.", "Start Here",
                   folder.path().string()};
    }

    // Opens the panel and waits until it is on screen; the call itself must not wait.
    GtkWidget* open() {
        // The callback appends each answer, so the tests can count them as well as read them.
        dialogs.chooseFolder(request, [this](std::optional<std::string> chosen) {
            answers.push_back(std::move(chosen));
        });
        EXPECT_TRUE(answers.empty()) << "answered before the user could";
        GtkWidget* panel = nullptr;
        EXPECT_TRUE(runMainLoopUntil(
            [&] { return (panel = findWindow(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; },
            safetyDeadline));
        // The weak pointer lets onlyAnswer see when the panel has been finalised.
        if (panel)
            g_object_add_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel_));
        panel_ = panel;
        return panel;
    }

    // Waits for the one answer and for the panel to be freed, then makes sure no second
    // answer follows.
    std::optional<std::string> onlyAnswer() {
        // Waiting for both the answer and the finalisation, then draining, gives a late second
        // answer time to show up in the count.
        EXPECT_TRUE(runMainLoopUntil([&] { return !answers.empty() && panel_ == nullptr; },
                                     safetyDeadline));
        drainMainLoop();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::nullopt : answers.front();
    }

    // Panels a failed test left open must not answer into the next test.
    void TearDown() override {
        // Destroying leftover panels makes them answer now, while this fixture is alive, and the
        // drain delivers those answers.
        for (GtkWidget* panel : openPanels())
            gtk_widget_destroy(panel);
        drainMainLoop();
    }

    // Only mapped file choosers count, so panels that are hidden or being destroyed are left out.
    static std::vector<GtkWidget*> openPanels() {
        std::vector<GtkWidget*> panels;
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
                gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                panels.push_back(GTK_WIDGET(item->data));
        g_list_free(all);
        return panels;
    }

    // Waits until the panel has listed the start folder; before that it has no folder to give.
    bool showsStartFolder(GtkWidget* panel) const {
        // The chooser loads its folder asynchronously; until it has, the current folder is unset
        // or differs from the start folder.
        return runMainLoopUntil(
            [&] {
                gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(panel));
                bool there = current && current == request.startFolder;
                g_free(current);
                return there;
            },
            safetyDeadline);
    }

    static GtkWidget* button(GtkWidget* panel, int response) {
        // The button the dialog holds for a response id, such as ACCEPT or CANCEL.
        return gtk_dialog_get_widget_for_response(GTK_DIALOG(panel), response);
    }

    test::TempDir folder;
    FolderRequest request;
    GtkDialogs dialogs;
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> log;

private:
    GtkWidget* panel_ = nullptr; // cleared when the panel is finalised
};

TEST_F(GtkDialogsFolder, ShowsANonModalFolderPanelWithTheRequestsTexts) {
    unsigned long before = serverTimeNow();
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(panel)), request.title);
    EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(panel)));
    // Non-modal and not transient for any window, so the panel blocks nothing else.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(panel)), nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_TRUE(gtk_file_chooser_get_create_folders(chooser));

    GtkWidget* accept = button(panel, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(accept);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "Start Here");
    EXPECT_TRUE(gtk_widget_has_default(accept));
    std::vector<std::string> labels;
    for (GtkWidget* label : descendants(panel, GTK_TYPE_LABEL))
        labels.emplace_back(gtk_label_get_text(GTK_LABEL(label)));
    // The message must appear as the text of some label inside the panel.
    EXPECT_THAT(labels, testing::Contains(request.message));

    // The start folder has to be listed before the user time is read.
    EXPECT_TRUE(showsStartFolder(panel)) << "the panel does not start in the requested folder";
    auto stamp = userTime(panel);
    ASSERT_TRUE(stamp);
    EXPECT_GE(*stamp, before);

    // Clicked directly, without events, since only the answer matters here.
    gtk_button_clicked(GTK_BUTTON(button(panel, GTK_RESPONSE_CANCEL)));
    EXPECT_EQ(onlyAnswer(), std::nullopt);
}

TEST_F(GtkDialogsFolder, AcceptingAnswersTheSelectedFolder) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    std::string chosen = (folder / "chosen folder").string();
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
    // The selection only takes effect once the folder has been listed, hence the wait below.
    gtk_file_chooser_select_filename(chooser, chosen.c_str());
    // The row is selected once the folder has been listed.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            int rows = 0;
            for (GtkWidget* list : descendants(panel, GTK_TYPE_TREE_VIEW))
                rows += gtk_tree_selection_count_selected_rows(
                    gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));
            // Exactly one selected row across all of the panel's tree views.
            return rows == 1;
        },
        safetyDeadline));
    click(button(panel, GTK_RESPONSE_ACCEPT));
    EXPECT_EQ(onlyAnswer(), chosen);
}

TEST_F(GtkDialogsFolder, AcceptingWithoutASelectionAnswersTheFolderShown) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(showsStartFolder(panel));
    click(button(panel, GTK_RESPONSE_ACCEPT));
    // With nothing selected, accepting answers the folder on display, which is the start folder.
    EXPECT_EQ(onlyAnswer(), request.startFolder);
}

TEST_F(GtkDialogsFolder, CancelAnswersNoFolder) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    click(button(panel, GTK_RESPONSE_CANCEL));
    EXPECT_EQ(onlyAnswer(), std::nullopt);
}

TEST_F(GtkDialogsFolder, EscapeAnswersNoFolder) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    pressKey(panel, GDK_KEY_Escape);
    EXPECT_EQ(onlyAnswer(), std::nullopt);
}

TEST_F(GtkDialogsFolder, ClosingTheWindowAnswersNoFolder) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    gtk_window_close(GTK_WINDOW(panel)); // a delete event, as from the title bar
    EXPECT_EQ(onlyAnswer(), std::nullopt);
}

TEST_F(GtkDialogsFolder, APanelDestroyedBeforeItAnswersStillAnswersOnce) {
    GtkWidget* panel = open();
    ASSERT_TRUE(panel);
    // Destroyed from outside the panel: it must still answer exactly once, with no folder.
    gtk_widget_destroy(panel);
    EXPECT_EQ(onlyAnswer(), std::nullopt);
}

TEST_F(GtkDialogsFolder, TwoPanelsAnswerEachTheirOwnCompletion) {
    // Each panel gets its own callback, tagged with its name, so the answers show which completion
    // ran.
    for (const char* name : {"first", "second"})
        dialogs.chooseFolder(request, [this, name](std::optional<std::string> folder) {
            log.push_back(std::string(name) + ": " + folder.value_or("none"));
        });
    std::vector<GtkWidget*> panels;
    ASSERT_TRUE(
        runMainLoopUntil([&] { return (panels = openPanels()).size() == 2; }, safetyDeadline));
    for (GtkWidget* panel : panels)
        gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
    drainMainLoop();
    // Unordered, because the order of the panel list and of the answers is not fixed.
    EXPECT_THAT(log, testing::UnorderedElementsAre("first: none", "second: none"));
}

} // namespace
} // namespace driftdeck
