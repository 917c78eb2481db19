// The settings window on a real X server with the real hot-key grabs: one window, centred at
// every showing, opening on General; the real wheel scrolls its tab past the controls;
// recording holds the keyboard until it ends; under openbox and xfwm4 it comes above the panel
// with the keyboard and stays above when the panel slides in again; real key presses record a
// shortcut, and a combination that another client holds is recorded and refused.
#include "settings/views/SettingsWindow.h"

#include "fakes/FakeMenus.h"
#include "fakes/FakePanelPlatform.h"
#include "fakes/FakeTouchInput.h"
#include "fakes/FakeUpdates.h"
#include "gui/EventSigns.h"
#include "gui/MainLoop.h"
#include "gui/PanelOnX.h"
#include "gui/RealShells.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "settings/views/ShortcutRow.h"
#include "shell/AppDelegate.h"
#include "update/AppUpdateChecker.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>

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
    // One notch of the real wheel, down, with the pointer over the middle of the widget.
    void wheelDownOver(Gtk::Widget& widget) {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(widget.translate_coordinates(window(), widget.get_allocated_width() / 2,
                                                 widget.get_allocated_height() / 2, x, y));
        int originX = 0;
        int originY = 0;
        window().get_window()->get_origin(originX, originY);
        ASSERT_TRUE(runProgram({"xdotool", "mousemove", "--sync", std::to_string(originX + x),
                                std::to_string(originY + y), "click", "5"}));
    }
    // Whether a client could take the keyboard now; takes it for no longer than it asks.
    bool keyboardFree() {
        gdk_display_sync(gdk_display_get_default());
        return probe.keyboardFree();
    }
    bool keyboardHeld() { return !keyboardFree(); }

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
    OtherClient probe;
};

