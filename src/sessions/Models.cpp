/*
 * Builds the built-in harness catalogue once, converts harnesses to and from JSON, and
 * instantiates the enumeration reader for the three enumerations. A harness is read only when
 * every field parses; an absent or mistyped key makes the helpers report failure.
 */
#include "sessions/Models.h"

#include <nlohmann/json.hpp>

namespace driftdeck {

const std::vector<Harness>& Harness::defaults() {
    // Built once on first call, with thread-safe initialisation; the returned reference stays
    // valid for the program's life.
    static const std::vector<Harness> catalogue{
        {"claude", "Claude Code", "claude", "sparkles", true, true},
        {"codex", "Codex", "codex", "chevron.left.forwardslash.chevron.right", true, true},
        {"gemini", "Gemini CLI", "gemini", "diamond", false, true},
        {"opencode", "OpenCode", "opencode", "terminal", false, true},
        {"shell", "Shell", "", "apple.terminal", true, true},
    };
    return catalogue;
}

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readString(const nlohmann::json& object, const char* key, std::string& out) {
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return false;
    out = value->get<std::string>();
    return true;
}

bool readBool(const nlohmann::json& object, const char* key, bool& out) {
    const auto* value = member(object, key);
    if (!value || !value->is_boolean())
        return false;
    out = value->get<bool>();
    return true;
}

} // namespace

std::optional<Harness> Harness::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        return std::nullopt;
    Harness h;
    // Stops at the first missing or mistyped key, so "enabled": "yes" gives none.
    if (readString(json, "id", h.id) && readString(json, "name", h.name) &&
        readString(json, "command", h.command) && readString(json, "symbol", h.symbol) &&
        readBool(json, "enabled", h.enabled) && readBool(json, "builtIn", h.builtIn))
        return h;
    return std::nullopt;
}

// ordered_json keeps the keys in this written order.
nlohmann::ordered_json Harness::toJson() const {
    return {{"id", id},         {"name", name},       {"command", command},
            {"symbol", symbol}, {"enabled", enabled}, {"builtIn", builtIn}};
}

template <class E>
std::optional<E> enumFromJson(const nlohmann::json& json) {
    if (!json.is_string())
        return std::nullopt;
    // get_ref reads the string without copying it; matching is exact, so "Dark" gives none.
    return fromRawValue<E>(json.get_ref<const std::string&>());
}

// These are the definitions the header's extern declarations name; another enumeration type would
// fail to link.
template std::optional<AppearanceMode> enumFromJson(const nlohmann::json&);
template std::optional<SessionLayout> enumFromJson(const nlohmann::json&);
template std::optional<PanelEdge> enumFromJson(const nlohmann::json&);

} // namespace driftdeck
