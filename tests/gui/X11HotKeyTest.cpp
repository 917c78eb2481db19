// The global shortcut on a real X server: key grabs pressed with xdotool (XTEST input, which
// the server routes to the grabbing client whatever has the focus), a second client holding
// a grab, lock modifiers switched on, and the key mapping read back.
#include "gui/MainLoop.h"
#include "platform/UserEventTime.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "shell/HotKey.h"
#include "shell/ShortcutFormat.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
// Xlib last: its macros (None, Bool, Status) clash with names in GoogleTest.
#include "gui/X11Desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace driftdeck {
namespace {

using test::x11::OtherClient;

constexpr std::uint32_t controlOption = CarbonModifier::control | CarbonModifier::option;
constexpr unsigned xControlAlt = ControlMask | Mod1Mask;

// Presses keys through xdotool and returns once the server has handled them.
void press(const std::string& keys, const char* command = "key") {
    std::vector<const char*> argv{"xdotool", command, keys.c_str(), nullptr};
    GError* rawError = nullptr;
    gint status = 0;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                     nullptr, nullptr, nullptr, nullptr, &status, &rawError);
    ErrorPtr error(rawError);
    ASSERT_TRUE(ran) << error->message;
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "xdotool " << command << " " << keys;
    // xdotool's requests are done when it exits; a round trip brings every event they caused
    // into our queue.
    gdk_display_sync(gdk_display_get_default());
}

// Switches lock modifiers on for its lifetime, so that no later test types with them on.
class LockedModifiers {
public:
    LockedModifiers(OtherClient& client, unsigned mask) : client_(client), mask_(mask) {
        client_.lockModifiers(mask_, true);
    }
    LockedModifiers(const LockedModifiers&) = delete;
    LockedModifiers& operator=(const LockedModifiers&) = delete;
    ~LockedModifiers() { client_.lockModifiers(mask_, false); }

private:
    OtherClient& client_;
    unsigned mask_;
};

class X11HotKeyTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(other.connected()); }
    void TearDown() override {
        hotKey.reset();
        registrar.reset();
        test::drainMainLoop();
    }

    // Waits for `expected` actions, then lets anything further that arrived run too.
    int actionsAfterwards(int expected) {
        test::runMainLoopUntil([&] { return actions >= expected; });
        test::drainMainLoop();
        return actions;
    }

    unsigned xKeyCode(std::uint32_t virtualKeyCode) {
        auto code = registrar->xKeyCode(virtualKeyCode);
        EXPECT_TRUE(code) << "virtual key code " << virtualKeyCode;
        return code.value_or(0);
    }

    OtherClient other;
    GlibMainQueue queue;
    int actions = 0;
    std::unique_ptr<X11HotKeyRegistrar> registrar = std::make_unique<X11HotKeyRegistrar>();
    std::vector<std::uint32_t> pressTimes;
    std::unique_ptr<HotKey> hotKey = std::make_unique<HotKey>(*registrar, queue, [this] {
        ++actions;
        pressTimes.push_back(UserEventTime::current());
    });
};

TEST_F(X11HotKeyTest, TheDefaultShortcutRunsTheActionOncePerPress) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(1), 1);
    press("ctrl+alt+space");
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(3), 3);
    // The window the action brings up answers the press with the press's own server time.
    ASSERT_EQ(pressTimes.size(), 3u);
    EXPECT_NE(pressTimes[0], 0u);
    EXPECT_LT(pressTimes[0], pressTimes[1]);
    EXPECT_LT(pressTimes[1], pressTimes[2]);

    press("ctrl+space");
    press("ctrl+alt+shift+space");
    EXPECT_EQ(actionsAfterwards(3), 3) << "other modifiers are other shortcuts";
}

