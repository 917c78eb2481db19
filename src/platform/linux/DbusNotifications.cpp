// The server's capabilities are asked before the first post (they decide whether the body is
// escaped); posts made meanwhile wait for that answer. Every reply carries a weak token to the
// state, so one arriving after destruction does nothing.
#include "platform/linux/DbusNotifications.h"

#include "platform/linux/ApplicationId.h"
#include "platform/linux/GlibHandles.h"

#include <deque>
#include <gio/gio.h>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace driftdeck {

namespace {

// The name, object path and interface of the Notifications service; subscribe() filters signals by
// the same sender, interface and path.
constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";
constexpr const char* serverInterface = "org.freedesktop.Notifications";

// Every notification carries this action key, and signalled() treats only an ActionInvoked with
// this key as a click.
constexpr const char* defaultAction = "default";
constexpr const char* defaultActionLabel = "Open";
constexpr const char* icon = "utilities-terminal";
constexpr const char* category = "im.received";
constexpr const char* soundName = "message-new-instant";

// Bounds for a long run against a server that is slow to answer or never closes anything.
constexpr std::size_t maxWaitingPosts = 32;
// remember() erases the smallest id once the map would grow past this.
constexpr std::size_t maxClickable = 256;

// Which of the three capabilities used here the server listed; each stays false unless its name
// appears.
struct Capabilities {
    bool actions = false;
    bool bodyMarkup = false;
    bool sound = false;
};

// Reads child 0 of the reply, a string array that GLib already checked against (as). A flag
// becomes true if its name appears anywhere in the array, so duplicates and unknown names change
// nothing.
Capabilities capabilitiesIn(GVariant* reply) {
    Capabilities found;
    VariantPtr names(g_variant_get_child_value(reply, 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, names.get());
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) {
        std::string_view capability = name;
        found.actions = found.actions || capability == "actions";
        found.bodyMarkup = found.bodyMarkup || capability == "body-markup";
        found.sound = found.sound || capability == "sound";
    }
    return found;
}

// Text from programs may hold invalid UTF-8 or NUL bytes, which D-Bus strings cannot carry.
std::string validText(const std::string& text) {
    CharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return valid.get();
}

std::string markupEscaped(const std::string& text) {
    CharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
    return escaped.get();
}

// Ends the subscription with its owner.
class SignalSubscription {
public:
    // Holds its own reference to the connection, so the unsubscribe in the destructor does not
    // depend on any other owner.
    SignalSubscription(GDBusConnection* connection, guint id)
        : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), id_(id) {}
    ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(connection_.get(), id_); }
    SignalSubscription(const SignalSubscription&) = delete;
    SignalSubscription& operator=(const SignalSubscription&) = delete;

private:
    ObjectPtr<GDBusConnection> connection_;
    guint id_;
};

} // namespace

// Kept in a shared_ptr so every pending call and the subscription can hold it weakly through a
// Pending.
struct DbusNotifications::State : std::enable_shared_from_this<State> {
    State(Log& log, std::string applicationName)
        : log(log), applicationName(std::move(applicationName)) {}
    // After the cancel, pending bus and method calls finish with a cancelled error. Their
    // callbacks still run, find the owner expired and only free their Pending.
    ~State() { g_cancellable_cancel(cancellable.get()); }

    // The user data of a call or subscription: the state, held weakly since the reply may
    // outlive it.
    struct Pending {
        std::weak_ptr<State> owner;
        UserInfo userInfo; // of a posted notification
    };
    // Each call gets a new Pending on the heap. The callback that receives it takes ownership and
    // deletes it; for the subscription, its destroy notifier does.
    gpointer pending(UserInfo userInfo = {}) {
        return new Pending{weak_from_this(), std::move(userInfo)};
    }

    // A finished call: its reply or error, and the state when it is still alive.
    struct Reply {
        std::unique_ptr<Pending> call;
        VariantPtr value;
        ErrorPtr error;
        std::shared_ptr<State> owner;
    };
    // Takes ownership of data, finishes the call and locks the owner; onCapabilities and
    // onNotified both use it.
    static Reply finish(GObject* source, GAsyncResult* result, gpointer data);

    void probe();
    void askCapabilities();
    void subscribe();
    void answered(const Capabilities& found);
    void failed(GError* error);
    void notify(const NotificationRequest& request);
    void remember(guint32 id, UserInfo userInfo);
    void signalled(const gchar* name, GVariant* parameters);
    void logOnce(GError* error);

