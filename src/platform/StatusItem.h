// The status-area icon with its menu and badge, and the application's commands with their
// keyboard shortcuts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace driftdeck {

struct MenuItem {
    std::string title;
    std::string keyEquivalent; // one character; empty for none
    std::function<void()> action;
    bool separator = false;

    static MenuItem divider() { return {{}, {}, {}, true}; }
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void show(const std::string& symbol, const std::string& accessibilityDescription,
                      std::vector<MenuItem> menu) = 0;
    // A short text beside the icon (drawn in orange) with its tool tip; none shows the icon
    // alone without a tool tip.
    virtual void setBadge(const std::optional<std::string>& title,
                          const std::optional<std::string>& toolTip) = 0;
    // Changes the menu item at `index` (counting dividers) of the menu given to show():
    // its title, whether it can be chosen, and the system symbol shown with it (none: no image).
    virtual void updateItem(std::size_t index, const std::string& title, bool isEnabled,
                            const std::optional<std::string>& symbol) = 0;
};

class MainMenu {
public:
    virtual ~MainMenu() = default;
    // Makes each item's key equivalent a shortcut of Driftdeck's windows.
    virtual void install(const std::vector<MenuItem>& items) = 0;
};

} // namespace driftdeck
