// The settings window's tabs on real GTK widgets over the application's shared objects on
// fakes: each control writes exactly its field once, the value texts, the slider and stepper
// bounds, the harness list and its adder, the conflict box and the caption.
#include "settings/views/SettingsView.h"

#include "gui/MainLoop.h"
#include "settings/SettingsText.h"
#include "settings/SettingsWorld.h"
#include "settings/views/HarnessesView.h"
#include "settings/views/ShortcutRow.h"
#include "shell/PanelController.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;
using Values = Preferences::Values;

// Runs the SettingsView inside a real Gtk window. Members used without qualification, such as
// values(), published, saves(), updates, hotKeys, windows, store, dialogs and quits, come from
// test::SettingsWorld.
class SettingsViewTest : public testing::Test, protected test::SettingsWorld {
protected:
    SettingsViewTest() {
        // The gesture query answers gestureOn and the trackpad opener only counts. The monitor
        // factory keeps the key handler, so a test can feed RecordedKey values straight to the
        // recorder without a real keyboard.
        view = std::make_unique<SettingsView>(SettingsView::Dependencies{
            [this] { return gestureOn; }, [this] { ++trackpadSettingsOpened; },
            [this](ShortcutRecorder::KeyHandler handler) {
                keyHandler = std::move(handler);
                return std::make_unique<EventMonitor>();
            }});
        window.add(*view);
        window.set_border_width(20);
        window.show_all();
        // Waiting until the view is mapped gives it its final allocation; publications made while
        // building it are cleared so they are not counted.
        test::runMainLoopUntil([&] { return view->get_mapped(); });
        published.clear();
    }
    ~SettingsViewTest() override {
        // The view is taken out of the window before it is destroyed, so the window never holds a
        // destroyed child.
        window.remove();
        view.reset();
    }

    // Runs `action` and answers how often the preferences were published and saved.
    std::pair<std::size_t, int> writesOf(const std::function<void()>& action) {
        published.clear();
        int saved = saves();
        action();
        // For example, a single control change answers {1, 1}: one publication and one save.
        return {published.size(), saves() - saved};
    }
    void setValues(const std::function<void(Values&)>& change) {
        auto v = values();
        change(v);
        // The whole struct is written back in one assignment, as a change made elsewhere would be.
        // Draining the loop then lets the controls follow it.
        world.preferences().values = v;
        test::drainMainLoop();
    }
    const SettingsView::General& general() const { return view->general(); }
    const SettingsView::Terminal& terminal() const { return view->terminal(); }
    HarnessesView& harnesses() { return view->harnesses(); }
    const HarnessesView::Row& rowOf(const std::string& id) {
        for (const auto& row : harnesses().rows())
            if (row.id == id)
                return row;
        // A missing id is a test error, not a failure, so it throws instead of returning a
        // dangling row.
        throw std::logic_error("no row " + id);
    }
    bool rowsFollow() {
        // Rows are compared with the stored harness list only after the main loop has run, so
        // rebuilds scheduled there are seen.
        return test::runMainLoopUntil(
            [&] { return harnesses().rows().size() == values().harnesses.size(); });
    }

    bool gestureOn = false;
    int trackpadSettingsOpened = 0;
    ShortcutRecorder::KeyHandler keyHandler;
    Gtk::Window window;
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ThreeTabsInOrderInTheFixedFrame) {
    ASSERT_EQ(view->get_n_pages(), 3);
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        // Each tab label is a box whose second child is the title label; the first child is the
        // symbol.
        auto* box = dynamic_cast<Gtk::Box*>(view->get_tab_label(*view->get_nth_page(i)));
        ASSERT_TRUE(box);
        auto children = box->get_children();
        ASSERT_EQ(children.size(), 2u) << "a symbol and a title";
        titles.push_back(dynamic_cast<Gtk::Label*>(children[1])->get_text());
    }
    EXPECT_THAT(titles, ElementsAre("General", "Harnesses", "Terminal"));
    EXPECT_EQ(view->get_allocated_width(), 520);
    EXPECT_EQ(view->get_allocated_height(), 440);
}

