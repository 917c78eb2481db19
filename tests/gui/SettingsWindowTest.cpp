// The settings window on a real X server with the real hot-key grabs: one window, centred at
// every showing; under openbox and xfwm4 it comes above the panel with the keyboard and stays
// above when the panel slides in again; real key presses record a shortcut, and a
// combination that another client holds rolls back to the old one, which still works.
#include "settings/views/SettingsWindow.h"

#include "fakes/FakeMenus.h"
#include "fakes/FakePanelPlatform.h"
#include "fakes/FakeTouchInput.h"
#include "fakes/FakeUpdates.h"
#include "gui/MainLoop.h"
#include "gui/PanelOnX.h"
#include "gui/RealShells.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "settings/views/ShortcutRow.h"
#include "shell/AppDelegate.h"
#include "update/AppUpdateChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Xlib's macros would rename GoogleTest's own names: last.
#include "gui/X11Desktop.h"

#include <X11/keysym.h>

namespace driftdeck {
namespace {

using namespace std::chrono_literals;
using namespace test::x11;
using test::closeThroughWindowManager;
using test::runMainLoopUntil;
using test::runProgram;

class SettingsWindowOnX : public test::PanelOnX {
protected:
    SettingsWindowOnX() : panel(shareController()) {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
            statusItem,
            mainMenu,
            hotKeys,
            queue,
            dialogs,
            world.log,
            {multitouch, swipeMonitors, screens, inputIdle, queue, world.log},
            updates,
            [] {},
            [] { SettingsWindow::shared().show(); }});
        SettingsWindow::installShared(std::make_unique<SettingsWindow>(
            SettingsWindow::Dependencies{hotKeys, [] { return false; }, [] {},
                                         PanelTransients(panelOwner([this] { return &panel; }))}));
        delegate->applicationDidFinishLaunching({"driftdeck"});
    }
    ~SettingsWindowOnX() override {
        SettingsWindow::resetShared();
        delegate.reset();
        test::drainMainLoop();
    }