TEST_F(X11HotKeyTest, FiresWithCapsLockAndNumLockOn) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    {
        LockedModifiers caps(other, LockMask);
        press("ctrl+alt+space");
        EXPECT_EQ(actionsAfterwards(1), 1) << "Caps Lock";
        ASSERT_NE(other.numLockMask(), 0u);
        LockedModifiers num(other, other.numLockMask());
        press("ctrl+alt+space");
        EXPECT_EQ(actionsAfterwards(2), 2) << "Caps Lock and Num Lock";
    }
    LockedModifiers num(other, other.numLockMask());
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(3), 3) << "Num Lock";
}

TEST_F(X11HotKeyTest, CommandIsTheSuperKey) {
    ASSERT_TRUE(hotKey->registerKey(96, CarbonModifier::command)); // F5
    press("ctrl+F5");
    press("super+F5");
    EXPECT_EQ(actionsAfterwards(1), 1);
}

// Counts the presses of one key that reach us, before any handler of ours sees them.
class KeyPresses {
public:
    explicit KeyPresses(unsigned keyCode) : keyCode_(keyCode) {
        gdk_window_add_filter(nullptr, count, this);
    }
    KeyPresses(const KeyPresses&) = delete;
    KeyPresses& operator=(const KeyPresses&) = delete;
    ~KeyPresses() { gdk_window_remove_filter(nullptr, count, this); }
    int seen() const { return seen_; }

private:
    static GdkFilterReturn count(GdkXEvent* native, GdkEvent*, gpointer self) {
        const auto* event = static_cast<const XEvent*>(native);
        auto* presses = static_cast<KeyPresses*>(self);
        if (event->type == KeyPress && event->xkey.keycode == presses->keyCode_)
            ++presses->seen_;
        return GDK_FILTER_CONTINUE;
    }
    unsigned keyCode_;
    int seen_ = 0;
};

TEST_F(X11HotKeyTest, HoldingTheKeyDownIsOnePress) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    KeyPresses presses(xKeyCode(49));
    press("ctrl+alt+space", "keydown");
    // The server's auto-repeat has pressed the key again, twice, before it is let go.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return presses.seen() >= 3; }))
        << "auto-repeat is off on this X server";
    press("ctrl+alt+space", "keyup");
    EXPECT_EQ(actionsAfterwards(1), 1);
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(2), 2);
}

TEST_F(X11HotKeyTest, AGrabHeldByAnotherClientIsRefusedAndLeavesNoneOfOurs) {
    const unsigned space = xKeyCode(49);
    // The other client holds only the plain variant, which we grab last: the lock variants
    // granted before it must be released again.
    ASSERT_TRUE(other.grab(space, xControlAlt));
    EXPECT_FALSE(hotKey->registerKey(49, controlOption));

    OtherClient probe;
    ASSERT_TRUE(probe.connected());
    for (unsigned locks : {unsigned(LockMask), other.numLockMask(), LockMask | other.numLockMask()})
        EXPECT_TRUE(probe.grab(space, xControlAlt | locks)) << "lock variant " << locks;
    probe.ungrab(space);

    // With Caps Lock on the other client's grab does not apply, and none of ours is left.
    LockedModifiers caps(other, LockMask);
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(0), 0);
}

TEST_F(X11HotKeyTest, AfterARefusalThePreviousShortcutDoesNothing) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    ASSERT_TRUE(other.grab(xKeyCode(17), xControlAlt)); // Control-Option-T
    EXPECT_FALSE(hotKey->registerKey(17, controlOption));

    press("ctrl+alt+space");
    press("ctrl+alt+t");
    EXPECT_EQ(actionsAfterwards(0), 0);

    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(1), 1);
}

TEST_F(X11HotKeyTest, RegisteringTheSameCombinationAgainSucceeds) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(1), 1);
}

TEST_F(X11HotKeyTest, ANewCombinationReleasesTheOldOne) {
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    ASSERT_TRUE(hotKey->registerKey(17, controlOption));
    EXPECT_TRUE(other.canGrabEveryLockVariant(xKeyCode(49), xControlAlt));

    press("ctrl+alt+space");
    EXPECT_EQ(actionsAfterwards(0), 0);
    press("ctrl+alt+t");
    EXPECT_EQ(actionsAfterwards(1), 1);
}

