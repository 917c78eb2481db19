// A bus daemon of one test's own in place of the session bus, for tests of desktop services:
// ctest runs tests in parallel processes that share one session bus, where they would compete
// for the services' names.
#pragma once

#include "gui/MainLoop.h"

#include <chrono>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

class PrivateSessionBus {
public:
    // Create it before anything asks for the session bus.
    PrivateSessionBus() {
        for (const char* variable : changedVariables) {
            const char* value = g_getenv(variable);
            saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
        }
        if (!runMainLoopUntil([] { return !sessionBusHeld(); }, std::chrono::seconds(2))) {
            failure_ = "an earlier test left a session bus connection alive in this process "
                       "(run each test in a process of its own, as ctest does)";
            return;
        }
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        // GTestDBus unsets it, but the X clients a test starts (xdotool, window managers)
        // need it; with the bus address set, nothing starts a bus through the display.
        for (const auto& [variable, value] : saved_)
            if (g_str_equal(variable, "DISPLAY") && value)
                g_setenv(variable, value->c_str(), TRUE);
    }

    ~PrivateSessionBus() {
        if (bus_) {
            // Replies of cancelled calls still hold the connection until they are dispatched.
            drainMainLoop();
            g_test_dbus_down(bus_);
            g_object_unref(bus_);
        }
        for (const auto& [variable, value] : saved_) {
            if (value)
                g_setenv(variable, value->c_str(), TRUE);
            else
                g_unsetenv(variable);
        }
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Why the private bus is not in place; empty when it is.
    const std::string& failure() const { return failure_; }

private:
    // GTestDBus changes these; they are put back afterwards.
    static constexpr const char* changedVariables[] = {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                       "DBUS_STARTER_ADDRESS",
                                                       "DBUS_STARTER_BUS_TYPE", "XDG_RUNTIME_DIR"};

    // Whether g_bus_get() would hand out a connection that is still alive rather than connect
    // to the private bus. Asked with an unreachable address, so that no connection is made.
    static bool sessionBusHeld() {
        std::optional<std::string> address;
        if (const char* value = g_getenv("DBUS_SESSION_BUS_ADDRESS"))
            address = value;
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/driftdeck-test-bus", TRUE);
        GError* error = nullptr;
        GDBusConnection* alive = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            g_setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), TRUE);
        else
            g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (error)
            g_error_free(error);
        if (!alive)
            return false;
        g_object_unref(alive);
        return true;
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::string failure_;
    GTestDBus* bus_ = nullptr;
};

} // namespace driftdeck::test
