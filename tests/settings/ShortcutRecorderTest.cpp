/*
 * Tests recording the panel's global shortcut. While recording, a key monitor receives presses;
 * each press is checked for a modifier, stored in the preferences and registered with the hot-key
 * fake, and a refused registration rolls the stored shortcut back. FakeKeyMonitors stands in for
 * the view's monitor and delivers presses by hand. The fixture clears hot-key calls made during
 * launch, so each test sees only its own.
 */
#include "settings/ShortcutRecorder.h"

#include "settings/SettingsWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace driftdeck {
namespace {

using testing::ElementsAre;

// A key monitor that the test feeds by hand.
struct FakeKeyMonitors {
    // Counts live monitors. Destroying the token also drops the handler, as removing a real
    // monitor would.
    struct Token : EventMonitor {
        explicit Token(FakeKeyMonitors& owner) : owner(owner) { ++owner.installed; }
        ~Token() override {
            --owner.installed;
            owner.handler = nullptr;
        }
        FakeKeyMonitors& owner;
    };
    ShortcutRecorder::InstallKeyMonitor installer() {
        return [this](ShortcutRecorder::KeyHandler h) {
            handler = std::move(h);
            return std::make_unique<Token>(*this);
        };
    }
    // Delivered as the view does: the handler may remove the monitor while it runs.
    void press(std::uint32_t code, ModifierFlags modifiers, std::optional<std::string> chars) {
        // Copied first because the handler may remove the monitor, and so clear handler, while it
        // is still running.
        auto h = handler;
        ASSERT_TRUE(h) << "no key monitor installed";
        h(RecordedKey{code, modifiers, std::move(chars)});
    }
    ShortcutRecorder::KeyHandler handler;
    int installed = 0;
};

class ShortcutRecorderTest : public testing::Test, protected test::SettingsWorld {
protected:
    ShortcutRecorderTest() { hotKeys.calls.clear(); }
    std::vector<std::string> shortcutFields() const {
        std::vector<std::string> fields;
        for (const auto& v : published)
            fields.push_back(std::to_string(v.hotKeyCode) + " " +
                             std::to_string(v.hotKeyModifiers) + " " + v.hotKeyLabel);
        return fields;
    }

