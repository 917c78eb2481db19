// A desktop notification server for tests: it serves org.freedesktop.Notifications, records
// every notification it is sent and clicks or closes them on request.
#pragma once

#include "gui/BusService.h"

#include <gio/gio.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

struct ReceivedNotification {
    guint32 id = 0; // the id the server answered
    std::string appName;
    guint32 replacesId = 0;
    std::string appIcon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints; // strings as sent, other values printed
    gint32 expireTimeout = 0;
};

class FakeNotificationServer {
public:
    static std::vector<std::string> defaultCapabilities() {
        return {"actions", "body", "body-markup", "sound"};
    }

    explicit FakeNotificationServer(std::vector<std::string> capabilities = defaultCapabilities());
    // Calls still held are answered with an error, so no caller waits for a reply forever.
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Owns the server's name on `connection`, or on a connection of its own to the session
    // bus when none is given; an error text when that is impossible.
    std::string start(GDBusConnection* connection = nullptr);

    // While not answering, calls are recorded but their replies held; answering again sends
    // the held replies in order.
    void setAnswering(bool answering);
    std::size_t heldCalls() const { return held_.size(); }

    // The signals a user's click or the server's closing sends.
    void invokeAction(guint32 id, const std::string& action);
    void close(guint32 id, guint32 reason);

    const std::vector<ReceivedNotification>& notifications() const { return notifications_; }
    int capabilityRequests() const { return capabilityRequests_; }
    const std::vector<guint32>& closeRequests() const { return closeRequests_; }

private:
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    GVariant* reply(const std::string& method, GVariant* parameters);
    void record(GVariant* parameters);
    void emit(const char* signal, GVariant* parameters);

    std::vector<std::string> capabilities_;
    bool answering_ = true;
    // Each held call with its reply, referenced until it is sent.
    std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> held_;
    guint32 nextId_ = 1;
    std::vector<ReceivedNotification> notifications_;
    int capabilityRequests_ = 0;
    std::vector<guint32> closeRequests_;
    BusService service_;
};

} // namespace driftdeck::test
