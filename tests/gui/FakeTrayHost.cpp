/*
 * Implements the watcher and its built-in host on a bus connection held by a BusService. A
 * RegisterStatusNotifierItem call records the caller's unique name and the item's object path,
 * subscribes to that item's NewIcon signal and reads the icon straight away. Each read is an
 * asynchronous Properties.GetAll whose reply becomes one Icon appended to icons_, after the named
 * PNG has been loaded and its corner tested. All reads share cancellable_, which the destructor
 * cancels before it unsubscribes, drains the main loop and releases the cancellable, so a reply
 * that is still in flight cannot reach a destroyed host.
 */
#include "gui/FakeTrayHost.h"

#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace driftdeck::test {

namespace {

// The well-known watcher name and object path that items look for, and the item interface whose
// properties are read and whose NewIcon signal is watched.
constexpr const char* name = "org.kde.StatusNotifierWatcher";
constexpr const char* path = "/StatusNotifierWatcher";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

// Only RegisterStatusNotifierItem is acted on; the other declared method is answered with an empty
// reply, and neither declared signal is ever emitted here.
constexpr const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Returns "" when the key is absent or its value is not a string. The "&s" pointer borrows from
// `properties`, so it is copied into the returned string before the caller unrefs the dictionary.
std::string stringProperty(GVariant* properties, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(properties, key, "&s", &value) && value ? value : "";
}

} // namespace

// Tests a single pixel, 7 columns in from the right edge and 3 rows up from the bottom; on a 32 ×
// 32 icon that is (25, 29). It counts as orange when red is above 200, green above 100 and blue
// below 60. It reads at least three channels in R, G, B order and expects the icon to be at least
// 7 × 3.
bool hasBadgeDisc(GdkPixbuf* icon) {
    int x = gdk_pixbuf_get_width(icon) - 7, y = gdk_pixbuf_get_height(icon) - 3;
    const guchar* pixel = gdk_pixbuf_get_pixels(icon) + y * gdk_pixbuf_get_rowstride(icon) +
                          x * gdk_pixbuf_get_n_channels(icon);
    return pixel[0] > 200 && pixel[1] > 100 && pixel[2] < 60;
}

// Cancelling first makes every pending GetAll finish with an error, which the callback ignores.
// Unsubscribing stops NewIcon from starting new reads. The drain lets the cancelled callbacks run
// while this object still exists, and only then is the cancellable released.
FakeTrayHost::~FakeTrayHost() {
    g_cancellable_cancel(cancellable_);
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(service_.connection(), subscription_);
    drainMainLoop();
    g_object_unref(cancellable_);
}

std::string FakeTrayHost::start() {
    // The null set-property slot makes every property read-only, and `this` comes back as the user
    // data of both callbacks.
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    return service_.start(introspection, path, name, vtable, this);
}

// Every method, including RegisterStatusNotifierHost, gets an empty reply. Only an item
// registration changes any state.
void FakeTrayHost::onMethodCall(GDBusConnection* connection, const gchar* sender, const gchar*,
                                const gchar*, const gchar* method, GVariant* parameters,
                                GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeTrayHost*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // Items name their object path (or, by the older form, a bus name at the usual path).
        self->item_ = sender;
        // For example, "/org/ayatana/NotificationItem/x" is kept as the path, while ":1.42" or
        // "org.example.Tray" falls back to "/StatusNotifierItem". The bus name used for calls is
        // always the sender.
        self->itemPath_ = service && service[0] == '/' ? service : "/StatusNotifierItem";
        // The match rule takes only NewIcon from this sender at this path. The handler ignores the
        // signal's arguments and re-reads both properties.
        self->subscription_ = g_dbus_connection_signal_subscribe(
            connection, sender, itemInterface, "NewIcon", self->itemPath_.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer host) { static_cast<FakeTrayHost*>(host)->readIcon(); },
            self, nullptr);
        // Reading now gives icons_ its first entry at registration, before any NewIcon arrives.
        self->readIcon();
    }
    // A null value answers with an empty tuple, which is the reply both Register methods declare.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Reports a host as always registered, so items treat a tray as present. Any other property, which
// can only be RegisteredStatusNotifierItems, lists the one item, and the list is empty until an
// item registers.
GVariant* FakeTrayHost::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<FakeTrayHost*>(data);
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion")
        return g_variant_new_int32(0);
    const gchar* items[] = {self->item_.c_str(), nullptr};
    return g_variant_new_strv(items, self->item_.empty() ? 0 : 1);
}

// Reads the icon as a host does on NewIcon: both properties, then the file they name.
void FakeTrayHost::readIcon() {
    // Errors are not collected, so a failed or cancelled call only shows up as a null reply in the
    // callback. `this` is passed raw, and the destructor's cancel-then-drain keeps it valid for as
    // long as the callback can run.
    g_dbus_connection_call(
        service_.connection(), item_.c_str(), itemPath_.c_str(), "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", itemInterface), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply)
                return; // cancelled with the host, or the item is gone
            auto* self = static_cast<FakeTrayHost*>(data);
            // Child 0 of the "(a{sv})" reply is the property dictionary.
            GVariant* properties = g_variant_get_child_value(reply, 0);
            Icon icon{stringProperty(properties, "IconName"),
                      stringProperty(properties, "IconThemePath"), false, false};
            g_variant_unref(properties);
            g_variant_unref(reply);
            // For example, themePath "/tmp/icons" and name "badge" give "/tmp/icons/badge.png".
            auto file = std::filesystem::path(icon.themePath) / (icon.name + ".png");
            // A missing or undecodable file leaves both flags false.
            if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) {
                icon.fileLoaded = true;
                icon.orangeCorner = hasBadgeDisc(pixbuf);
                g_object_unref(pixbuf);
            }
            // An entry is appended for every reply, whether or not the file loaded, so icons_
            // counts reads that were answered.
            self->icons_.push_back(std::move(icon));
        },
        this);
}

} // namespace driftdeck::test