    FakeKeyMonitors keys;
    ShortcutRecorder recorder{keys.installer()};
};

// Stored as 6144, the sum of the control (4096) and option (2048) masks seen in the cases below.
constexpr ModifierFlags controlOption{Modifier::control, Modifier::option};

TEST_F(ShortcutRecorderTest, RecordingControlOptionTStoresRegistersAndStops) {
    recorder.start();
    EXPECT_EQ(recorder.buttonTitle(), "Press a shortcut…");
    EXPECT_EQ(keys.installed, 1);
    keys.press(17, controlOption, "t");

    // The code, modifiers and label are written one at a time, so three publications appear with
    // the label last. The old hot key is unregistered before the new one is registered.
    EXPECT_THAT(shortcutFields(), ElementsAre("17 6144 ⌃⌥Space", "17 6144 ⌃⌥Space", "17 6144 ⌃⌥T"));
    EXPECT_THAT(hotKeys.calls, ElementsAre("unregister", "register 17 6144"));
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(keys.installed, 0);
    EXPECT_FALSE(recorder.problem());
    EXPECT_EQ(recorder.buttonTitle(), "Ctrl+Alt+T");
    EXPECT_TRUE(recorder.showsReset());
}

// Shift, Caps Lock and no modifier at all are all rejected. The problem is shown, nothing is
// stored or registered, and the monitor stays installed.
TEST_F(ShortcutRecorderTest, ShiftAloneIsNotEnoughAndRecordingGoesOn) {
    recorder.start();
    keys.press(0, {Modifier::shift, Modifier::capsLock}, "a");
    keys.press(0, {}, "a");
    EXPECT_EQ(recorder.problem(), ShortcutRecorder::missingModifierProblem);
    EXPECT_TRUE(recorder.recording());
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(hotKeys.calls.empty());
    EXPECT_TRUE(recorder.showsReset()) << "a problem shows Reset even for the default";
}

// Escape stops recording even when modifiers are held, keeps the stored shortcut, and leaves any
// problem already shown.
TEST_F(ShortcutRecorderTest, EscapeStopsAndKeepsTheStoredShortcutAndTheProblem) {
    recorder.start();
    keys.press(0, {Modifier::shift}, "a");
    keys.press(ShortcutRecorder::escapeKeyCode, controlOption, std::nullopt);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(keys.installed, 0);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(recorder.problem(), ShortcutRecorder::missingModifierProblem);
}

// A press with no key code is dropped without stopping recording or setting a problem.
TEST_F(ShortcutRecorderTest, KeysWithoutAVirtualCodeAreSwallowedAndIgnored) {
    recorder.start();
    keys.handler(std::nullopt);
    EXPECT_TRUE(recorder.recording());
    EXPECT_FALSE(recorder.problem());
}

// After registering 17 with 6144 is refused, each field is written back in turn to the earlier
// code 49 and its label, and that pair is registered again. Recording goes on, and the refusal
// message survives stop().
TEST_F(ShortcutRecorderTest, ARefusedCombinationRollsBackAndKeepsRecording) {
    hotKeys.refused.insert({17, 6144});
    recorder.start();
    keys.press(17, controlOption, "t");

    EXPECT_THAT(shortcutFields(), ElementsAre("17 6144 ⌃⌥Space", "17 6144 ⌃⌥Space", "17 6144 ⌃⌥T",
                                              "49 6144 ⌃⌥T", "49 6144 ⌃⌥T", "49 6144 ⌃⌥Space"));
    EXPECT_THAT(hotKeys.calls, ElementsAre("unregister", "register 17 6144", "register 49 6144"));
    EXPECT_EQ(hotKeys.registered, (test::FakeHotKeyRegistrar::Combination{49, 6144}));
    EXPECT_EQ(recorder.problem(),
              "Ctrl+Alt+T is already used by another app or by the system. Try a "
              "different combination.");
    EXPECT_TRUE(recorder.recording());
    recorder.stop();
    EXPECT_EQ(recorder.buttonTitle(), "Ctrl+Alt+Space");
    EXPECT_EQ(recorder.problem(),
              "Ctrl+Alt+T is already used by another app or by the system. Try a "
              "different combination.");
}

// Ctrl, Alt or Super alone is enough, also with Shift.
TEST_F(ShortcutRecorderTest, EachOfCtrlAltAndSuperMakesAShortcut) {
    struct Case {
        ModifierFlags modifiers;
        std::uint32_t mask;
        const char* label;
    };
    for (const Case& c :
         {Case{{Modifier::command}, 256, "⌘T"}, Case{{Modifier::option}, 2048, "⌥T"},
          Case{{Modifier::control}, 4096, "⌃T"},
          Case{{Modifier::shift, Modifier::command}, 768, "⇧⌘T"}}) {
        recorder.start();
        keys.press(17, c.modifiers, "t");
        EXPECT_FALSE(recorder.recording()) << c.label;
        EXPECT_FALSE(recorder.problem()) << c.label;
        EXPECT_EQ(values().hotKeyModifiers, c.mask) << c.label;
        EXPECT_EQ(values().hotKeyLabel, c.label);
        EXPECT_EQ(hotKeys.registered, (test::FakeHotKeyRegistrar::Combination{17, c.mask}));
    }
}

// A later accepted press clears the refusal message and ends recording.
TEST_F(ShortcutRecorderTest, AnAcceptedCombinationClearsAnEarlierRefusal) {
    hotKeys.refused.insert({17, 6144});
    recorder.start();
    keys.press(17, controlOption, "t");
    ASSERT_TRUE(recorder.problem());
    keys.press(16, controlOption, "y");
    EXPECT_FALSE(recorder.problem());
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Y");
}

// With no delegate nothing can be registered, so the press is refused and the default code 49 and
// its label stay stored.
TEST_F(ShortcutRecorderTest, WithoutADelegateEveryCombinationCountsAsRefused) {
    delegate.reset();
    recorder.start();
    keys.press(17, {Modifier::command}, "t");
    EXPECT_EQ(values().hotKeyCode, 49);
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space");
    EXPECT_TRUE(recorder.problem());
    EXPECT_TRUE(recorder.recording());
}

// Reset shows when the label differs from the default or a problem is shown. An accepted reset
// restores and registers 49 with 6144 and removes the monitor.
TEST_F(ShortcutRecorderTest, ResetAppearsExactlyForAnotherLabelOrAProblem) {
    EXPECT_FALSE(recorder.showsReset());
    recorder.apply(17, 6144, "⌃⌥T");
    EXPECT_TRUE(recorder.showsReset());

    recorder.start();
    recorder.reset();
    EXPECT_FALSE(recorder.recording()) << "an accepted Reset ends recording";
    EXPECT_EQ(keys.installed, 0);
    EXPECT_EQ(values().hotKeyLabel, "⌃⌥Space");
    EXPECT_EQ(hotKeys.registered, (test::FakeHotKeyRegistrar::Combination{49, 6144}));
    EXPECT_FALSE(recorder.showsReset());
}

// toggle stops a running recording and starts a stopped one. Stopping keeps the problem, while
// starting again clears it.
TEST_F(ShortcutRecorderTest, StartingAgainClearsTheProblemAndTheButtonToggles) {
    recorder.start();
    keys.press(0, {}, "a");
    recorder.toggle();
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.problem());
    recorder.toggle();
    EXPECT_TRUE(recorder.recording());
    EXPECT_FALSE(recorder.problem());
}

} // namespace
} // namespace driftdeck
