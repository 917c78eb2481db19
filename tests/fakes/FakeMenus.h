// The status item and the main menu as records of what the delegate installed, with a way to
// run a main-menu command by its title.
#pragma once

#include "platform/StatusItem.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace driftdeck::test {

// Keeps the latest show call. updateItem changes the title in menu by index (at throws on a bad
// index) and keeps the enabled flag and image per index.
class FakeStatusItem : public StatusItem {
public:
    void show(const std::string& s, const std::string& description,
              std::vector<MenuItem> items) override {
        symbol = s;
        accessibilityDescription = description;
        menu = std::move(items);
    }
    void setBadge(const std::optional<std::string>& title,
                  const std::optional<std::string>& tip) override {
        // Keeps every badge call in order, not only the last one.
        badges.emplace_back(title, tip);
    }
    void updateItem(std::size_t index, const std::string& title, bool isEnabled,
                    const std::optional<std::string>& image) override {
        menu.at(index).title = title;
        enabled[index] = isEnabled;
        symbols[index] = image;
    }
    std::map<std::size_t, bool> enabled;
    std::map<std::size_t, std::optional<std::string>> symbols;
    std::string symbol, accessibilityDescription;
    std::vector<MenuItem> menu;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> badges;
};

class FakeMainMenu : public MainMenu {
public:
    // Replaces the whole menu on each install.
    void install(const std::vector<MenuItem>& all) override { items = all; }
    // Runs the first item with that title; throws logic_error when none has it.
    void run(const std::string& title) const {
        for (const MenuItem& item : items)
            if (item.title == title)
                return item.action();
        throw std::logic_error("no menu item " + title);
    }
    std::vector<MenuItem> items;
};

} // namespace driftdeck::test