    static void onBus(GObject*, GAsyncResult* result, gpointer data);
    static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data);
    static void onNotified(GObject* source, GAsyncResult* result, gpointer data);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* name, GVariant* parameters, gpointer data);

    Log& log;
    const std::string applicationName;
    sigc::signal<void(const UserInfo&)> clicked;

    // Cancelled in the destructor: calls in flight then end at once.
    ObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    ObjectPtr<GDBusConnection> connection;
    std::optional<SignalSubscription> subscription;

    // True from probe() until answered() or failed(), so requests made while a call is out start
    // no second call.
    bool probing = false;
    // Empty before the first answer, after failed() and after a failed Notify; post() probes
    // whenever it is empty.
    std::optional<Capabilities> capabilities;
    std::vector<std::function<void(bool)>> authorizationWaiters;
    std::deque<NotificationRequest> waitingPosts;
    std::map<guint32, UserInfo> clickable; // by the server's notification id
    // Set by the first failure that is logged; later failures stay silent for the life of the
    // object.
    bool logged = false;
};

// Connects to the session bus the first time; after that it reuses the connection and only asks
// for capabilities again. Whatever queues up meanwhile is served by answered() or failed().
void DbusNotifications::State::probe() {
    if (probing)
        return;
    probing = true;
    if (connection)
        askCapabilities();
    else
        g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), onBus, pending());
}

// The Pending is taken back first, so it is freed on every path, including when the state is gone.
void DbusNotifications::State::onBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> call(static_cast<Pending*>(data));
    GError* rawError = nullptr;
    ObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &rawError));
    ErrorPtr error(rawError);
    auto self = call->owner.lock();
    if (!self)
        return;
    if (!bus) {
        self->failed(error.get());
        return;
    }
    // The connection is kept, so later probes reuse it and no second subscription is made. The
    // subscription exists before any Notify, since posts wait for the capabilities answer asked
    // for below.
    self->connection = std::move(bus);
    self->subscribe();
    self->askCapabilities();
}

// A null member matches every signal name from the service; signalled() picks out the two it
// handles.
void DbusNotifications::State::subscribe() {
    // Only ids this object posted are remembered, so other applications' clicks pass by.
    guint id = g_dbus_connection_signal_subscribe(
        connection.get(), serverName, serverInterface, nullptr, serverPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onSignal, pending(),
        [](gpointer data) { delete static_cast<Pending*>(data); });
    // Resetting the subscription or destroying the state unsubscribes.
    subscription.emplace(connection.get(), id);
}

// A timeout of -1 uses GLib's default, so a server that never answers still ends in failed().
void DbusNotifications::State::askCapabilities() {
    g_dbus_connection_call(connection.get(), serverName, serverPath, serverInterface,
                           "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), onCapabilities,
                           pending());
}

void DbusNotifications::State::onCapabilities(GObject* source, GAsyncResult* result,
                                              gpointer data) {
    Reply reply = finish(source, result, data);
    if (!reply.owner)
        return;
    if (reply.value)
        reply.owner->answered(capabilitiesIn(reply.value.get()));
    else
        reply.owner->failed(reply.error.get());
}

// probing is cleared first, and std::exchange empties both lists before they are walked, so a post
// or request made from inside a waiter goes through normally. Example: three queued posts are sent
// in order, then each waiter gets whether the server offers actions.
void DbusNotifications::State::answered(const Capabilities& found) {
    probing = false;
    capabilities = found;
    for (const auto& request : std::exchange(waitingPosts, {}))
        notify(request);
    for (const auto& done : std::exchange(authorizationWaiters, {}))
        done(found.actions);
}

// Waiting posts are dropped, not retried, and every waiter gets false. capabilities stays empty,
// so the next post or request probes again over the same connection, if one was made.
void DbusNotifications::State::failed(GError* error) {
    probing = false;
    capabilities.reset();
    waitingPosts.clear();
    logOnce(error);
    for (const auto& done : std::exchange(authorizationWaiters, {}))
        done(false);
}