TEST_F(SettingsWindowOnX, ShowingTwiceMakesOneCentredFixedWindow) {
    SettingsWindow::shared().show();
    Gtk::Window* first = SettingsWindow::shared().window();
    ASSERT_TRUE(runMainLoopUntil([&] { return window().get_mapped(); }));
    EXPECT_EQ(window().get_title(), "Driftdeck Settings");
    EXPECT_FALSE(window().get_resizable());
    EXPECT_EQ(SettingsWindow::shared().view()->get_current_page(), 0) << "opens on General";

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

// Recording holds the keyboard; every way out of it gives the keyboard back.
TEST_F(SettingsWindowOnX, RecordingHoldsTheKeyboardUntilItEnds) {
    SettingsWindow::shared().show();
    ASSERT_TRUE(runMainLoopUntil([&] { return window().get_mapped(); }));
    SettingsView& view = *SettingsWindow::shared().view();
    ASSERT_TRUE(keyboardFree());
    struct WayOut {
        const char* name;
        std::function<void()> take;
    };
    const std::vector<WayOut> waysOut{
        {"Escape", [&] { press("Escape"); }},
        {"the button", [&] { shortcutRow().shortcutButton().clicked(); }},
        {"an accepted combination", [&] { press("ctrl+alt+y"); }},
        {"Reset", [&] { shortcutRow().resetButton().clicked(); }},
        {"another tab", [&] { view.set_current_page(1); }},
        {"closing the window", [&] { window().close(); }},
    };
    for (const WayOut& way : waysOut) {
        if (!window().get_mapped()) {
            SettingsWindow::shared().show();
            ASSERT_TRUE(runMainLoopUntil([&] { return window().get_mapped(); }));
        }
        view.set_current_page(0);
        shortcutRow().shortcutButton().clicked();
        ASSERT_TRUE(shortcutRow().recorder().recording()) << way.name;
        EXPECT_TRUE(runMainLoopUntil([&] { return keyboardHeld(); })) << way.name;
        way.take();
        EXPECT_TRUE(runMainLoopUntil([&] { return !shortcutRow().recorder().recording(); }))
            << way.name;
        EXPECT_TRUE(runMainLoopUntil([&] { return keyboardFree(); })) << way.name;
    }
}

// The General tab is taller than its frame: the wheel over a control scrolls the tab and
// changes nothing, unless the control has the keyboard.
TEST_F(SettingsWindowOnX, TheWheelScrollsTheTabUnlessTheControlHasTheKeyboard) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    SettingsWindow::shared().show();
    ASSERT_TRUE(runMainLoopUntil([&] { return window().get_mapped(); }));
    SettingsView& view = *SettingsWindow::shared().view();
    const SettingsView::General& general = view.general();
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(view.get_nth_page(0));
    ASSERT_TRUE(scroller);
    auto adjustment = scroller->get_vadjustment();
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the tab scrolls";
    auto atTop = [&] {
        adjustment->set_value(0);
        ASSERT_TRUE(test::framePainted(window()));
    };

    window().unset_focus();
    const std::vector<std::pair<const char*, Gtk::Widget*>> controls{{"layout", general.layout},
                                                                     {"edge", general.edge},
                                                                     {"width", general.width},
                                                                     {"opacity", general.opacity}};
    for (const auto& [name, control] : controls) {
        atTop();
        const Preferences::Values before = values();
        wheelDownOver(*control);
        EXPECT_TRUE(runMainLoopUntil([&] { return adjustment->get_value() > 0; })) << name;
        EXPECT_TRUE(test::inputHandled());
        EXPECT_TRUE(values() == before) << name;
    }
    view.set_current_page(2);
    ASSERT_TRUE(test::framePainted(window()));
    const Preferences::Values before = values();
    wheelDownOver(*view.terminal().font);
    EXPECT_TRUE(test::inputHandled());
    EXPECT_TRUE(values() == before) << "font";

    // With the keyboard, the control takes the wheel and the tab stays.
    view.set_current_page(0);
    atTop();
    ASSERT_TRUE(runProgram({"xdotool", "windowfocus", "--sync", std::to_string(settingsXid())}));
    ASSERT_TRUE(runMainLoopUntil([&] { return window().is_active(); }));
    general.width->grab_focus();
    wheelDownOver(*general.width);
    EXPECT_TRUE(runMainLoopUntil([&] { return values().panelWidth != RealPanel::panelWidth; }));
    EXPECT_EQ(adjustment->get_value(), 0);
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

// While recording, the window holds the keyboard: a combination that another client has
// grabbed comes to the recorder and is refused, and the other client gets none of it.
TEST_P(SettingsUnderWindowManager, ACombinationHeldByAnotherClientIsRecordedAndRefused) {
    OtherClient other;
    const unsigned t = XKeysymToKeycode(xDisplay(), XK_t);
    const unsigned space = XKeysymToKeycode(xDisplay(), XK_space);
    ASSERT_TRUE(other.grab(t, ControlMask | Mod1Mask));
    showSettingsWithTheKeyboard();
    shortcutRow().shortcutButton().clicked();
    int savesBefore = world.defaults.writes;

    press("ctrl+alt+t");
    ASSERT_TRUE(runMainLoopUntil([&] { return shortcutRow().recorder().problem().has_value(); }));
    EXPECT_EQ(shortcutRow().problemLabel().get_text(),
              "Ctrl+Alt+T is already used by another app or by the system. Try a different "
              "combination.");
    EXPECT_TRUE(shortcutRow().problemLabel().get_visible());
    EXPECT_TRUE(shortcutRow().recorder().recording());
    EXPECT_EQ(values().hotKeyCode, 49);
    EXPECT_EQ(values().hotKeyModifiers, 6144);
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space");
    EXPECT_EQ(world.defaults.writes - savesBefore, 4)
        << "key and label saved, then saved back; the modifiers did not change";
    EXPECT_FALSE(other.canGrabEveryLockVariant(space, ControlMask | Mod1Mask))
        << "the old shortcut is registered again";

    // Another combination, accepted: the refusal goes, and so does the hold on the keyboard.
    press("ctrl+alt+y");
    ASSERT_TRUE(runMainLoopUntil([&] { return !shortcutRow().recorder().recording(); }));
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Y");
    EXPECT_EQ(shortcutRow().shortcutButton().get_label(), "Ctrl+Alt+Y");
    EXPECT_FALSE(shortcutRow().recorder().problem());
    EXPECT_FALSE(shortcutRow().problemLabel().get_visible());
    EXPECT_TRUE(runMainLoopUntil([&] { return keyboardFree(); }));
    press("ctrl+alt+y");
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
