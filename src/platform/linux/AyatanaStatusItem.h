// The status item as an Ayatana application indicator (an XEmbed tray icon where no
// StatusNotifier host runs). Hosts that ignore an indicator's label still see the badge: it
// is drawn into the icon as well.
#pragma once

#include "platform/StatusItem.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GObject GObject;
typedef void* gpointer;

typedef struct _GtkWidget GtkWidget;

namespace driftdeck {

class StatusMenuPresses;

class AyatanaStatusItem : public StatusItem {
public:
    // Badge icons are written to `iconFolder`, which is emptied of them on destruction.
    // `statusMenu` learns when a tray host opens and closes the menu.
    explicit AyatanaStatusItem(std::filesystem::path iconFolder,
                               StatusMenuPresses* statusMenu = nullptr);
    ~AyatanaStatusItem() override;
    AyatanaStatusItem(const AyatanaStatusItem&) = delete;
    AyatanaStatusItem& operator=(const AyatanaStatusItem&) = delete;

    void show(const std::string& symbol, const std::string& accessibilityDescription,
              std::vector<MenuItem> menu) override;
    void setBadge(const std::optional<std::string>& title,
                  const std::optional<std::string>& toolTip) override;
    void updateItem(std::size_t index, const std::string& title, bool isEnabled,
                    const std::optional<std::string>& symbol) override;

    // The menu's items in order, dividers included; for tests.
    std::vector<GtkWidget*> menuItems() const;

    // The icon currently shown: the theme name or the drawn badge's name.
    std::string iconName() const;
    // The drawn badge's file while one is shown; empty for the theme icon.
    std::filesystem::path iconFile() const;

private:
    void makeIndicator();
    static int checkRegistration(void* self);

    struct State;
    std::unique_ptr<State> state_;
};

// The commands' Ctrl+Shift shortcuts in every window of the application, matched by the key
// pressed (so Ctrl+Shift+1 is "1" on any layout). Every other key, Ctrl combinations
// included, goes on to the focused widget: the terminals need them.
class GtkMainMenu : public MainMenu {
public:
    GtkMainMenu() = default;
    ~GtkMainMenu() override;
    GtkMainMenu(const GtkMainMenu&) = delete;
    GtkMainMenu& operator=(const GtkMainMenu&) = delete;

    void install(const std::vector<MenuItem>& items) override;
    // A window outside the application that takes the shortcuts too.
    void watch(GtkWindow* window);
    // Runs the command whose shortcut the press is; answers whether there was one.
    bool handle(const GdkEventKey& press);

private:
    struct Shortcut {
        char32_t key;
        std::function<void()> action;
    };
    static void windowGone(gpointer self, GObject* window);

    std::vector<Shortcut> shortcuts_;
    std::vector<std::pair<GtkWindow*, unsigned long>> watched_;
    GObject* application_ = nullptr;
    unsigned long windowAdded_ = 0;
};

} // namespace driftdeck