    Gtk::Window& window() { return *SettingsWindow::shared().window(); }
    Window settingsXid() { return GDK_WINDOW_XID(window().get_window()->gobj()); }
    Window mappedPanelXid() {
        Window found = None;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Driftdeck") == 0 &&
                gtk_widget_get_mapped(GTK_WIDGET(item->data)))
                found = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(item->data)));
        g_list_free(toplevels);
        return found;
    }
    ShortcutRow& shortcutRow() { return *SettingsWindow::shared().view()->general().shortcut; }
    const Preferences::Values& values() { return world.preferences().values.get(); }
    bool active() {
        return window().get_mapped() && window().is_active() &&
               workspace.frontmostApplication() == RunningApplication{settingsXid()};
    }
    bool settingsAbovePanel() {
        auto stacking = windowList(DefaultRootWindow(xDisplay()), "_NET_CLIENT_LIST_STACKING");
        auto settings = std::find(stacking.begin(), stacking.end(), settingsXid());
        auto dock = std::find(stacking.begin(), stacking.end(), mappedPanelXid());
        return settings != stacking.end() && dock != stacking.end() && settings > dock;
    }
    void showSettingsWithTheKeyboard() {
        mainMenu.run("Settings…");
        ASSERT_TRUE(runMainLoopUntil([&] { return active(); }, 10s));
    }
    void showPanel() {
        panel.show(std::nullopt);
        ASSERT_TRUE(
            runMainLoopUntil([&] { return panel.isVisible() && mappedPanelXid() != None; }, 10s));
    }
    // Key presses through XTEST, processed before this returns.
    void press(const char* keys) {
        ASSERT_TRUE(runProgram({"xdotool", "key", keys}));
        gdk_display_sync(gdk_display_get_default());
    }

    PanelController& panel;
    test::FakeStatusItem statusItem;
    test::FakeMainMenu mainMenu;
    // The swipe is not under test here.
    test::FakeMultitouch multitouch;
    test::FakeEventMonitors swipeMonitors;
    test::FakeInputIdle inputIdle;
    X11HotKeyRegistrar hotKeys;
    // Update checks are not under test here; nothing answers them.
    test::FakeUrlSession urlSession{queue};
    test::MemoryFiles files;
    AppUpdateChecker updates{{world.defaults, urlSession, queue, clock, world.paths, files},
                             std::nullopt};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(SettingsWindowOnX, ShowingTwiceMakesOneCentredFixedWindow) {
    SettingsWindow::shared().show();
    Gtk::Window* first = SettingsWindow::shared().window();
    ASSERT_TRUE(runMainLoopUntil([&] { return window().get_mapped(); }));
    EXPECT_EQ(window().get_title(), "Driftdeck Settings");
    EXPECT_FALSE(window().get_resizable());

    shortcutRow().shortcutButton().clicked();
    ASSERT_TRUE(shortcutRow().recorder().recording());
    window().move(10, 10);
    // Closing hides the window and ends a recording.
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(window().get_window()->gobj()));
    gtk_main_do_event(close);
    gdk_event_free(close);
    EXPECT_FALSE(window().get_visible());
    EXPECT_FALSE(shortcutRow().recorder().recording());
    SettingsWindow::shared().show();
    EXPECT_EQ(SettingsWindow::shared().window(), first);
    bool centred = runMainLoopUntil([&] {
        Placement p = placementOf(settingsXid());
        return p.mapped && p.rect.x > 100;
    });
    Placement q = placementOf(settingsXid());
    ASSERT_TRUE(centred) << q.mapped << " " << q.rect.x << "," << q.rect.y << " " << q.rect.width
                         << "x" << q.rect.height;
    Placement p = placementOf(settingsXid());
    EXPECT_NEAR(p.rect.x + p.rect.width / 2, 960, 2);
    EXPECT_NEAR(p.rect.y + p.rect.height / 2, 540, 2);
    int windows = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        windows +=
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Driftdeck Settings") == 0;
    g_list_free(toplevels);
    EXPECT_EQ(windows, 1);
}

// Under each window manager we rely on; one that is not installed is skipped.
class SettingsUnderWindowManager : public UnderWindowManager<SettingsWindowOnX> {
protected:
    void beforeManagerEnds() override {
        if (SettingsWindow::shared().window())
            window().hide();
        panel.hide(false);
    }
};

