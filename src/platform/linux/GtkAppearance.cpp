// The system colour scheme comes from the XDG desktop portal's Settings interface: read once
// asynchronously at construction, then followed through SettingChanged. Until the portal
// answers (or when it has no preference) the GTK theme decides.
#include "platform/linux/GtkAppearance.h"

#include "common/Subscription.h"
#include "platform/linux/GlibHandles.h"

#include <algorithm>
#include <cctype>
#include <gtkmm.h>
#include <optional>
#include <string>

namespace driftdeck {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

constexpr guint32 preferDark = 1;
constexpr guint32 preferLight = 2;

// The colour scheme inside a setting's value; Read wraps it in one more variant than ReadOne.
std::optional<guint32> colorScheme(GVariant* value) {
    VariantPtr current(g_variant_ref(value));
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
        current.reset(g_variant_get_variant(current.get()));
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32))
        return std::nullopt;
    return g_variant_get_uint32(current.get());
}

bool containsDark(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("dark") != std::string::npos;
}

} // namespace

struct GtkAppearance::State {
    State();
    ~State();

    void bus(GDBusConnection* connection);
    void read(const char* method, GAsyncReadyCallback done);
    void scheme(std::optional<guint32> value);
    bool preferDarkTheme() const;
    void setPreferDarkTheme();

    static void onBus(GObject*, GAsyncResult* result, gpointer self);
    static void onReadOne(GObject* source, GAsyncResult* result, gpointer self);
    static void onRead(GObject* source, GAsyncResult* result, gpointer self);
    static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer self);

    Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default();
    Glib::RefPtr<Gdk::Screen> screen = Gdk::Screen::get_default();
    bool initialPreferDark = settings->property_gtk_application_prefer_dark_theme().get_value();
    Name applied = Name::none;
    bool applying = false;
    std::optional<guint32> portalScheme;
    sigc::signal<void()> changed;

    // Cancelled in the destructor: a pending D-Bus reply then reports cancellation and never
    // touches this state again.
    ObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    ObjectPtr<GDBusConnection> connection;
    guint settingChangedSubscription = 0;

    ScopedConnection themeNameChanged;
    ScopedConnection preferDarkChanged;
    ScopedConnection compositedChanged;
};

GtkAppearance::State::State() {
    auto notify = [this] {
        if (!applying)
            changed.emit();
    };
    themeNameChanged = settings->property_gtk_theme_name().signal_changed().connect(notify);
    preferDarkChanged =
        settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(notify);
    if (screen)
        compositedChanged = screen->signal_composited_changed().connect(notify);
    g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), onBus, this);
}

GtkAppearance::State::~State() {
    g_cancellable_cancel(cancellable.get());
    if (settingChangedSubscription != 0)
        g_dbus_connection_signal_unsubscribe(connection.get(), settingChangedSubscription);
}

void GtkAppearance::State::onBus(GObject*, GAsyncResult* result, gpointer self) {
    GError* rawError = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &rawError);
    ErrorPtr error(rawError);
    if (!connection)
        return; // cancelled (the state is gone) or no session bus: the theme decides
    static_cast<State*>(self)->bus(connection);
}

void GtkAppearance::State::bus(GDBusConnection* bus) {
    connection.reset(bus);
    // Subscribed before reading so that no change between the two is missed.
    settingChangedSubscription = g_dbus_connection_signal_subscribe(
        connection.get(), portalName, settingsInterface, "SettingChanged", portalPath,
        appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, this, nullptr);
    read("ReadOne", onReadOne);
}

void GtkAppearance::State::read(const char* method, GAsyncReadyCallback done) {
    g_dbus_connection_call(connection.get(), portalName, portalPath, settingsInterface, method,
                           g_variant_new("(ss)", appearanceNamespace, colorSchemeKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(),
                           done, this);
}

void GtkAppearance::State::onReadOne(GObject* source, GAsyncResult* result, gpointer self) {
    GError* rawError = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
    ErrorPtr error(rawError);
    if (reply) {
        VariantPtr value(g_variant_get_child_value(reply.get(), 0));
        static_cast<State*>(self)->scheme(colorScheme(value.get()));
    } else if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        // Portals older than ReadOne only offer the deprecated Read.
        static_cast<State*>(self)->read("Read", onRead);
    }
}

void GtkAppearance::State::onRead(GObject* source, GAsyncResult* result, gpointer self) {
    GError* rawError = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
    ErrorPtr error(rawError);
    if (!reply)
        return;
    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
    static_cast<State*>(self)->scheme(colorScheme(value.get()));
}

void GtkAppearance::State::onSettingChanged(GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar*, GVariant* parameters,
                                            gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const gchar* settingNamespace = nullptr;
    const gchar* key = nullptr;
    GVariant* rawValue = nullptr;
    g_variant_get(parameters, "(&s&sv)", &settingNamespace, &key, &rawValue);
    VariantPtr value(rawValue);
    if (g_strcmp0(settingNamespace, appearanceNamespace) == 0 &&
        g_strcmp0(key, colorSchemeKey) == 0)
        static_cast<State*>(self)->scheme(colorScheme(value.get()));
}

void GtkAppearance::State::scheme(std::optional<guint32> value) {
    if (value == portalScheme)
        return;
    portalScheme = value;
    setPreferDarkTheme();
    changed.emit();
}

// GTK 3 does not follow the portal by itself; following the system means our widgets
// take the system's scheme too.
bool GtkAppearance::State::preferDarkTheme() const {
    switch (applied) {
    case Name::dark:
        return true;
    case Name::light:
        return false;
    case Name::none:
        break;
    }
    if (portalScheme == preferDark)
        return true;
    if (portalScheme == preferLight)
        return false;
    return initialPreferDark;
}

void GtkAppearance::State::setPreferDarkTheme() {
    bool dark = preferDarkTheme();
    // Any assignment, even of the value GTK already has, makes GTK parse its whole theme
    // again: tens of milliseconds at every launch.
    if (settings->property_gtk_application_prefer_dark_theme().get_value() == dark)
        return;
    // The property notification is ours: the caller announces the change once.
    applying = true;
    settings->property_gtk_application_prefer_dark_theme().set_value(dark);
    applying = false;
}

GtkAppearance::GtkAppearance() : state_(std::make_unique<State>()) {}

GtkAppearance::~GtkAppearance() = default;

void GtkAppearance::apply(Name name) {
    state_->applied = name;
    state_->setPreferDarkTheme();
    state_->changed.emit();
}

bool GtkAppearance::isDark() const {
    if (state_->preferDarkTheme())
        return true;
    // Following a system without a stated preference: a dark theme is dark all the same.
    bool undecided = state_->applied == Name::none && state_->portalScheme != preferDark &&
                     state_->portalScheme != preferLight;
    return undecided && containsDark(state_->settings->property_gtk_theme_name().get_value());
}

bool GtkAppearance::reducesTransparency() const {
    // Without a compositing manager translucent windows are drawn opaque anyway.
    return !state_->screen || !state_->screen->is_composited();
}

sigc::signal<void()>& GtkAppearance::signalChanged() {
    return state_->changed;
}

} // namespace driftdeck
