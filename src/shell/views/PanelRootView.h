// The whole content of the panel window: the header (tab strip, new-session menu, pin,
// settings and hide) above the session area, the surface behind them and the rim over them,
// the drop indicator, and the one pane drag the chips and panes share.
#pragma once

#include "common/Subscription.h"
#include "shell/PaneDrag.h"
#include "shell/PanelViewLogic.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <memory>
#include <vector>

namespace Gtk {
class CheckMenuItem;
}

namespace driftdeck {

class Appearance;
class Dialogs;
class DropIndicatorView;
class MainQueue;
class PanelController;
class PaneTreeView;
class Preferences;
class SessionStore;
class TabChip;
class TerminalSession;

class PanelRootView : public Gtk::Overlay {
public:
    struct Dependencies {
        SessionStore& store;
        Preferences& prefs;
        PanelController& panel;
        Appearance& appearance; // whether translucency is shown
        Dialogs& dialogs;
        MainQueue& mainQueue;
    };

    explicit PanelRootView(Dependencies dependencies);
    ~PanelRootView() override;
    PanelRootView(const PanelRootView&) = delete;
    PanelRootView& operator=(const PanelRootView&) = delete;

    PaneDrag& drag() { return drag_; }
    // One per session, in store order.
    std::vector<TabChip*> chips() const;
    Gtk::MenuButton& newSessionButton() { return newButton_; }
    Gtk::Button& pinButton() { return pinButton_; }
    Gtk::Button& hideButton() { return hideButton_; }
    Gtk::Stack& sessionArea() { return area_; }
    Gtk::ScrolledWindow& tabStrip() { return strip_; }

private:
    class Rim;
    class StripCanvas;

    void refresh();
    void syncChips();
    std::unique_ptr<TabChip> makeChip(const std::shared_ptr<TerminalSession>& session);
    void updateChips();
    void updateMenu();
    void updateButtons();
    void updateArea();
    void select(Uuid id);
    void reveal(TabChip& chip);
    void close(Uuid id);
    // Runs `task` on a later turn, unless this view is gone by then.
    void later(std::function<void()> task);
    PanelPalette palette() const;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PaneDrag drag_;

    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box header_;
    Gtk::ScrolledWindow strip_;
    std::unique_ptr<StripCanvas> stripCanvas_; // inside strip_, holding chipRow_
    Gtk::Box chipRow_;
    Gtk::MenuButton newButton_;
    Gtk::Image newImage_;
    std::unique_ptr<Gtk::Menu> newMenu_;
    Gtk::CheckMenuItem* askFolderItem_ = nullptr; // inside newMenu_
    std::vector<NewSessionMenuItem> menuHarnesses_;
    std::vector<ScopedConnection> menuConnections_; // of newMenu_'s items
    bool settingAskFolder_ = false;
    Gtk::Button pinButton_;
    Gtk::Image pinImage_;
    Gtk::Button settingsButton_;
    Gtk::Image settingsImage_;
    Gtk::Button hideButton_;
    Gtk::Image hideImage_;

    Gtk::Stack area_;
    Gtk::Box empty_{Gtk::ORIENTATION_VERTICAL, static_cast<int>(EmptyState::spacing)};
    Gtk::Label emptyTitle_;
    Gtk::Label emptyHint_;
    Gtk::Box nothing_;
    std::unique_ptr<PaneTreeView> tree_;

    std::unique_ptr<DropIndicatorView> indicator_;
    std::unique_ptr<Rim> rim_;
    std::vector<std::unique_ptr<TabChip>> chips_; // in the row's order
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
