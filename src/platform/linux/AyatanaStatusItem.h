// The status item as an Ayatana application indicator. Hosts that ignore an indicator's
// label still see the badge: it is drawn into the icon as well.
#pragma once

#include "platform/StatusItem.h"

#include <filesystem>
#include <memory>

namespace driftdeck {

class AyatanaStatusItem : public StatusItem {
public:
    // Badge icons are written to `iconFolder`, which is emptied of them on destruction.
    explicit AyatanaStatusItem(std::filesystem::path iconFolder);
    ~AyatanaStatusItem() override;
    AyatanaStatusItem(const AyatanaStatusItem&) = delete;
    AyatanaStatusItem& operator=(const AyatanaStatusItem&) = delete;

    void show(const std::string& symbol, const std::string& accessibilityDescription,
              std::vector<MenuItem> menu) override;
    void setBadge(const std::optional<std::string>& title,
                  const std::optional<std::string>& toolTip) override;

    // The icon currently shown: the theme name or the drawn badge's name.
    std::string iconName() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class GtkMainMenu : public MainMenu {
public:
    // Ctrl+Shift+key application shortcuts; they act in every window added to the application.
    void install(const std::vector<MenuItem>& items) override;

private:
    std::vector<std::function<void()>> actions_;
};

} // namespace driftdeck
