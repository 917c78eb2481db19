#include "sessions/Preferences.h"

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

// Each reader leaves `out` alone unless the whole value reads as the field's type.
void read(const Json& v, std::string& out) {
    if (v.is_string())
        out = v.get<std::string>();
}

void read(const Json& v, bool& out) {
    if (v.is_boolean())
        out = v.get<bool>();
}

void read(const Json& v, double& out) {
    if (v.is_number())
        out = v.get<double>();
}

// Only integral numbers that fit; 49.0 is integral, 49.5 is not.
void read(const Json& v, std::int64_t& out) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() &&
            v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return;
        out = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63)
            out = static_cast<std::int64_t>(d);
    }
}

template <class E>
void read(const Json& v, E& out) requires std::is_enum_v<E> {
    if (auto value = enumFromJson<E>(v))
        out = *value;
}

void read(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array())
        return;
    std::vector<std::string> list;
    list.reserve(v.size());
    for (const auto& element : v) {
        if (!element.is_string())
            return;
        list.push_back(element.get<std::string>());
    }
    out = std::move(list);
}

void read(const Json& v, std::vector<Harness>& out) {
    if (!v.is_array())
        return;
    std::vector<Harness> list;
    list.reserve(v.size());
    for (const auto& element : v) {
        auto harness = Harness::fromJson(element);
        if (!harness)
            return;
        list.push_back(std::move(*harness));
    }
    out = std::move(list);
}

template <class T>
void readKey(const Json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it != object.end())
        read(*it, out);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Each field in order, as (key, member); one list for reading, writing and validation.
template <class Values, class F>
void forEachField(Values& v, F&& f) {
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
    if constexpr (std::is_enum_v<T>)
        return std::string(rawValue(value));
    else
        return value;
}

} // namespace

Preferences::Values Preferences::Values::fromJson(const nlohmann::json& object) {
    Values values;
    if (!object.is_object())
        return values;
    forEachField(values, [&](const char* key, auto& field) { readKey(object, key, field); });
    values.surfaceOpacity = std::min(std::max(0.35, values.surfaceOpacity), 1.0);
    return values;
}

std::optional<Preferences::Values> Preferences::Values::decode(std::string_view data) {
    auto json = Json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    return fromJson(json);
}

std::optional<std::string> Preferences::Values::encode() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    bool finite = true;
    forEachField(*this, [&](const char* key, const auto& field) {
        if constexpr (std::is_floating_point_v<std::decay_t<decltype(field)>>)
            finite = finite && std::isfinite(field);
        object[key] = toJson(field);
    });
    if (!finite)
        return std::nullopt;
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

Preferences::Preferences(Dependencies dependencies) : deps_(dependencies) {
    Values initial;
    if (auto data = deps_.defaults.data(key))
        if (auto stored = Values::decode(*data))
            initial = std::move(*stored);
    values.set(std::move(initial));
    values.setRule([this](const Values& previous) { didAssign(previous); });
}

void Preferences::didAssign(const Values& previous) {
    const Values& current = values.get();
    if (current == previous)
        return;
    save();
    if (current.appearance != previous.appearance)
        applyAppearance();
    if (current.launchAtLogin != previous.launchAtLogin)
        applyLaunchAtLogin();
}

void Preferences::save() {
    if (auto data = values->encode())
        deps_.defaults.setData(key, *data);
}

void Preferences::applyAppearance() {
    switch (values->appearance) {
    case AppearanceMode::system:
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
    auto failure =
        values->launchAtLogin ? deps_.loginItem.registerApp() : deps_.loginItem.unregisterApp();
    if (failure)
        deps_.log.line("launch-at-login failed: " + *failure);
}

std::vector<Harness> Preferences::enabledHarnesses() const {
    std::vector<Harness> enabled;
    std::copy_if(values->harnesses.begin(), values->harnesses.end(), std::back_inserter(enabled),
                 [](const Harness& h) { return h.enabled; });
    return enabled;
}

std::optional<Harness> Preferences::harness(std::string_view id) const {
    for (const auto& h : values->harnesses)
        if (h.id == id)
            return h;
    return std::nullopt;
}

std::string Preferences::resolvedWorkingDirectory() const {
    std::string expanded = deps_.paths.expandTilde(values->workingDirectory);
    if (isDirectory(expanded))
        return expanded;
    return deps_.paths.home().string();
}

std::string Preferences::chooserStartFolder() const {
    if (isDirectory(values->lastSessionFolder))
        return values->lastSessionFolder;
    return resolvedWorkingDirectory();
}

bool Preferences::isDark() const {
    return deps_.appearance.isDark();
}

} // namespace driftdeck