TEST_F(SettingsViewTest, OpensOnTheGeneralTab) {
    EXPECT_EQ(view->get_current_page(), 0);
    EXPECT_TRUE(view->get_nth_page(0)->get_mapped());
}

// Each control changes its own field and nothing else, in one write that is saved once.
TEST_F(SettingsViewTest, EveryControlWritesExactlyItsField) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void(Values&)> expected;
    };
    const std::vector<Case> cases{
        {"theme", [&] { general().theme[2]->set_active(true); },
         [](Values& v) { v.appearance = AppearanceMode::dark; }},
        {"layout", [&] { general().layout->set_active_id("sideBySide"); },
         [](Values& v) { v.layout = SessionLayout::sideBySide; }},
        {"edge", [&] { general().edge->set_active_id("right"); },
         [](Values& v) { v.edge = PanelEdge::right; }},
        {"width", [&] { general().width->set_value(1000); },
         [](Values& v) { v.panelWidth = 1000; }},
        {"opacity", [&] { general().opacity->set_value(0.8); },
         [](Values& v) { v.surfaceOpacity = 0.8; }},
        {"swipe", [&] { general().swipe->set_active(false); },
         [](Values& v) { v.swipeEnabled = false; }},
        {"hide", [&] { general().hideOnClickOutside->set_active(false); },
         [](Values& v) { v.hideOnClickOutside = false; }},
        {"ask", [&] { general().askFolder->set_active(false); },
         [](Values& v) { v.askFolderForNewSession = false; }},
        {"notify", [&] { general().notify->set_active(false); },
         [](Values& v) { v.notifyEnabled = false; }},
        {"login", [&] { general().launchAtLogin->set_active(true); },
         [](Values& v) { v.launchAtLogin = true; }},
        {"size", [&] { terminal().larger->clicked(); }, [](Values& v) { v.fontSize = 14; }},
        {"folder", [&] { terminal().folder->set_text("/srv"); },
         [](Values& v) { v.workingDirectory = "/srv"; }},
        {"enabled", [&] { rowOf("codex").enabled->set_active(false); },
         [](Values& v) { v.harnesses[1].enabled = false; }},
    };
    // The "enabled" case edits index 1 by position, so codex must sit there.
    ASSERT_EQ(values().harnesses[1].id, "codex");
    for (const Case& c : cases) {
        // Cases run one after another on the same values. Each expectation is the current values
        // plus only that case's change, so touching any other field fails the equality below.
        Values expected = values();
        c.expected(expected);
        EXPECT_EQ(writesOf(c.act), std::make_pair(std::size_t{1}, 1)) << c.name;
        EXPECT_TRUE(values() == expected) << c.name;
    }
}

TEST_F(SettingsViewTest, TheUpdateToggleWritesTheCheckersKeyAndLeavesThePreferencesAlone) {
    EXPECT_TRUE(general().checkForUpdates->get_active());
    // No publication of the preferences; one save, of the checker's own key.
    EXPECT_EQ(writesOf([&] { general().checkForUpdates->set_active(false); }),
              std::make_pair(std::size_t{0}, 1));
    EXPECT_FALSE(updates.checksAutomatically());
}

TEST_F(SettingsViewTest, TheWidthSliderSetsOnlySteppedWidths) {
    // The inputs include 300 and 2000, outside the range. Every stored width lies in [420, 1400]
    // on a 20-pt grid from 420.
    for (double wanted : {420.0, 431.0, 777.0, 1009.9, 1390.0, 1400.0, 300.0, 2000.0}) {
        general().width->set_value(wanted);
        double stored = values().panelWidth;
        EXPECT_GE(stored, 420) << wanted;
        EXPECT_LE(stored, 1400) << wanted;
        EXPECT_EQ(std::fmod(stored - 420, 20), 0) << wanted << " stored as " << stored;
        EXPECT_EQ(general().widthText->get_text(), SettingsText::width(stored));
    }
    EXPECT_EQ(values().panelWidth, 1400);
    // 777 − 420 = 357, whose nearest multiple of 20 is 360, so 780 is stored.
    general().width->set_value(777);
    EXPECT_EQ(values().panelWidth, 780);
    EXPECT_EQ(general().widthText->get_text(), "780 pt");
}

