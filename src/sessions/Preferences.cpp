/*
 * Keeps the user's settings: it loads them as JSON from the defaults store, publishes them, and on
 * each assignment that changes them writes them back and applies the appearance and login-item
 * settings. The helpers read leniently: one `read` overload per field type, each leaving the field
 * as it was unless the stored value fits. `forEachField` names every field once, so reading in
 * `fromJson` and writing in `encode` cannot drift apart. The constructor sets the loaded values
 * before it installs the assignment rule, so loading neither saves nor applies anything.
 */
#include "sessions/Preferences.h"

#include "common/Utf8.h"
#include "platform/Appearance.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>

namespace driftdeck {

namespace {

using Json = nlohmann::json;

// Each reader leaves `out` alone unless the whole value reads as the field's type, and
// answers whether it did.
bool read(const Json& v, std::string& out) {
    if (!v.is_string())
        return false;
    out = v.get<std::string>();
    return true;
}

bool read(const Json& v, bool& out) {
    if (!v.is_boolean())
        return false;
    out = v.get<bool>();
    return true;
}

// Integers read here too: a stored 760 becomes 760.0.
bool read(const Json& v, double& out) {
    if (!v.is_number())
        return false;
    out = v.get<double>();
    return true;
}

// Only integral numbers that fit; 49.0 is integral, 49.5 is not.
bool read(const Json& v, std::int64_t& out) {
    // An unsigned value above INT64_MAX, such as 2^63, is refused rather than wrapped.
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() &&
            v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return false;
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // -2^63 is exact and fits, but 2^63 does not, so the upper bound is strict; a value that
        // is infinite passes the trunc test but fails the range.
        if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
    }
    return false;
}

template <class E>
bool read(const Json& v, E& out) requires std::is_enum_v<E> {
    // `out` is assigned only when `enumFromJson` yields a value.
    auto value = enumFromJson<E>(v);
    if (value)
        out = *value;
    return value.has_value();
}

// A list reads only when every element reads.
template <class T, class ReadElement>
bool readList(const Json& v, std::vector<T>& out, ReadElement readElement) {
    if (!v.is_array())
        return false;
    // Elements go into a local list, so one bad element leaves `out` exactly as it was.
    std::vector<T> list;
    list.reserve(v.size());
    for (const auto& element : v) {
        auto item = readElement(element);
        if (!item)
            return false;
        list.push_back(std::move(*item));
    }
    out = std::move(list);
    return true;
}

bool read(const Json& v, std::vector<std::string>& out) {
    return readList(v, out, [](const Json& element) {
        return element.is_string() ? std::optional(element.get<std::string>()) : std::nullopt;
    });
}

bool read(const Json& v, std::vector<Harness>& out) {
    return readList(v, out, [](const Json& element) { return Harness::fromJson(element); });
}

// True unless the key holds a value that does not read as the field's type.
template <class T>
bool readKey(const Json& object, const char* key, T& out) {
    auto it = object.find(key);
    // An absent key or a null counts as read and keeps the field's default.
    return it == object.end() || it->is_null() || read(*it, out);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw: a missing path or one that cannot be checked gives
    // false, as does an empty one.
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Each field in order, as (key, member); one list for reading, writing and validation.
template <class Values, class F>
void forEachField(Values& v, F&& f) {
    // The call order is the key order of the encoded object, because `encode` builds an
    // ordered_json.
    f("harnesses", v.harnesses);
    f("startupHarnessIDs", v.startupHarnessIDs);
    f("appearance", v.appearance);
    f("layout", v.layout);
    f("edge", v.edge);
    f("panelWidth", v.panelWidth);
    f("fontName", v.fontName);
    f("fontSize", v.fontSize);
    f("workingDirectory", v.workingDirectory);
    f("swipeEnabled", v.swipeEnabled);
    f("swipeDistance", v.swipeDistance);
    f("hideOnClickOutside", v.hideOnClickOutside);
    f("launchAtLogin", v.launchAtLogin);
    f("hotKeyCode", v.hotKeyCode);
    f("hotKeyModifiers", v.hotKeyModifiers);
    f("hotKeyLabel", v.hotKeyLabel);
    f("notifyEnabled", v.notifyEnabled);
    f("askFolderForNewSession", v.askFolderForNewSession);
    f("lastSessionFolder", v.lastSessionFolder);
    f("surfaceOpacity", v.surfaceOpacity);
}

nlohmann::ordered_json toJson(const std::vector<Harness>& harnesses) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& h : harnesses)
        array.push_back(h.toJson());
    return array;
}

template <class T>
nlohmann::ordered_json toJson(const T& value) {
    // Enums are stored as their raw string; every other type converts directly.
    if constexpr (std::is_enum_v<T>)
        return std::string(rawValue(value));
    else
        return value;
}

} // namespace

Preferences::Values Preferences::Values::fromJson(const nlohmann::json& object) {
    // For callers that do not need to know whether every key was read.
    bool whole = true;
    return fromJson(object, whole);
}

Preferences::Values Preferences::Values::fromJson(const nlohmann::json& object, bool& whole) {
    Values values;
    // Anything other than an object gives all defaults and reports not whole.
    whole = object.is_object();
    if (!whole)
        return values;
    forEachField(values, [&](const char* key, auto& field) {
        // `readKey` comes first in the `&&`, so every field is still read after one has failed; a
        // failure only clears `whole`.
        whole = readKey(object, key, field) && whole;
    });
    // Clamped to [0.35, 1]: a stored 0.1 loads as 0.35 and 1.4 as 1.0, and a clamped value still
    // counts as read.
    values.surfaceOpacity = std::min(std::max(0.35, values.surfaceOpacity), 1.0);
    return values;
}