TEST_P(SettingsUnderWindowManager, ComesAboveThePanelWithTheKeyboardAndStaysAbove) {
    showPanel();
    showSettingsWithTheKeyboard();
    EXPECT_THAT(atomNames(settingsXid(), "_NET_WM_STATE"),
                testing::Contains("_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(settingsAbovePanel());

    // The keyboard is the settings window's: Escape ends a recording there.
    shortcutRow().shortcutButton().clicked();
    ASSERT_TRUE(shortcutRow().recorder().recording());
    press("Escape");
    EXPECT_TRUE(runMainLoopUntil([&] { return !shortcutRow().recorder().recording(); }));
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space") << "Escape keeps the stored shortcut";

    // The panel slides in again after the window: the window stays in front.
    panel.hide(false);
    ASSERT_TRUE(
        runMainLoopUntil([&] { return !panel.isVisible() && mappedPanelXid() == None; }, 10s));
    showPanel();
    EXPECT_TRUE(runMainLoopUntil([&] { return settingsAbovePanel(); }, 10s));
}

TEST_P(SettingsUnderWindowManager, RealKeysRecordAShortcutThatThenTogglesThePanel) {
    showSettingsWithTheKeyboard();
    shortcutRow().shortcutButton().clicked();
    press("ctrl+alt+t");
    ASSERT_TRUE(runMainLoopUntil([&] { return values().hotKeyLabel == "⌃⌥T"; }));
    EXPECT_EQ(values().hotKeyCode, 17);
    EXPECT_EQ(values().hotKeyModifiers, 6144);
    EXPECT_FALSE(shortcutRow().recorder().recording());
    EXPECT_EQ(shortcutRow().shortcutButton().get_label(), "Ctrl+Alt+T");
    EXPECT_TRUE(shortcutRow().resetButton().get_visible());

    press("ctrl+alt+t");
    EXPECT_TRUE(runMainLoopUntil([&] { return panel.isVisible(); }, 10s));

    shortcutRow().resetButton().clicked();
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space");
    EXPECT_FALSE(shortcutRow().resetButton().get_visible());
}

TEST_P(SettingsUnderWindowManager, ACombinationHeldByAnotherClientRollsBackAndSaysSo) {
    OtherClient other;
    const unsigned t = XKeysymToKeycode(xDisplay(), XK_t);
    ASSERT_TRUE(other.grab(t, ControlMask | Mod1Mask));
    showSettingsWithTheKeyboard();
    shortcutRow().shortcutButton().clicked();
    int savesBefore = world.defaults.writes;

    // The other client's grab would take a real press: the event goes to the window directly.
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window().get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK | GDK_MOD1_MASK;
    event->key.keyval = GDK_KEY_t;
    event->key.hardware_keycode = static_cast<guint16>(t);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_display_put_event(gdk_display_get_default(), event);
    gdk_event_free(event);

    ASSERT_TRUE(runMainLoopUntil([&] { return shortcutRow().recorder().problem().has_value(); }));
    EXPECT_EQ(shortcutRow().problemLabel().get_text(),
              "Ctrl+Alt+T is already used by another app or by macOS. Try a different "
              "combination.");
    EXPECT_TRUE(shortcutRow().problemLabel().get_visible());
    EXPECT_TRUE(shortcutRow().recorder().recording());
    EXPECT_EQ(values().hotKeyCode, 49);
    EXPECT_EQ(values().hotKeyModifiers, 6144);
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space");
    EXPECT_EQ(world.defaults.writes - savesBefore, 4)
        << "key and label saved, then saved back; the modifiers did not change";

    press("Escape");
    ASSERT_TRUE(runMainLoopUntil([&] { return !shortcutRow().recorder().recording(); }));
    EXPECT_EQ(shortcutRow().shortcutButton().get_label(), "Ctrl+Alt+Space");
    // The old shortcut was registered again and still toggles the panel; the other client
    // gets none of it.
    press("ctrl+alt+space");
    EXPECT_TRUE(runMainLoopUntil([&] { return panel.isVisible(); }, 10s));
    EXPECT_EQ(other.keyPresses(), 0);
}

TEST_P(SettingsUnderWindowManager, ClosingItWhileThePanelShowsGivesThePanelTheKeyboard) {
    OtherApplication other;
    ASSERT_TRUE(activate(other));
    showPanel();
    ASSERT_TRUE(runMainLoopUntil([&] { return shownAndFocused() && promptShown(); }, 20s));
    const std::pair<std::function<void()>, const char*> closings[] = {
        {[&] { closeThroughWindowManager(settingsXid()); }, "after-close-button"},
        {[&] { press("alt+F4"); }, "after-alt-f4"},
    };
    for (const auto& [close, word] : closings) {
        SCOPED_TRACE(word);
        showSettingsWithTheKeyboard();
        close();
        // Typed at once: no key may land anywhere but in the panel.
        EXPECT_TRUE(typeCommandAndSeeItRun(word));
        EXPECT_FALSE(window().get_visible());
        EXPECT_TRUE(shownAndFocused());
        EXPECT_EQ(other.keyPresses(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, SettingsUnderWindowManager,
                         SettingsUnderWindowManager::managers(),
                         SettingsUnderWindowManager::managerName);

} // namespace
} // namespace driftdeck