TEST_F(SettingsViewTest, OpacityTexts) {
    for (auto [value, text] : std::vector<std::pair<double, const char*>>{
             {1.0, "Solid"}, {0.35, "35%"}, {0.62, "62%"}, {0.57, "56%"}}) {
        setValues([value = value](Values& v) { v.surfaceOpacity = value; });
        EXPECT_EQ(general().opacityText->get_text(), text);
    }
}

// The slider stops between its steps after a drag; the stored value is the nearest step.
TEST_F(SettingsViewTest, TheOpacitySliderStoresItsNearestStep) {
    struct Case {
        double slider;
        double stored;
        const char* text;
    };
    // Slider values carry floating-point noise or sit between steps. Each is stored at the nearest
    // 0.01: 0.6149 → 0.61, 0.3549 → 0.35, and 0.9951 → 1.0, shown as "Solid".
    for (Case c : {Case{0.5999999999999996, 0.6, "60%"}, Case{0.8, 0.8, "80%"},
                   Case{0.6000000000000001, 0.6, "60%"}, Case{0.6149, 0.61, "61%"},
                   Case{0.3549, 0.35, "35%"}, Case{0.9951, 1.0, "Solid"}}) {
        general().opacity->set_value(c.slider);
        EXPECT_EQ(values().surfaceOpacity, c.stored) << c.slider;
        EXPECT_EQ(general().opacityText->get_text(), c.text) << c.slider;
    }
}

TEST_F(SettingsViewTest, TheStepperMovesByOneAndStopsAt9And28) {
    setValues([](Values& v) { v.fontSize = 27; });
    terminal().larger->clicked();
    EXPECT_EQ(values().fontSize, 28);
    EXPECT_EQ(terminal().size->get_text(), "Size: 28 pt");
    // At the upper bound a click neither publishes nor saves.
    EXPECT_EQ(writesOf([&] { terminal().larger->clicked(); }), std::make_pair(std::size_t{0}, 0));
    EXPECT_EQ(values().fontSize, 28);

    setValues([](Values& v) { v.fontSize = 10; });
    terminal().smaller->clicked();
    // The first click goes from 10 to 9; the second, at the lower bound, leaves 9.
    terminal().smaller->clicked();
    EXPECT_EQ(values().fontSize, 9);
    EXPECT_EQ(terminal().size->get_text(), "Size: 9 pt");
}

TEST_F(SettingsViewTest, AMissingFontShowsTheFallbackAndAPickedFamilyIsStored) {
    ASSERT_EQ(values().fontName, "Menlo");
    std::string shown = terminal().font->get_active_text();
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(shown, "Menlo") << "Menlo is not installed here";
    EXPECT_EQ(values().fontName, "Menlo") << "showing the fallback writes nothing";

    // Looks for the index of the first family that differs from the one shown. If every row
    // matches, the index reaches the row count and the test skips.
    int other = 0;
    for (const auto& item : terminal().font->get_model()->children()) {
        Glib::ustring family;
        item.get_value(0, family);
        if (family != shown)
            break;
        ++other;
    }
    if (other == static_cast<int>(terminal().font->get_model()->children().size()))
        GTEST_SKIP() << "one monospace family installed";
    EXPECT_EQ(writesOf([&] { terminal().font->set_active(other); }),
              std::make_pair(std::size_t{1}, 1));
    EXPECT_EQ(values().fontName, terminal().font->get_active_text());
}

