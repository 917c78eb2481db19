// The fake server assigns ids in arrival order and keeps no notification on screen: it only
// records, answers (or holds the answer) and sends the signals it is told to.
#include "gui/FakeNotificationServer.h"

namespace driftdeck::test {

namespace {

constexpr const char* name = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// NotificationClosed's reason for a notification closed by CloseNotification.
constexpr guint32 closedByCall = 3;

// Strings are kept as sent; any other value is stored in GVariant's text form without type
// annotations, so a boolean hint is stored as true.
std::string hintText(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    // g_variant_print returns a newly allocated string, so it is copied into the std::string
    // before being freed.
    gchar* printed = g_variant_print(value, FALSE);
    std::string text = printed;
    g_free(printed);
    return text;
}

} // namespace

FakeNotificationServer::FakeNotificationServer(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {}

FakeNotificationServer::~FakeNotificationServer() {
    // std::exchange empties held_ before the loop, so the loop works on its own copy. Each held
    // caller gets a D-Bus error, and the reply reference taken in onMethodCall is dropped unsent.
    for (auto& [invocation, reply] : std::exchange(held_, {})) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                   "the notification server stopped");
        g_variant_unref(reply);
    }
}

std::string FakeNotificationServer::start(GDBusConnection* connection) {
    // Only method calls are served: the property entries are null because the interface declares
    // no properties.
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    return service_.start(introspection, path, name, vtable, this, connection);
}

void FakeNotificationServer::setAnswering(bool answering) {
    answering_ = answering;
    if (!answering)
        return;
    // Held replies go out in the order the calls arrived. The reply is not floating, so the
    // invocation takes its own reference and ours is dropped afterwards.
    for (auto& [invocation, reply] : std::exchange(held_, {})) {
        g_dbus_method_invocation_return_value(invocation, reply);
        g_variant_unref(reply);
    }
}

void FakeNotificationServer::invokeAction(guint32 id, const std::string& action) {
    emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
}

void FakeNotificationServer::close(guint32 id, guint32 reason) {
    emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

void FakeNotificationServer::emit(const char* signal, GVariant* parameters) {
    // A null destination broadcasts the signal to every matching client, not only to the one that
    // called Notify. The null GError means a failure to emit goes unreported.
    g_dbus_connection_emit_signal(service_.connection(), nullptr, path, interface, signal,
                                  parameters, nullptr);
}

void FakeNotificationServer::onMethodCall(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation, gpointer self) {
    auto* server = static_cast<FakeNotificationServer*>(self);
    // reply() runs before the answering check, so a call is recorded even while its reply is held.
    // ref_sink turns the floating reply into a reference of our own, which either is sent now or
    // waits in held_.
    GVariant* reply = g_variant_ref_sink(server->reply(method, parameters));
    if (server->answering_) {
        g_dbus_method_invocation_return_value(invocation, reply);
        g_variant_unref(reply);
    } else {
        server->held_.emplace_back(invocation, reply);
    }
}

// The introspection data has already checked the arguments' types.
GVariant* FakeNotificationServer::reply(const std::string& method, GVariant* parameters) {
    // Every request is counted, and the capabilities are answered in the order given to the
    // constructor.
    if (method == "GetCapabilities") {
        ++capabilityRequests_;
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& capability : capabilities_)
            g_variant_builder_add(&names, "s", capability.c_str());
        return g_variant_new("(as)", &names);
    }
    if (method == "GetServerInformation")
        return g_variant_new("(ssss)", "Fake notification server", "Driftdeck tests", "1", "1.2");
    // The notification is recorded first so that notifications_.back() is the one just received,
    // and its id becomes the reply.
    if (method == "Notify") {
        record(parameters);
        return g_variant_new("(u)", notifications_.back().id);
    }
    // Only CloseNotification reaches this point. Its NotificationClosed signal is emitted before
    // the empty reply is returned, so while replies are held the signal still goes out at once.
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    closeRequests_.push_back(id);
    close(id, closedByCall);
    return g_variant_new("()");
}

void FakeNotificationServer::record(GVariant* parameters) {
    ReceivedNotification received;
    // Ids start at 1 and rise by one per Notify, even when replacesId names an earlier
    // notification.
    received.id = nextId_++;
    const gchar* appName = nullptr;
    const gchar* appIcon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The &s formats borrow strings from parameters, so they are copied into std::string right
    // away; as and a{sv} come back as heap iterators that are freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &received.replacesId, &appIcon,
                  &summary, &body, &actions, &hints, &received.expireTimeout);
    received.appName = appName;
    received.appIcon = appIcon;
    received.summary = summary;
    received.body = body;

    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action))
        received.actions.emplace_back(action);
    g_variant_iter_free(actions);

    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed, but each value is a new reference released on every round; a key sent
    // twice keeps its last value.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
        received.hints[key] = hintText(value);
        g_variant_unref(value);
    }
    g_variant_iter_free(hints);
    notifications_.push_back(std::move(received));
}

} // namespace driftdeck::test
