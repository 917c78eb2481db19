// The dock reads the item's menu once, when the item has registered, and keeps to the calls a
// host makes around showing it. Its X events are looked at every 10 ms on the main loop.
#include "gui/FakeTrayDock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <memory>

namespace driftdeck::test {

namespace {

constexpr const char* menuInterface = "com.canonical.dbusmenu";
// In dbusmenu, id 0 is the root of the layout, whose children are the visible entries.
constexpr int rootId = 0;

// The rectangle is half-open: with x 10 and width 20, x values 10 through 29 are inside and 30 is
// not.
bool inside(int x, int y, const DesktopRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

} // namespace

// XOpenDisplay may return null, which start() reports. The one cancellable is shared by every bus
// call this dock makes.
FakeTrayDock::FakeTrayDock() : display_(XOpenDisplay(nullptr)), cancellable_(g_cancellable_new()) {}

FakeTrayDock::~FakeTrayDock() {
    // Cancelling makes each pending callback finish with an error and no reply, so the callback
    // returns before it touches a freed host.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // The timer is removed so that pump never runs on a destroyed dock.
    if (pumping_)
        g_source_remove(pumping_);
    if (display_)
        XCloseDisplay(display_); // takes the windows and the pointer grab with it
}

std::string FakeTrayDock::start() {
    if (!display_)
        return "no X display";
    // The watcher must be running before any window exists; an empty string means success.
    if (std::string error = watcher_.start(); !error.empty())
        return error;

    Window root = DefaultRootWindow(display_);
    dockWindow_ = XCreateSimpleWindow(display_, root, dock.x, dock.y, dock.width, dock.height, 0, 0,
                                      0x404040);
    Atom dockType = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, dockWindow_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dockType), 1);
    // Where it asks to be, not where a window manager would put a new window.
    XSizeHints place{};
    place.flags = USPosition | PPosition;
    place.x = dock.x;
    place.y = dock.y;
    XSetWMNormalHints(display_, dockWindow_, &place);
    XSelectInput(display_, dockWindow_, ButtonPressMask | ButtonReleaseMask);
    XMapWindow(display_, dockWindow_);

    XSetWindowAttributes popup{};
    // override_redirect keeps a window manager from moving or decorating the popup, so it stays at
    // menuX, menuY. It is created one row high and resized when opened.
    popup.override_redirect = True;
    popup.background_pixel = 0xf0f0f0;
    menuWindow_ =
        XCreateWindow(display_, root, menuX, menuY, menuWidth, rowHeight, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &popup);
    XSelectInput(display_, menuWindow_, ButtonPressMask | ButtonReleaseMask);
    // XSync makes the windows exist on the server before start() returns, and the 10 ms timer then
    // drives everything else.
    XSync(display_, False);
    pumping_ = g_timeout_add(10, pump, this);
    return {};
}

std::pair<int, int> FakeTrayDock::entryCentre(std::size_t index) const {
    // The result is the middle of row `index`: with a rowHeight of 20, index 2 gives y = menuY +
    // 50.
    return {menuX + menuWidth / 2, menuY + static_cast<int>(index) * rowHeight + rowHeight / 2};
}

gboolean FakeTrayDock::pump(gpointer self) {
    auto* host = static_cast<FakeTrayDock*>(self);
    // readMenu sets menuRead_ at once, so the layout is requested only once even while the reply
    // is pending.
    if (!host->menuRead_ && host->watcher_.hasItem())
        host->readMenu();
    // All queued events are drained on each tick, so several events arriving within 10 ms are
    // handled in order.
    while (XPending(host->display_)) {
        XEvent event;
        XNextEvent(host->display_, &event);
        host->handle(event);
    }
    return G_SOURCE_CONTINUE;
}

void FakeTrayDock::handle(const XEvent& event) {
    if (event.type != ButtonPress && event.type != ButtonRelease)
        return;
    const XButtonEvent& button = event.xbutton;
    if (!menuShown_) {
        if (event.type == ButtonPress && button.window == dockWindow_ &&
            inside(button.x_root, button.y_root, icon) && menuReady())
            openMenu(button.time);
        return;
    }
    // The menu holds the pointer: a release on an entry chooses it, a press elsewhere
    // dismisses the menu. The release of the press that opened it does neither.
    DesktopRect entries{menuX, menuY, menuWidth, static_cast<int>(entries_.size()) * rowHeight};
    // The row is the offset from the menu's top divided by rowHeight: with a rowHeight of 20, a
    // release at menuY + 45 chooses entry 2.
    bool onMenu = inside(button.x_root, button.y_root, entries);
    if (event.type == ButtonRelease && onMenu)
        closeMenu(button.time, (button.y_root - menuY) / rowHeight);
    else if (event.type == ButtonPress && !onMenu)
        closeMenu(button.time, -1);
}