TEST_F(SettingsViewTest, TheConflictBoxOnlyAtTheRightEdgeWithTheGestureOn) {
    gestureOn = true;
    view->refreshSystemGesture();
    // With the gesture on but the panel at the left edge, there is no conflict to show.
    EXPECT_FALSE(general().conflictBox->get_visible()) << "left edge";

    general().edge->set_active_id("right");
    EXPECT_TRUE(general().conflictBox->get_visible());
    general().openTrackpadSettings->clicked();
    EXPECT_EQ(trackpadSettingsOpened, 1);

    // A visible panel is needed so that the switch to the left edge can be seen as a newly made
    // window.
    PanelController::shared().show(std::nullopt);
    world.queue.runPending();
    std::size_t made = windows.made.size();
    general().useLeftEdge->clicked();
    EXPECT_EQ(values().edge, PanelEdge::left);
    EXPECT_EQ(general().edge->get_active_id(), "left");
    EXPECT_FALSE(general().conflictBox->get_visible());
    EXPECT_EQ(windows.made.size(), made + 1) << "the visible panel is rebuilt at the left edge";
    EXPECT_EQ(windows.made.back()->edge, PanelEdge::left);

    gestureOn = false;
    general().edge->set_active_id("right");
    // Without the gesture, the right edge shows no box once refreshSystemGesture reads the new
    // answer.
    view->refreshSystemGesture();
    EXPECT_FALSE(general().conflictBox->get_visible());
}

TEST_F(SettingsViewTest, TheCaptionFollowsTheEdgeAndTheShortcut) {
    EXPECT_EQ(general().caption->get_text(),
              "Ctrl+Alt+Space toggles the panel. Swipe in from the left edge of the touchpad to "
              "open it, and back to close it.");
    general().edge->set_active_id("right");
    // The label handed to the recorder uses another platform's symbol, yet the caption and the
    // button show this desktop's Super+T.
    general().shortcut->recorder().apply(17, 256, "⌘T");
    EXPECT_EQ(general().caption->get_text(),
              "Super+T toggles the panel. Swipe in from the right edge of the touchpad to open it, "
              "and back to close it.");
    EXPECT_EQ(general().shortcut->shortcutButton().get_label(), "Super+T");
    EXPECT_TRUE(general().shortcut->resetButton().get_visible());
}

// Every text the tabs can show, the hidden ones and the recorder's problems included, uses
// this desktop's words.
TEST_F(SettingsViewTest, NoTextNamesAnotherPlatform) {
    std::vector<std::string> texts;
    // Gathers label texts, button labels, entry placeholders and tooltips from every descendant,
    // hidden widgets included.
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget))
            texts.push_back(label->get_text());
        if (auto* button = dynamic_cast<Gtk::Button*>(&widget))
            texts.push_back(button->get_label());
        if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget))
            texts.push_back(entry->get_placeholder_text());
        texts.push_back(widget.get_tooltip_text());
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (Gtk::Widget* child : container->get_children())
                collect(*child);
    };
    auto& recorder = general().shortcut->recorder();
    // The second key below forms this code and modifier pair, so its registration is refused and
    // the "already used" text appears.
    hotKeys.refused.insert({17, 6144});
    recorder.start();
    keyHandler(RecordedKey{0, {Modifier::shift}, "a"});
    // Texts are collected after each key, because the second problem text replaces the first.
    collect(*view);
    keyHandler(RecordedKey{17, {Modifier::control, Modifier::option}, "t"});
    collect(*view);
    ASSERT_THAT(texts, testing::Contains("Include Ctrl, Alt or Super, so the shortcut does not "
                                         "fire while you type."));
    ASSERT_THAT(texts, testing::Contains("Ctrl+Alt+T is already used by another app or by the "
                                         "system. Try a different combination."));
    for (const std::string& text : texts)
        for (const char* word : {"macOS", "rackpad", "Option", "Control", "⌘", "⌥", "⌃"})
            EXPECT_EQ(text.find(word), std::string::npos) << text;
}

