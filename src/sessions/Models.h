// The small values the rest of the system stores and compares: harnesses (programs a
// session can run) and the three string enumerations, with their JSON forms.
#pragma once

#include "platform/PanelEdge.h"

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace driftdeck {

struct Harness {
    std::string id;
    std::string name;
    std::string command; // empty: the plain interactive login shell
    std::string symbol;
    bool enabled = true;
    bool builtIn = false;

    bool operator==(const Harness&) const = default;

    // The built-in catalogue, in menu order.
    static const std::vector<Harness>& defaults();

    // None unless the object has all six keys with the right types; other keys are ignored.
    static std::optional<Harness> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
};

enum class AppearanceMode { system, light, dark };
enum class SessionLayout { tabs, sideBySide, stacked };

// Each enumeration's cases in declaration order with their raw (stored) values.
template <class E>
struct EnumCases;

template <>
struct EnumCases<AppearanceMode> {
    static constexpr std::array<std::pair<AppearanceMode, std::string_view>, 3> table{{
        {AppearanceMode::system, "system"},
        {AppearanceMode::light, "light"},
        {AppearanceMode::dark, "dark"},
    }};
};

template <>
struct EnumCases<SessionLayout> {
    static constexpr std::array<std::pair<SessionLayout, std::string_view>, 3> table{{
        {SessionLayout::tabs, "tabs"},
        {SessionLayout::sideBySide, "sideBySide"},
        {SessionLayout::stacked, "stacked"},
    }};
};

template <>
struct EnumCases<PanelEdge> {
    static constexpr std::array<std::pair<PanelEdge, std::string_view>, 2> table{{
        {PanelEdge::left, "left"},
        {PanelEdge::right, "right"},
    }};
};

template <class E>
std::vector<E> allCases() {
    std::vector<E> cases;
    for (const auto& [value, raw] : EnumCases<E>::table)
        cases.push_back(value);
    return cases;
}

// The raw value, which is also the case's identifier.
template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, raw] : EnumCases<E>::table)
        if (candidate == value)
            return raw;
    return {};
}

// Exact, case-sensitive match of a raw value.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [value, candidate] : EnumCases<E>::table)
        if (candidate == raw)
            return value;
    return std::nullopt;
}

// Reading from JSON takes a string that is one of the raw values; anything else is none.
template <class E>
std::optional<E> enumFromJson(const nlohmann::json& json);

extern template std::optional<AppearanceMode> enumFromJson(const nlohmann::json&);
extern template std::optional<SessionLayout> enumFromJson(const nlohmann::json&);
extern template std::optional<PanelEdge> enumFromJson(const nlohmann::json&);

} // namespace driftdeck
