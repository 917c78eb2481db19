// Other X clients and X state for tests on a real X server: the atoms and window lists of
// the window manager's properties, where a window is, an ordinary window of another
// application (which may record the keys it receives) and a real window manager.
#pragma once

#include "gui/MainLoop.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/WindowStacking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h> // before Xlib's macros
#include <memory>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool) would rename GoogleTest's own names: include this last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace driftdeck::test {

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

// Adds the key presses waiting on `display` to `count` and answers it.
inline int countKeyPresses(Display* display, int& count) {
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress)
            ++count;
    }
    return count;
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

// A window of another X client, on a connection of its own: what it asks flushes nothing of
// ours. Set up by the subclass, then mapped with `mapNow`.
class ClientWindow {
public:
    ClientWindow(int x, int y, unsigned width, unsigned height, unsigned long background)
        : display_(XOpenDisplay(nullptr)),
          window_(XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0,
                                      0, background)) {}
    ~ClientWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;
    Window window() const { return window_; }

protected:
    // Processed before anyone asks about the window.
    void mapNow() {
        XMapWindow(display_, window_);
        XSync(display_, False);
    }

    Display* display_;
    Window window_;
};

// An ordinary window of another client, to be the application that was active before. It
// counts the keys it is sent: keys meant for Driftdeck must never reach it.
class OtherApplication : public ClientWindow {
public:
    OtherApplication() : ClientWindow(900, 200, 400, 300, 0xffffff) {
        XStoreName(display_, window_, "other");
        XSelectInput(display_, window_, KeyPressMask);
        mapNow();
    }
    // Asks again for the window to be mapped.
    void map() {
        XMapWindow(display_, window_);
        XFlush(display_);
    }
    // The key presses received so far.
    int keyPresses() { return countKeyPresses(display_, keyPresses_); }

private:
    int keyPresses_ = 0;
};

// The window manager's close button: it asks the window manager to close the window.
inline void closeThroughWindowManager(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or the user
    XSendEvent(xDisplay(), DefaultRootWindow(xDisplay()), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(xDisplay());
}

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
        // A manager killed a moment ago (the previous test's, an end-to-end script's) holds the
        // screen until the server has closed its connection, and a new one that finds it there
        // gives up at once.
        runMainLoopUntil([] { return screenIsFree(); }, std::chrono::seconds(30));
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
    // xfwm4 quits its main loop from its SIGTERM handler and can deadlock there: a manager
    // still running after a grace period is killed, so the test ends rather than hangs.
    ~WindowManager() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int tries = 0; tries < 100; ++tries) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0)
                return;
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Running, and GDK has noticed (it looks for a manager at most every 15 seconds). A
    // manager that has just set its properties may still be starting and drop a map request
    // (openbox does), so a window mapped now, and again, must get its frame first.
    // One deadline for all of it: a loaded machine may take long over any step.
    bool ready() const {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        };
        if (pid_ <= 0 || !runMainLoopUntil([] { return managed() && gdkSeesManager(); }, left()))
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
            left());
    }

private:
    // No manager holds the screen's selection.
    static bool screenIsFree() {
        std::string selection = "WM_S" + std::to_string(DefaultScreen(xDisplay()));
        return XGetSelectionOwner(xDisplay(), atom(selection.c_str())) == None;
    }
    // An ended manager leaves its properties on the root window, but its check window, which
    // the server destroys with its connection, goes with it.
    static bool managed() {
        Window root = DefaultRootWindow(xDisplay());
        auto check = windowList(root, "_NET_SUPPORTING_WM_CHECK");
        return !check.empty() && exists(check.front()) &&
               !atomNames(root, "_NET_SUPPORTED").empty();
    }
    static bool exists(Window window) {
        GdkDisplay* display = gdk_display_get_default();
        XWindowAttributes attributes{};
        gdk_x11_display_error_trap_push(display);
        Status found = XGetWindowAttributes(xDisplay(), window, &attributes);
        return gdk_x11_display_error_trap_pop(display) == 0 && found;
    }
    static bool gdkSeesManager() {
        return gdk_x11_screen_supports_net_wm_hint(
            gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
    }
    GPid pid_ = -1;
};

} // namespace driftdeck::test
