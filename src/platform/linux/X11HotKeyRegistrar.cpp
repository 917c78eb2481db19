// The grab lives on the root window of the default screen; presses reach us through a GDK
// filter on that window. X reports a grab that another client holds as BadAccess, and only
// asynchronously, so grabbing runs inside a GDK error trap whose pop waits for the answer.
#include "platform/linux/X11HotKeyRegistrar.h"

#include "platform/linux/GlibHandles.h"
#include "platform/linux/Milestones.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <array>
#include <gdk/gdkx.h>
#include <utility>

namespace driftdeck {

namespace {

struct KeyMapping {
    std::uint32_t virtualKeyCode;
    KeySym keysym;
};

// Virtual key codes of the keys the stored shortcuts use, and the X keysym each key carries on
// its first level; Delete is the backspace key, 117 the forward delete key.
constexpr std::array<KeyMapping, 73> keyMappings{{
    {0, XK_a},
    {1, XK_s},
    {2, XK_d},
    {3, XK_f},
    {4, XK_h},
    {5, XK_g},
    {6, XK_z},
    {7, XK_x},
    {8, XK_c},
    {9, XK_v},
    {11, XK_b},
    {12, XK_q},
    {13, XK_w},
    {14, XK_e},
    {15, XK_r},
    {16, XK_y},
    {17, XK_t},
    {31, XK_o},
    {32, XK_u},
    {34, XK_i},
    {35, XK_p},
    {37, XK_l},
    {38, XK_j},
    {40, XK_k},
    {45, XK_n},
    {46, XK_m},
    {18, XK_1},
    {19, XK_2},
    {20, XK_3},
    {21, XK_4},
    {22, XK_6},
    {23, XK_5},
    {25, XK_9},
    {26, XK_7},
    {28, XK_8},
    {29, XK_0},
    {24, XK_equal},
    {27, XK_minus},
    {30, XK_bracketright},
    {33, XK_bracketleft},
    {39, XK_apostrophe},
    {41, XK_semicolon},
    {42, XK_backslash},
    {43, XK_comma},
    {44, XK_slash},
    {47, XK_period},
    {50, XK_grave},
    {36, XK_Return},
    {48, XK_Tab},
    {49, XK_space},
    {51, XK_BackSpace},
    {53, XK_Escape},
    {115, XK_Home},
    {116, XK_Prior},
    {117, XK_Delete},
    {119, XK_End},
    {121, XK_Next},
    {123, XK_Left},
    {124, XK_Right},
    {125, XK_Down},
    {126, XK_Up},
    {122, XK_F1},
    {120, XK_F2},
    {99, XK_F3},
    {118, XK_F4},
    {96, XK_F5},
    {97, XK_F6},
    {98, XK_F7},
    {100, XK_F8},
    {101, XK_F9},
    {109, XK_F10},
    {103, XK_F11},
    {111, XK_F12},
}};

constexpr unsigned allModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The modifier that Num Lock sets on this keyboard (usually Mod2); 0 when it has none.
unsigned numLockMask(Display* display) {
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    if (numLock == 0)
        return 0;
    std::unique_ptr<XModifierKeymap, Release<XFreeModifiermap>> map(XGetModifierMapping(display));
    if (!map)
        return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                mask |= 1u << modifier;
        }
    }
    return mask;
}

struct Grab {
    unsigned keyCode;
    unsigned modifiers;
    unsigned locks; // Caps Lock and Num Lock: every subset of these is grabbed too

    template <typename F>
    void forEachVariant(F&& each) const {
        for (unsigned subset = locks;; subset = (subset - 1) & locks) {
            each(modifiers | subset);
            if (subset == 0)
                break;
        }
    }
};

} // namespace

struct X11HotKeyRegistrar::State {
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self);
    GdkFilterReturn keyEvent(const XKeyEvent& key, bool press);
    void ungrab(const Grab& grab);

    // Null without an X11 display.
    ObjectPtr<GdkDisplay> display;
    ObjectPtr<GdkWindow> root;
    Display* xDisplay = nullptr;
    Window xRoot = 0;

    std::function<void(std::uint32_t)> pressed;
    std::optional<Grab> grab;
    // Set from a press until its release: a held key's auto-repeat presses are not new presses.
    bool keyDown = false;
};

GdkFilterReturn X11HotKeyRegistrar::State::filter(GdkXEvent* native, GdkEvent*, gpointer self) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    return static_cast<State*>(self)->keyEvent(event->xkey, event->type == KeyPress);
}

GdkFilterReturn X11HotKeyRegistrar::State::keyEvent(const XKeyEvent& key, bool press) {
    if (!grab || key.keycode != grab->keyCode)
        return GDK_FILTER_CONTINUE;
    if (!press)
        return std::exchange(keyDown, false) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    if ((key.state & allModifiers & ~grab->locks) != grab->modifiers)
        return GDK_FILTER_CONTINUE;
    if (std::exchange(keyDown, true))
        return GDK_FILTER_REMOVE;
    // A copy, so that a handler which replaces itself does not destroy what is running.
    if (auto handler = pressed)
        handler(static_cast<std::uint32_t>(key.time));
    return GDK_FILTER_REMOVE;
}

