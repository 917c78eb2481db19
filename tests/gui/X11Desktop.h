// The X server as the window-manager tests see it: window properties and placement, another
// client's ordinary window, and a real window manager started on the test's display.
#pragma once

#include "gui/MainLoop.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/WindowStacking.h"

#include <chrono>
#include <gdk/gdk.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <vector>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace driftdeck::test::x11 {

using namespace std::chrono_literals;

inline Display* xDisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

inline Atom atom(const char* name) {
    return XInternAtom(xDisplay(), name, False);
}

inline std::vector<std::string> atomNames(Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(xDisplay(), window, atom(property), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(xDisplay(), atoms[i]);
            out.emplace_back(name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return out;
}

inline std::vector<Window> windowList(Window window, const char* property) {
    return windowListProperty(gdk_display_get_default(), window, property);
}

struct Placement {
    bool mapped = false;
    DesktopRect rect;
};

// Where the X server has the window, in root coordinates.
inline Placement placementOf(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(xDisplay(), window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(xDisplay(), window, DefaultRootWindow(xDisplay()), 0, 0, &x, &y, &child);
    return {attributes.map_state == IsViewable, {x, y, attributes.width, attributes.height}};
}

// An ordinary window of another client, to be the application that was active before.
class OtherApplication {
public:
    OtherApplication() : display_(XOpenDisplay(nullptr)) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 900, 200, 400, 300, 0,
                                      0, 0xffffff);
        XStoreName(display_, window_, "other");
        XMapWindow(display_, window_);
        // Processed before anyone asks about the window.
        XSync(display_, False);
    }
    ~OtherApplication() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    OtherApplication(const OtherApplication&) = delete;
    OtherApplication& operator=(const OtherApplication&) = delete;
    Window window() const { return window_; }
    // Asks again for the window to be mapped.
    void map() {
        XMapWindow(display_, window_);
        XFlush(display_);
    }

private:
    Display* display_;
    Window window_;
};

// Whether a window manager has put the window into a frame of its own.
inline bool framed(Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    Status queried = XQueryTree(xDisplay(), window, &root, &parent, &children, &count);
    bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (children)
        XFree(children);
    return !failed && queried && parent != root;
}

// The manager must not outlive a test that crashed.
inline void dieWithParent(gpointer) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// A window manager on the test's display, for the behaviour a window manager decides.
class WindowManager {
public:
    explicit WindowManager(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // Off the test's private bus: settings daemons it would start outlive the manager.
        std::unique_ptr<gchar*, Release<g_strfreev>> environment(
            g_environ_unsetenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS"));
        g_spawn_async(nullptr, args.data(), environment.get(),
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                  G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      dieWithParent, nullptr, &pid_, nullptr);
    }
    ~WindowManager() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Running, and GDK has noticed (it looks for a manager at most every 15 seconds). A
    // manager that has just set its properties may still be starting and drop a map request
    // (openbox does), so a window mapped now, and again, must get its frame first.
    bool ready() const {
        if (pid_ <= 0 || !runMainLoopUntil([] { return managed() && gdkSeesManager(); }, 30s))
            return false;
        OtherApplication probe;
        return runMainLoopUntil(
            [&] {
                if (framed(probe.window()))
                    return true;
                runMainLoopUntil([] { return false; }, 100ms);
                probe.map();
                return false;
            },
            10s);
    }

private:
    static bool managed() {
        return !atomNames(DefaultRootWindow(xDisplay()), "_NET_SUPPORTED").empty();
    }
    static bool gdkSeesManager() {
        return gdk_x11_screen_supports_net_wm_hint(
            gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
    }
    GPid pid_ = -1;
};

// Another application on its own connection to the same server.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    ~OtherClient() {
        if (display_)
            XCloseDisplay(display_);
    }

    bool connected() const { return display_ != nullptr; }

    // False when the server refuses the grab (another client holds it).
    bool grab(unsigned keyCode, unsigned modifiers) {
        XGrabKey(display_, static_cast<int>(keyCode), modifiers, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        return answeredWithoutError();
    }
    // Releases every grab of this key that this client holds.
    void ungrab(unsigned keyCode) {
        XUngrabKey(display_, static_cast<int>(keyCode), AnyModifier, DefaultRootWindow(display_));
        XSync(display_, False);
    }
    // Whether no other client holds the combination in any lock-modifier variant; grabs
    // nothing for longer than it takes to find out.
    bool canGrabEveryLockVariant(unsigned keyCode, unsigned modifiers) {
        bool all = true;
        for (unsigned locks : {0u, unsigned(LockMask), numLockMask(), LockMask | numLockMask()})
            all = grab(keyCode, modifiers | locks) && all;
        ungrab(keyCode);
        return all;
    }

    unsigned numLockMask() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }
    // Key presses this client has received so far (through its grabs).
    int keyPresses() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress)
                ++keyPresses_;
        }
        return keyPresses_;
    }
    void lockModifiers(unsigned mask, bool on) {
        XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display_, False);
    }

private:
    // Errors on this connection are recorded; others go to the handler GDK installed.
    bool answeredWithoutError() {
        failed_ = false;
        current = this;
        previous = XSetErrorHandler(record);
        XSync(display_, False);
        XSetErrorHandler(previous);
        current = nullptr;
        return !failed_;
    }
    static int record(Display* display, XErrorEvent* error) {
        if (current && display == current->display_) {
            current->failed_ = true;
            return 0;
        }
        return previous ? previous(display, error) : 0;
    }

    static inline OtherClient* current = nullptr;
    static inline XErrorHandler previous = nullptr;
    Display* display_;
    bool failed_ = false;
    int keyPresses_ = 0;
};

// A suite whose every test runs under a real window manager, started from the test's
// parameter (a command line); one that is not installed is skipped. `beforeManagerEnds`
// puts windows away while the manager still runs.
template <class Base>
class UnderWindowManager : public Base,
                           public testing::WithParamInterface<std::vector<std::string>> {
protected:
    void SetUp() override {
        CharPtr path(g_find_program_in_path(this->GetParam().front().c_str()));
        if (!path)
            GTEST_SKIP() << this->GetParam().front() << " is not installed";
        manager.emplace(this->GetParam());
        ASSERT_TRUE(manager->ready());
    }
    void TearDown() override {
        if (manager)
            beforeManagerEnds();
        manager.reset();
    }
    virtual void beforeManagerEnds() {}

public:
    // The window managers whose behaviour we rely on.
    static auto managers() {
        return testing::Values(
            std::vector<std::string>{"openbox", "--sm-disable"},
            std::vector<std::string>{"xfwm4", "--compositor=off", "--sm-client-disable"});
    }
    static std::string managerName(const testing::TestParamInfo<std::vector<std::string>>& info) {
        return info.param.front();
    }

protected:
    std::optional<WindowManager> manager;
};

} // namespace driftdeck::test::x11
