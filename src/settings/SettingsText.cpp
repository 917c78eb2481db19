// Value texts truncate and never round (0.57 shows as 56%); a value edited by hand into the
// stored settings that has no whole-number form still gets a text instead of failing.
#include "settings/SettingsText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace driftdeck::SettingsText {

namespace {

std::string truncated(double value) {
    if (!std::isfinite(value))
        return "—";
    std::array<char, 400> text{};
    // Adding 0.0 turns a negative zero (from -0.5) into 0.
    std::snprintf(text.data(), text.size(), "%.0f", std::trunc(value) + 0.0);
    return text.data();
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> modifierNames{{
    {"⌃", "Ctrl"},
    {"⌥", "Alt"},
    {"⇧", "Shift"},
    {"⌘", "Super"},
}};

} // namespace

std::string width(double points) {
    return truncated(points) + " pt";
}

std::string opacity(double value) {
    if (value >= 1.0)
        return "Solid";
    return truncated(value * 100) + "%";
}

std::string fontSize(double size) {
    return "Size: " + truncated(size) + " pt";
}

std::string capitalized(std::string_view raw) {
    std::string text(raw);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string caption(std::string_view hotKeyLabel, PanelEdge edge) {
    return shortcut(hotKeyLabel) + " toggles the panel. Swipe in from the " +
           (edge == PanelEdge::right ? "right" : "left") +
           " edge of the touchpad to open it, and back to close it.";
}

std::string shortcut(std::string_view storedLabel) {
    std::string text;
    std::string_view rest = storedLabel;
    for (bool found = true; found && !rest.empty();) {
        found = false;
        for (const auto& [symbol, name] : modifierNames) {
            if (rest.starts_with(symbol)) {
                text.append(name).append("+");
                rest.remove_prefix(symbol.size());
                found = true;
                break;
            }
        }
    }
    if (rest.empty() && !text.empty())
        text.pop_back(); // modifiers without a key keep no dangling "+"
    return text.append(rest);
}

std::string harnessCommand(std::string_view command) {
    return command.empty() ? std::string("login shell") : std::string(command);
}

} // namespace driftdeck::SettingsText
