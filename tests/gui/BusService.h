// One object served under a well-known name, for the fake desktop services of the tests: on a
// connection of its own to the session bus (so its traffic really crosses the bus) or on one
// it is given.
#pragma once

#include "gui/MainLoop.h"

#include <gio/gio.h>
#include <string>

namespace driftdeck::test {

// Holds a bus connection, one exported object and one name ownership, and gives each of them back
// in the destructor.
class BusService {
public:
    BusService() = default;
    // The name is released first, then the object, then the connection, and the introspection data
    // last, because the registration was made from it.
    ~BusService() {
        if (ownership_)
            g_bus_unown_name(ownership_);
        if (registration_)
            g_dbus_connection_unregister_object(connection_, registration_);
        // Only a connection opened by `start` is closed; a connection passed in by the caller
        // stays open for its owner, and this object just drops its reference.
        if (connection_ && ownsConnection_)
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        if (connection_)
            g_object_unref(connection_);
        if (node_)
            g_dbus_node_info_unref(node_);
    }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Serves the XML's first interface at `path` through `vtable` and owns `name`; an error
    // text when that is impossible.
    std::string start(const std::string& introspection, const char* path, const char* name,
                      const GDBusInterfaceVTable& vtable, gpointer object,
                      GDBusConnection* given = nullptr) {
        GError* error = nullptr;
        if (given) {
            // A reference is taken so that the destructor's unref balances out for a connection
            // passed in by the caller too.
            connection_ = G_DBUS_CONNECTION(g_object_ref(given));
        } else {
            gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!address)
                return takeMessage(error);
            // Opening a new connection, rather than using the shared one, makes the calls between
            // this service and a client in the same process go over the bus; the message-bus flag
            // has it register with the bus before it is returned.
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
            if (!connection_)
                return takeMessage(error);
            // This is set only after the connection exists, so a failed open is never closed.
            ownsConnection_ = true;
        }

        node_ = g_dbus_node_info_new_for_xml(introspection.c_str(), &error);
        if (!node_)
            return takeMessage(error);
        // Only the first interface in the XML is served; `object` is passed as the user data to
        // the vtable's handlers, and no free function is given, so the caller keeps owning it.
        registration_ = g_dbus_connection_register_object(connection_, path, node_->interfaces[0],
                                                          &vtable, object, nullptr, &error);
        if (!registration_)
            return takeMessage(error);

        // Both callbacks write into this object through `this`, which is why copying is deleted:
        // the object must stay where it is for as long as the name is owned.
        ownership_ = g_bus_own_name_on_connection(
            connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<BusService*>(self)->name_ = Name::owned;
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<BusService*>(self)->name_ = Name::lost;
            },
            this, nullptr);
        // The main loop turns until one of the two callbacks has run; if it stops before that,
        // `name_` is still waiting and the check below reports failure.
        runMainLoopUntil([this] { return name_ != Name::waiting; });
        if (name_ != Name::owned)
            return std::string("the name ") + name + " was not acquired";
        return {};
    }

    // The connection is borrowed: callers do not unref it.
    GDBusConnection* connection() const { return connection_; }

private:
    enum class Name { waiting, owned, lost };

    // Takes ownership of `error` and frees it; a null error still gives a message.
    static std::string takeMessage(GError* error) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return message;
    }

    Name name_ = Name::waiting;
    bool ownsConnection_ = false;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    guint ownership_ = 0;
};

} // namespace driftdeck::test
