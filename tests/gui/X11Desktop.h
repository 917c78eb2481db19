// The X server as the window-manager tests see it: window properties and placement, another
// client's ordinary window, and a real window manager started on the test's display.
#pragma once

#include "gui/MainLoop.h"
#include "gui/XClients.h"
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

// The shared X clients, under the names these tests use.
using test::atom;
using test::atomNames;
using test::dieWithParent;
using test::framed;
using test::OtherApplication;
using test::Placement;
using test::placementOf;
using test::windowList;
using test::WindowManager;
using test::xDisplay;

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

    // Whether no client holds the keyboard: this one takes it and gives it back at once.
    bool keyboardFree() {
        const int status = XGrabKeyboard(display_, DefaultRootWindow(display_), False,
                                         GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            XUngrabKeyboard(display_, CurrentTime);
        XSync(display_, False);
        return status == GrabSuccess;
    }

    unsigned numLockMask() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }
    // Key presses this client has received so far (through its grabs).
    int keyPresses() {
        XSync(display_, False);
        return countKeyPresses(display_, keyPresses_);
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