void FakeTrayDock::openMenu(unsigned long time) {
    // Both calls are fire-and-forget. The window is sized to the entries read from the layout, and
    // the grab uses the opening press's time.
    callMenu("AboutToShow", g_variant_new("(i)", rootId));
    callMenu("Event", g_variant_new("(isvu)", rootId, "opened", g_variant_new_int32(0),
                                    static_cast<guint32>(time)));
    XResizeWindow(display_, menuWindow_, menuWidth,
                  static_cast<unsigned>(entries_.size()) * rowHeight);
    XMapRaised(display_, menuWindow_);
    XGrabPointer(display_, menuWindow_, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                 GrabModeAsync, None, None, time);
    XFlush(display_);
    menuShown_ = true;
}

void FakeTrayDock::closeMenu(unsigned long time, int chosen) {
    // The grab and window go first; a valid index then sends clicked before closed, while -1 or an
    // index out of range sends only closed.
    XUngrabPointer(display_, time);
    XUnmapWindow(display_, menuWindow_);
    XFlush(display_);
    menuShown_ = false;
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < entries_.size())
        callMenu("Event", g_variant_new("(isvu)", entries_[chosen], "clicked",
                                        g_variant_new_int32(0), static_cast<guint32>(time)));
    callMenu("Event", g_variant_new("(isvu)", rootId, "closed", g_variant_new_int32(0),
                                    static_cast<guint32>(time)));
}

void FakeTrayDock::callMenu(const char* method, GVariant* parameters) {
    // No reply type or handler is passed, so any reply is discarded.
    callItem(menuPath_, menuInterface, method, parameters, nullptr, nullptr);
}

void FakeTrayDock::callItem(const std::string& path, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType,
                            void (FakeTrayDock::*answered)(GVariant* reply)) {
    struct Call {
        FakeTrayDock* host;
        void (FakeTrayDock::*answered)(GVariant*);
    };
    g_dbus_connection_call(
        watcher_.connection(), watcher_.itemName().c_str(), path.c_str(), interface, method,
        parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
            // Each request owns one heap Call, and the unique_ptr frees it on every path,
            // including errors and cancellation.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &error);
            if (error)
                g_error_free(error); // failed, or cancelled with the host gone
            if (!reply)
                return;
            if (call->answered)
                (call->host->*call->answered)(reply);
            g_variant_unref(reply);
        },
        new Call{this, answered});
}

void FakeTrayDock::readMenu() {
    menuRead_ = true;
    // The item's Menu property holds the object path of its dbusmenu object.
    callItem(watcher_.itemPath(), "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
             &FakeTrayDock::takeMenuPath);
}

void FakeTrayDock::takeMenuPath(GVariant* reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The property is an object path, which g_variant_get_string reads like a string.
    menuPath_ = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    // An empty property list asks for all properties, and depth 1 limits the layout to the root's
    // direct children.
    const gchar* allProperties[] = {nullptr};
    callItem(menuPath_, menuInterface, "GetLayout",
             g_variant_new("(ii^as)", rootId, 1, allProperties), G_VARIANT_TYPE("(u(ia{sv}av))"),
             &FakeTrayDock::takeLayout);
}

void FakeTrayDock::takeLayout(GVariant* reply) {
    GVariant* children = nullptr;
    // The revision and the root's own id and properties are skipped, and only the children array
    // is kept.
    g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(&iter, "v", &child)) {
        gint32 id = 0;
        GVariant* properties = nullptr;
        // Each child's own children are ignored. An entry without a label gets an empty one, so
        // entries_ and labels_ stay index-aligned.
        g_variant_get(child, "(i@a{sv}av)", &id, &properties, nullptr);
        const gchar* label = nullptr;
        g_variant_lookup(properties, "label", "&s", &label);
        entries_.push_back(id);
        labels_.emplace_back(label ? label : "");
        g_variant_unref(properties);
        g_variant_unref(child);
    }
    g_variant_unref(children);
}

} // namespace driftdeck::test