void X11HotKeyRegistrar::State::ungrab(const Grab& old) {
    gdk_x11_display_error_trap_push(display.get());
    old.forEachVariant([&](unsigned modifiers) {
        XUngrabKey(xDisplay, static_cast<int>(old.keyCode), modifiers, xRoot);
    });
    gdk_x11_display_error_trap_pop_ignored(display.get());
    // The combination is free for others once this returns.
    XSync(xDisplay, False);
}

X11HotKeyRegistrar::X11HotKeyRegistrar() : state_(std::make_unique<State>()) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    state_->display.reset(GDK_DISPLAY(g_object_ref(display)));
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    state_->root.reset(GDK_WINDOW(g_object_ref(root)));
    state_->xDisplay = gdk_x11_display_get_xdisplay(display);
    state_->xRoot = gdk_x11_window_get_xid(root);
    gdk_window_add_filter(root, State::filter, state_.get());
}

X11HotKeyRegistrar::~X11HotKeyRegistrar() {
    if (!state_->display)
        return;
    unregisterKey();
    gdk_window_remove_filter(state_->root.get(), State::filter, state_.get());
}

bool X11HotKeyRegistrar::registerKey(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    unregisterKey();
    if (!state_->display)
        return false;
    const std::optional<unsigned> xCode = xKeyCode(keyCode);
    if (!xCode)
        return false;
    const Grab grab{*xCode, xModifiers(carbonModifiers), LockMask | numLockMask(state_->xDisplay)};

    gdk_x11_display_error_trap_push(state_->display.get());
    grab.forEachVariant([&](unsigned modifiers) {
        XGrabKey(state_->xDisplay, static_cast<int>(grab.keyCode), modifiers, state_->xRoot, False,
                 GrabModeAsync, GrabModeAsync);
    });
    if (gdk_x11_display_error_trap_pop(state_->display.get()) != 0) {
        // Some variants may have been granted before one was refused: none may stay.
        state_->ungrab(grab);
        return false;
    }
    state_->grab = grab;
    state_->keyDown = false;
    Milestones::once("hotkey-grabbed");
    return true;
}

void X11HotKeyRegistrar::unregisterKey() {
    if (auto old = std::exchange(state_->grab, std::nullopt))
        state_->ungrab(*old);
    state_->keyDown = false;
}

void X11HotKeyRegistrar::setPressedHandler(std::function<void(std::uint32_t)> handler) {
    state_->pressed = std::move(handler);
}

std::optional<RecordedKey> X11HotKeyRegistrar::recordedKey(std::uint32_t nativeKeyCode,
                                                           std::uint32_t nativeState) const {
    if (!state_->display || nativeKeyCode > 255)
        return std::nullopt;
    // The key's first level in the first group: what it produces without modifiers.
    const KeySym keysym =
        XkbKeycodeToKeysym(state_->xDisplay, static_cast<KeyCode>(nativeKeyCode), 0, 0);
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);

    RecordedKey recorded;
    bool known = false;
    for (const KeyMapping& mapping : keyMappings) {
        if (mapping.keysym == lower) {
            recorded.keyCode = mapping.virtualKeyCode;
            known = true;
            break;
        }
    }
    if (!known)
        return std::nullopt;

    if (nativeState & ControlMask)
        recorded.modifiers.insert(Modifier::control);
    if (nativeState & Mod1Mask)
        recorded.modifiers.insert(Modifier::option);
    if (nativeState & ShiftMask)
        recorded.modifiers.insert(Modifier::shift);
    if (nativeState & (Mod4Mask | GDK_SUPER_MASK))
        recorded.modifiers.insert(Modifier::command);
    if (nativeState & LockMask)
        recorded.modifiers.insert(Modifier::capsLock);

    // Control characters (Return, Escape, Delete) make no label text.
    const gunichar character = gdk_keyval_to_unicode(static_cast<guint>(keysym));
    if (character != 0 && g_unichar_isprint(character)) {
        std::array<gchar, 8> utf8{};
        const gint length = g_unichar_to_utf8(character, utf8.data());
        recorded.characters.emplace(utf8.data(), static_cast<std::size_t>(length));
    }
    return recorded;
}

std::optional<unsigned> X11HotKeyRegistrar::xKeyCode(std::uint32_t virtualKeyCode) const {
    if (!state_->display)
        return std::nullopt;
    for (const KeyMapping& mapping : keyMappings) {
        if (mapping.virtualKeyCode != virtualKeyCode)
            continue;
        const KeyCode code = XKeysymToKeycode(state_->xDisplay, mapping.keysym);
        if (code == 0)
            return std::nullopt;
        return code;
    }
    return std::nullopt;
}

unsigned X11HotKeyRegistrar::xModifiers(std::uint32_t carbonModifiers) {
    unsigned mask = 0;
    if (carbonModifiers & CarbonModifier::control)
        mask |= ControlMask;
    if (carbonModifiers & CarbonModifier::option)
        mask |= Mod1Mask;
    if (carbonModifiers & CarbonModifier::shift)
        mask |= ShiftMask;
    if (carbonModifiers & CarbonModifier::command)
        mask |= Mod4Mask;
    return mask;
}

} // namespace driftdeck
