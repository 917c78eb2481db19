// The fake portal runs on its own bus connection, so its traffic really crosses the bus.
#include "gui/FakePortal.h"

#include "gui/MainLoop.h"

namespace driftdeck::test {

namespace {

constexpr const char* path = "/org/freedesktop/portal/desktop";
constexpr const char* interface = "org.freedesktop.portal.Settings";

// ReadOne is described only when offered, so on an older portal GDBus itself answers a ReadOne
// call with an unknown-method error.
std::string introspection(bool offersReadOne) {
    std::string methods = R"(<method name="Read"><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="v" direction="out"/></method>)";
    if (offersReadOne)
        methods += R"(<method name="ReadOne"><arg type="s" direction="in"/>
            <arg type="s" direction="in"/><arg type="v" direction="out"/></method>)";
    return R"(<node><interface name="org.freedesktop.portal.Settings">)" + methods +
           R"(<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/>
           </signal></interface></node>)";
}

} // namespace

FakePortal::FakePortal(bool offersReadOne, guint32 scheme)
    : offersReadOne_(offersReadOne), scheme_(scheme) {}

// Held requests are answered with the current scheme, so no caller is left waiting.
FakePortal::~FakePortal() {
    releaseHeld();
}

std::string FakePortal::start() {
    static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
    return service_.start(introspection(offersReadOne_), path, "org.freedesktop.portal.Desktop",
                          vtable, this);
}

// The new scheme is stored before the signal goes out, so a Read arriving after the signal answers
// with the new value.
void FakePortal::change(guint32 scheme) {
    scheme_ = scheme;
    g_dbus_connection_emit_signal(service_.connection(), nullptr, path, interface, "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
}

// held_ is moved out and cleared first. Held calls are answered in arrival order with scheme_ as
// it is at release, not as it was when they arrived.
void FakePortal::releaseHeld() {
    auto held = std::move(held_);
    held_.clear();
    for (auto& [method, invocation] : held)
        answer(method, invocation);
}

void FakePortal::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FakePortal*>(self);
    // Every call is counted, including those refused with NotFound. Read and ReadOne take the same
    // (ss) input, so one parse serves both.
    ++portal->requests;
    const gchar* settingNamespace = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &settingNamespace, &key);
    if (g_strcmp0(settingNamespace, "org.freedesktop.appearance") != 0 ||
        g_strcmp0(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return;
    }
    // Only the method name and the invocation are kept, and the value is looked up when the answer
    // is sent.
    if (portal->holding_)
        portal->held_.emplace_back(method, invocation);
    else
        portal->answer(method, invocation);
}

void FakePortal::answer(const std::string& method, GDBusMethodInvocation* invocation) {
    // For scheme 1, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>). The floating
    // variants are consumed by the nesting and by return_value.
    GVariant* value = g_variant_new_uint32(scheme_);
    // Read answers the value wrapped in one more variant than ReadOne.
    if (method == "Read")
        value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

} // namespace driftdeck::test