TEST_F(X11HotKeyTest, GoingAwayReleasesTheGrab) {
    const unsigned space = xKeyCode(49);
    ASSERT_TRUE(hotKey->registerKey(49, controlOption));
    EXPECT_FALSE(other.canGrabEveryLockVariant(space, xControlAlt));
    hotKey.reset();
    EXPECT_TRUE(other.canGrabEveryLockVariant(space, xControlAlt));

    ASSERT_TRUE(registrar->registerKey(49, controlOption));
    registrar.reset();
    EXPECT_TRUE(other.canGrabEveryLockVariant(space, xControlAlt));
}

TEST_F(X11HotKeyTest, KeysWithoutAVirtualKeyCodeAreRefused) {
    EXPECT_FALSE(registrar->registerKey(10, controlOption)); // the ISO section key
    EXPECT_FALSE(registrar->registerKey(200, controlOption));
    EXPECT_FALSE(registrar->xKeyCode(200));
}

struct Key {
    std::uint32_t keyCode;
    std::optional<std::string> characters;
};

TEST_F(X11HotKeyTest, TheKeyMappingRoundTrips) {
    const std::vector<Key> keys{
        {0, "a"},  {1, "s"},  {2, "d"},   {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},  {7, "x"},
        {8, "c"},  {9, "v"},  {11, "b"},  {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"},
        {17, "t"}, {31, "o"}, {32, "u"},  {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {40, "k"},
        {45, "n"}, {46, "m"}, {18, "1"},  {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"},
        {26, "7"}, {28, "8"}, {25, "9"},  {29, "0"}, {24, "="}, {27, "-"}, {30, "]"}, {33, "["},
        {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {47, "."}, {50, "`"}, {49, " "},
        {36, {}},  {48, {}},  {51, {}},   {53, {}},  {115, {}}, {116, {}}, {117, {}}, {119, {}},
        {121, {}}, {123, {}}, {124, {}},  {125, {}}, {126, {}}, {122, {}}, {120, {}}, {99, {}},
        {118, {}}, {96, {}},  {97, {}},   {98, {}},  {100, {}}, {101, {}}, {109, {}}, {103, {}},
        {111, {}},
    };
    for (const Key& key : keys) {
        const unsigned code = xKeyCode(key.keyCode);
        auto recorded = registrar->recordedKey(code, 0);
        ASSERT_TRUE(recorded) << "virtual key code " << key.keyCode;
        EXPECT_EQ(recorded->keyCode, key.keyCode);
        EXPECT_EQ(recorded->characters, key.characters) << "virtual key code " << key.keyCode;
        EXPECT_EQ(recorded->modifiers, ModifierFlags{});
    }

    const unsigned space = xKeyCode(49);
    for (std::uint32_t carbon = 0; carbon < 0x2000; carbon += 0x100) {
        auto recorded = registrar->recordedKey(space, X11HotKeyRegistrar::xModifiers(carbon));
        ASSERT_TRUE(recorded);
        const std::uint32_t known = carbon & 0x1B00;
        EXPECT_EQ(ShortcutFormat::carbonModifiers(recorded->modifiers), known) << carbon;
    }
    EXPECT_EQ(X11HotKeyRegistrar::xModifiers(CarbonModifier::command), unsigned(Mod4Mask));

    auto locked = registrar->recordedKey(space, ControlMask | LockMask | other.numLockMask());
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->modifiers, (ModifierFlags{Modifier::control, Modifier::capsLock}));

    // A key outside the table, such as the keypad's Enter, has no virtual key code.
    const KeyCode keypadEnter = XKeysymToKeycode(gdk_x11_get_default_xdisplay(), XK_KP_Enter);
    ASSERT_NE(keypadEnter, 0);
    EXPECT_FALSE(registrar->recordedKey(keypadEnter, 0));
}

} // namespace
} // namespace driftdeck
