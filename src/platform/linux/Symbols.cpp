// Symbol names map to icons every freedesktop theme (Adwaita included) carries.
#include "platform/linux/Symbols.h"

#include <array>
#include <utility>

namespace driftdeck {

namespace {
// Several symbols share one icon, such as pin and pin.fill; every key is distinct, so no lookup
// depends on entry order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> icons{{
    {"terminal", "utilities-terminal"},
    {"apple.terminal", "utilities-terminal"},
    {"plus", "list-add"},
    {"pin", "view-pin"},
    {"pin.fill", "view-pin"},
    {"gearshape", "emblem-system"},
    {"xmark", "window-close"},
    {"xmark.circle.fill", "window-close"},
    {"sparkles", "starred"},
    {"diamond", "emblem-favorite"},
    {"chevron.left.forwardslash.chevron.right", "applications-engineering"},
    {"arrow.down.circle", "software-update-available"},
    {"terminal.fill", "utilities-terminal"},
    {"shippingbox", "package-x-generic"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"slider.horizontal.3", "preferences-system"},
    {"textformat", "preferences-desktop-font"},
    {"trash", "user-trash"},
}};
constexpr std::string_view fallback = "application-x-executable";
} // namespace

// Scans all 19 entries without stopping early, and an unknown symbol keeps the fallback. For
// example, "trash" gives "user-trash-symbolic", and an unknown "foo" with symbolic false gives
// "application-x-executable".
std::string symbolicIconName(std::string_view symbol, bool symbolic) {
    std::string_view name = fallback;
    for (const auto& [key, icon] : icons)
        if (key == symbol)
            name = icon;
    return std::string(name) + (symbolic ? "-symbolic" : "");
}

Color systemOrange() {
    return Color::hex(0xFF9500);
}
Color accentColor() {
    return Color::hex(0x3584E4);
}

} // namespace driftdeck