std::optional<Preferences::Values> Preferences::Values::decode(std::string_view data) {
    bool whole = true;
    return decode(data, whole);
}

std::optional<Preferences::Values> Preferences::Values::decode(std::string_view data, bool& whole) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object.
    auto json = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    whole = json.is_object();
    if (!whole)
        return std::nullopt;
    // `whole` can still turn false here, when a key does not read.
    return fromJson(json, whole);
}

std::optional<std::string> Preferences::Values::encode() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    bool finite = true;
    forEachField(*this, [&](const char* key, const auto& field) {
        // A NaN or infinite double would make the output unreadable, so any such field cancels the
        // whole encoding.
        if constexpr (std::is_floating_point_v<std::decay_t<decltype(field)>>)
            finite = finite && std::isfinite(field);
        object[key] = toJson(field);
    });
    if (!finite)
        return std::nullopt;
    try {
        // `dump` throws on a string that is not valid UTF-8.
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

Preferences::Preferences(Dependencies dependencies) : deps_(dependencies) {
    Values initial;
    if (auto data = deps_.defaults.data(key)) {
        bool whole = true;
        // A partly readable record is still used: its readable keys win over the defaults.
        if (auto stored = Values::decode(*data, whole))
            initial = std::move(*stored);
        // What this run could not read stays with the user instead of being overwritten.
        if (!whole)
            deps_.defaults.keepAsideUnreadable(key);
    }
    // Set before the rule exists, so this first value triggers no save and no apply.
    values.set(std::move(initial));
    values.setRule([this](const Values& previous) { didAssign(previous); });
}

void Preferences::didAssign(const Values& previous) {
    const Values& current = values.get();
    // An equal assignment is still published, but it writes and applies nothing.
    if (current == previous)
        return;
    // Saved before the system settings are applied, so a failed apply does not lose the new
    // values.
    save();
    if (current.appearance != previous.appearance)
        applyAppearance();
    if (current.launchAtLogin != previous.launchAtLogin)
        applyLaunchAtLogin();
}

void Preferences::save() {
    const Values& current = values.get();
    std::optional<std::string> data;
    // Only this field is stripped. Any other text that is not UTF-8 makes `encode` fail, and then
    // nothing is written.
    if (isValidUtf8(current.lastSessionFolder)) {
        data = current.encode();
    } else {
        // A folder's name need not be UTF-8, and JSON cannot hold one that is not: the other
        // settings are kept without it, and the chooser falls back to the default folder.
        Values stored = current;
        stored.lastSessionFolder.clear();
        data = stored.encode();
        // Logged once per distinct folder name, not on every save while it stays.
        if (unstorableFolder_ != current.lastSessionFolder) {
            unstorableFolder_ = current.lastSessionFolder;
            deps_.log.line("could not keep the last session folder " +
                           displayableUtf8(current.lastSessionFolder) +
                           " in the settings: its name is not UTF-8");
        }
    }
    // When encoding fails, the record stored before stays as it is.
    if (data)
        deps_.defaults.setData(key, *data);
}

void Preferences::applyAppearance() {
    switch (values->appearance) {
    case AppearanceMode::system:
        // `system` applies no named appearance.
        deps_.appearance.apply(Appearance::Name::none);
        break;
    case AppearanceMode::light:
        deps_.appearance.apply(Appearance::Name::light);
        break;
    case AppearanceMode::dark:
        deps_.appearance.apply(Appearance::Name::dark);
        break;
    }
}

void Preferences::applyLaunchAtLogin() {
    // The optional holds the failure text; it is logged, and the setting itself is left as
    // assigned.
    auto failure =
        values->launchAtLogin ? deps_.loginItem.registerApp() : deps_.loginItem.unregisterApp();
    if (failure)
        deps_.log.line("launch-at-login failed: " + *failure);
}

std::vector<Harness> Preferences::enabledHarnesses() const {
    std::vector<Harness> enabled;
    // Keeps the preference order of the harnesses.
    std::copy_if(values->harnesses.begin(), values->harnesses.end(), std::back_inserter(enabled),
                 [](const Harness& h) { return h.enabled; });
    return enabled;
}

std::optional<Harness> Preferences::harness(std::string_view id) const {
    // With duplicate ids, the first match wins.
    for (const auto& h : values->harnesses)
        if (h.id == id)
            return h;
    return std::nullopt;
}

std::string Preferences::resolvedWorkingDirectory() const {
    // An empty or missing folder, or a file, falls back to the home folder.
    std::string expanded = deps_.paths.expandTilde(values->workingDirectory);
    if (isDirectory(expanded))
        return expanded;
    return deps_.paths.home().string();
}

std::string Preferences::chooserStartFolder() const {
    // Used as stored, with no tilde expansion; when it is empty or gone, the chooser starts where
    // new sessions would.
    if (isDirectory(values->lastSessionFolder))
        return values->lastSessionFolder;
    return resolvedWorkingDirectory();
}

bool Preferences::isDark() const {
    return deps_.appearance.isDark();
}

} // namespace driftdeck