TEST_F(SettingsViewTest, ControlsFollowChangesMadeElsewhere) {
    setValues([](Values& v) {
        v.askFolderForNewSession = false;
        v.layout = SessionLayout::stacked;
        v.workingDirectory = "/opt";
    });
    EXPECT_FALSE(general().askFolder->get_active());
    EXPECT_EQ(general().layout->get_active_id(), "stacked");
    EXPECT_EQ(terminal().folder->get_text(), "/opt");
    // The single publication is setValues' own write; the controls updating to follow it add none.
    EXPECT_TRUE(published.size() == 1) << "following a change writes nothing back";
}

TEST_F(SettingsViewTest, TheStartCheckboxWritesTwiceRemovingThenAppending) {
    // The start list holds a duplicate, and the duplicate survives the edits below.
    setValues([](Values& v) { v.startupHarnessIDs = {"claude", "codex", "claude"}; });
    EXPECT_TRUE(rowOf("claude").start->get_active());
    published.clear();
    rowOf("codex").start->set_active(false);
    rowOf("shell").start->set_active(true);
    std::vector<std::vector<std::string>> lists;
    for (const auto& v : published)
        lists.push_back(v.startupHarnessIDs);
    // Unticking codex publishes once. Ticking shell publishes twice: a removal that finds no shell
    // and leaves the list unchanged, then the append.
    EXPECT_THAT(lists, ElementsAre(ElementsAre("claude", "claude"), ElementsAre("claude", "claude"),
                                   ElementsAre("claude", "claude", "shell")));
}

TEST_F(SettingsViewTest, ADisabledHarnessKeepsItsStartTickLocked) {
    setValues([](Values& v) { v.startupHarnessIDs = {"codex"}; });
    rowOf("codex").enabled->set_active(false);
    // A disabled harness keeps its start tick but cannot change it; enabling the harness restores
    // the control with the tick intact.
    EXPECT_FALSE(rowOf("codex").start->get_sensitive());
    EXPECT_TRUE(rowOf("codex").start->get_active());
    rowOf("codex").enabled->set_active(true);
    EXPECT_TRUE(rowOf("codex").start->get_sensitive());
    EXPECT_TRUE(rowOf("codex").start->get_active());
}

TEST_F(SettingsViewTest, AddTrimsTheNameAndEmptiesBothFields) {
    std::size_t before = values().harnesses.size();
    // Leading and trailing spaces and the tab are trimmed, so the row shows "My Agent".
    harnesses().nameField().set_text("  My Agent \t");
    harnesses().commandField().set_text("aider --model sonnet");
    harnesses().addButton().clicked();
    EXPECT_EQ(harnesses().nameField().get_text(), "");
    EXPECT_EQ(harnesses().commandField().get_text(), "");
    ASSERT_TRUE(rowsFollow());
    ASSERT_EQ(harnesses().rows().size(), before + 1);
    const auto& row = harnesses().rows().back();
    EXPECT_EQ(row.name->get_text(), "My Agent");
    EXPECT_EQ(row.command->get_text(), "aider --model sonnet");
    EXPECT_TRUE(row.enabled->get_active());
    EXPECT_FALSE(row.start->get_active());
    ASSERT_TRUE(row.remove) << "the user's own harness can be deleted";
    for (const auto& builtIn : harnesses().rows())
        EXPECT_TRUE(builtIn.id == row.id || !builtIn.remove) << builtIn.id;
}

TEST_F(SettingsViewTest, AddWithAnEmptyFieldChangesNothingAndKeepsTheText) {
    for (auto [name, command] : std::vector<std::pair<const char*, const char*>>{
             {"   ", "aider"}, {"Agent", ""}, {"", ""}}) {
        harnesses().nameField().set_text(name);
        harnesses().commandField().set_text(command);
        EXPECT_EQ(writesOf([&] { harnesses().addButton().clicked(); }),
                  std::make_pair(std::size_t{0}, 0));
        EXPECT_EQ(harnesses().nameField().get_text(), name);
        EXPECT_EQ(harnesses().commandField().get_text(), command);
    }
}