// Requires capabilities to be set: post() checks it, and answered() sets it before replaying.
void DbusNotifications::State::notify(const NotificationRequest& request) {
    // Only the body is markup; the summary is plain text by definition.
    std::string body = validText(request.body);
    // The body is escaped only for servers that parse markup; others show the text as it is.
    if (capabilities->bodyMarkup)
        body = markupEscaped(body);

    // The default action with its label is offered on every notification, so activating the
    // notification reports a click.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    g_variant_builder_add(&actions, "s", defaultAction);
    g_variant_builder_add(&actions, "s", defaultActionLabel);

    // Servers have no thread hint: they group by application, which desktop-entry names.
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string(category));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(applicationId));
    // Sound wanted: the sound name goes only to servers that list sound. Sound not wanted:
    // suppress-sound goes to every server.
    if (request.sound && capabilities->sound)
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(soundName));
    if (!request.sound)
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));

    std::string summary = validText(request.title);
    // A replaces-id of 0 asks for a new notification, and an expiry of -1 leaves the timeout to
    // the server. g_variant_new ends both builders.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", applicationName.c_str(), guint32(0), icon, summary.c_str(),
                      body.c_str(), &actions, &hints, gint32(-1));
    // The userInfo rides in the Pending, so onNotified can pair it with the id the server returns.
    g_dbus_connection_call(connection.get(), serverName, serverPath, serverInterface, "Notify",
                           parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable.get(), onNotified, pending(request.userInfo));
}

void DbusNotifications::State::onNotified(GObject* source, GAsyncResult* result, gpointer data) {
    Reply reply = finish(source, result, data);
    if (!reply.owner)
        return;
    if (!reply.value) {
        // The server may have gone or been replaced: the next post asks again.
        reply.owner->capabilities.reset();
        reply.owner->logOnce(reply.error.get());
        return;
    }
    // The id is remembered only once this reply arrives, so a click signalled before it is not
    // matched.
    guint32 id = 0;
    g_variant_get(reply.value.get(), "(u)", &id);
    reply.owner->remember(id, std::move(reply.call->userInfo));
}

DbusNotifications::State::Reply
DbusNotifications::State::finish(GObject* source, GAsyncResult* result, gpointer data) {
    Reply reply;
    reply.call.reset(static_cast<Pending*>(data));
    GError* error = nullptr;
    reply.value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    reply.error.reset(error);
    reply.owner = reply.call->owner.lock();
    return reply;
}

// An id seen again overwrites its entry. Example: with 256 held, a 257th id makes the map too big,
// so its smallest key is erased and 256 remain.
void DbusNotifications::State::remember(guint32 id, UserInfo userInfo) {
    clickable[id] = std::move(userInfo);
    // Servers hand out increasing ids: the smallest is the oldest.
    if (clickable.size() > maxClickable)
        clickable.erase(clickable.begin());
}

// The Pending belongs to the subscription and is deleted by its destroy notifier, so it is only
// read here.
void DbusNotifications::State::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* name, GVariant* parameters, gpointer data) {
    if (auto self = static_cast<Pending*>(data)->owner.lock())
        self->signalled(name, parameters);
}

// Parameters are checked for type before g_variant_get, so a signal with any other signature is
// ignored rather than misread.
void DbusNotifications::State::signalled(const gchar* name, GVariant* parameters) {
    guint32 id = 0;
    if (g_strcmp0(name, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        auto found = clickable.find(id);
        // Other action keys, and ids this object never posted or has forgotten, are ignored. A
        // clicked id stays until its notification closes.
        if (g_strcmp0(action, defaultAction) == 0 && found != clickable.end()) {
            UserInfo userInfo = found->second; // a handler may post and change the map
            clicked.emit(userInfo);
        }
    } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // A closed notification can no longer be clicked, so its user info goes.
        clickable.erase(id);
    }
}

// A cancelled error comes from the destructor's cancel, so it neither logs nor uses up the single
// log line. A null error logs the fallback text.
void DbusNotifications::State::logOnce(GError* error) {
    if (logged || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    logged = true;
    // Removes the remote D-Bus error name from the message, leaving only its text.
    if (error && g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    log.line(std::string("notifications are unavailable: ") +
             (error ? error->message : "no answer from the notification server"));
}

DbusNotifications::DbusNotifications(Log& log, std::string applicationName)
    : state_(std::make_shared<State>(log, std::move(applicationName))) {}

DbusNotifications::~DbusNotifications() = default;

// Capabilities are asked for again even when they are already known, and a null callback only
// starts that probe.
void DbusNotifications::requestAuthorization(std::function<void(bool granted)> done) {
    if (done)
        state_->authorizationWaiters.push_back(std::move(done));
    state_->probe();
}

// Sent at once when capabilities are known; otherwise queued while a probe runs. The queue keeps
// the newest 32, so a 33rd post drops the oldest.
void DbusNotifications::post(const NotificationRequest& request) {
    if (state_->capabilities) {
        state_->notify(request);
        return;
    }
    state_->waitingPosts.push_back(request);
    if (state_->waitingPosts.size() > maxWaitingPosts)
        state_->waitingPosts.pop_front();
    state_->probe();
}

sigc::signal<void(const UserInfo&)>& DbusNotifications::signalClicked() {
    return state_->clicked;
}

} // namespace driftdeck
