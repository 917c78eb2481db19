// Activation goes through the window manager as a pager would ask for it (EWMH source 2):
// the user asked for it, so focus-stealing prevention must not refuse it.
#include "platform/linux/X11Workspace.h"

#include "platform/linux/GlibHandles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>

namespace driftdeck {

namespace {

// What reveal() shows, kept while its asynchronous calls run.
struct RevealRequest {
    std::string uri;
    std::filesystem::path folder;
};

// Opens the request's folder (the request is taken over) with the default application for
// folders, without waiting.
void openFolder(RevealRequest* request) {
    std::unique_ptr<RevealRequest> owned(request);
    CharPtr uri(g_filename_to_uri(owned->folder.c_str(), nullptr, nullptr));
    if (uri)
        g_app_info_launch_default_for_uri_async(
            uri.get(), nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer) {
                GError* raw = nullptr;
                g_app_info_launch_default_for_uri_finish(result, &raw);
                ErrorPtr error(raw);
            },
            nullptr);
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// Whether the window still exists (an application may have quit since).
bool exists(Display* display, Window window) {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(display, window, &attributes);
    return gdk_x11_display_error_trap_pop(gdkDisplay) == 0 && found != 0;
}

} // namespace

bool X11Workspace::isApplicationActive() const {
    GList* toplevels = gtk_window_list_toplevels();
    bool active = false;
    for (GList* item = toplevels; item && !active; item = item->next)
        active = gtk_window_is_active(GTK_WINDOW(item->data));
    g_list_free(toplevels);
    return active;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    Display* display = xDisplay();
    if (!display)
        return std::nullopt;
    Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || !data)
        return std::nullopt;
    // Xlib hands 32-bit items to clients as longs.
    Window window = *reinterpret_cast<Window*>(data.get());
    if (window == None)
        return std::nullopt;
    return RunningApplication{window};
}

void X11Workspace::activate(const RunningApplication& application) {
    Display* display = xDisplay();
    auto window = static_cast<Window>(application.window);
    if (!display || window == None || !exists(display, window))
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager, on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

bool X11Workspace::isInstalled(const std::string& program) const {
    return CharPtr(g_find_program_in_path(program.c_str())) != nullptr;
}

bool X11Workspace::launch(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    GError* raw = nullptr;
    bool started = g_spawn_async(nullptr, arguments.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                 nullptr, nullptr, &raw);
    ErrorPtr error(raw);
    return started;
}

// The file manager is asked through the freedesktop FileManager1 interface, which starts one
// that is installed but not running; only when none answers is the folder opened instead, with
// the desktop's default application for folders. Nothing here waits.
void X11Workspace::reveal(const std::filesystem::path& file) {
    CharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    auto* request = new RevealRequest{uri ? uri.get() : "", file.parent_path()};
    if (!uri)
        return openFolder(request);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* request = static_cast<RevealRequest*>(data);
            ObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
            if (!bus)
                return openFolder(request);
            const gchar* uris[] = {request->uri.c_str(), nullptr};
            g_dbus_connection_call(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* request = static_cast<RevealRequest*>(data);
                    VariantPtr reply(
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                    if (reply)
                        delete request;
                    else
                        openFolder(request);
                },
                request);
        },
        request);
}

} // namespace driftdeck