TEST_F(SettingsViewTest, DeleteRemovesOnlyThatRowAndAnEmptyCommandIsALoginShell) {
    setValues([](Values& v) {
        v.harnesses.push_back({"A", "Plain", "", "terminal.fill", true, false});
        v.harnesses.push_back({"B", "Other", "other", "terminal.fill", true, false});
        v.startupHarnessIDs = {"A"};
    });
    ASSERT_TRUE(rowsFollow());
    // An empty command is shown as "login shell".
    EXPECT_EQ(rowOf("A").command->get_text(), "login shell");
    rowOf("A").remove->clicked();
    ASSERT_TRUE(rowsFollow());
    std::vector<std::string> ids;
    for (const auto& row : harnesses().rows())
        ids.push_back(row.id);
    EXPECT_EQ(ids.size(), values().harnesses.size());
    EXPECT_EQ(ids.back(), "B");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "A"), 0);
    // Deleting a harness leaves its id in the start list.
    EXPECT_THAT(values().startupHarnessIDs, ElementsAre("A"));
}

TEST_F(SettingsViewTest, SwitchingTabsEndsRecording) {
    auto& recorder = general().shortcut->recorder();
    general().shortcut->shortcutButton().clicked();
    EXPECT_TRUE(recorder.recording());
    EXPECT_EQ(general().shortcut->shortcutButton().get_label(), "Press a shortcut…");
    view->set_current_page(1);
    EXPECT_EQ(view->get_current_page(), 1);
    // Switching tabs ends recording only after the main loop runs, and the button then shows the
    // stored shortcut again.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !recorder.recording(); }));
    EXPECT_EQ(general().shortcut->shortcutButton().get_label(), "Ctrl+Alt+Space");
}

TEST_F(SettingsViewTest, QuitGoesThroughTheDelegatesQuitDecision) {
    // An open session makes quitting ask first; answering no leaves quits at 0, and answering yes
    // quits once.
    store->open({"agent", "Agent", "agent", "terminal", true, false}, "/tmp");
    dialogs.answer = false;
    general().quit->clicked();
    EXPECT_EQ(dialogs.alerts.size(), 1u) << "busy sessions are confirmed";
    EXPECT_EQ(quits, 0);
    dialogs.answer = true;
    general().quit->clicked();
    EXPECT_EQ(quits, 1);
}

// Each tab drawn as it is shown, saved where DRIFTDECK_SCREENSHOT says (with the tab's name),
// for a look at the finished window.
TEST_F(SettingsViewTest, EachTabDrawn) {
    setValues([](Values& v) {
        v.harnesses.push_back({"A", "Aider", "aider --model sonnet", "terminal.fill", true, false});
        v.startupHarnessIDs = {"claude", "A"};
        v.workingDirectory = "~/code";
    });
    ASSERT_TRUE(rowsFollow());
    // With the variable unset, the tabs are still drawn and captured but not saved.
    const char* path = std::getenv("DRIFTDECK_SCREENSHOT");
    for (int page : {0, 1, 2, 3}) {
        // The indices run 0 to 3, but the view has three pages; index 3 is General again, scrolled
        // to the end of its adjustment.
        view->set_current_page(std::min(page, 2));
        if (page == 3) { // the General tab scrolled to its end
            view->set_current_page(0);
            auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(view->get_nth_page(0));
            ASSERT_TRUE(scroller);
            auto adjustment = scroller->get_vadjustment();
            adjustment->set_value(adjustment->get_upper());
        }
        // The predicate is never true, so this just runs the loop for 300 ms to let drawing
        // settle.
        test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
        auto gdkWindow = window.get_window();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow->gobj(), 0, 0, window.get_width(),
                                                     window.get_height());
        ASSERT_TRUE(shot);
        if (path) {
            std::filesystem::path file(path);
            const char* names[] = {"general", "harnesses", "terminal", "general-end"};
            // For example, /tmp/shot.png becomes /tmp/shot-general.png for page 0.
            file.replace_filename(file.stem().string() + "-" + names[page] +
                                  file.extension().string());
            EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
        }
        // Each capture is released in its own iteration, whether it was saved or not.
        g_object_unref(shot);
    }
}

} // namespace
} // namespace driftdeck
