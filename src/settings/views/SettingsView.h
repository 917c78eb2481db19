// The settings window's content: the General, Harnesses and Terminal tabs. Every control
// writes its field of the shared preferences at once and follows every change of them,
// whoever made it.
#pragma once

#include "common/Subscription.h"
#include "settings/ShortcutRecorder.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/notebook.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <memory>
#include <string>
#include <vector>

namespace driftdeck {

class HarnessesView;
class ShortcutRow;

class SettingsView : public Gtk::Notebook {
public:
    struct Dependencies {
        // Whether the desktop's own swipe from the right touchpad edge is on; read when the
        // view comes on screen and whenever the application becomes active.
        std::function<bool()> systemGestureEnabled;
        std::function<void()> openTrackpadSettings;
        ShortcutRecorder::InstallKeyMonitor installKeyMonitor;
    };

    explicit SettingsView(Dependencies dependencies);
    ~SettingsView() override;
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    // Reads the desktop's gesture setting again (the application became active).
    void refreshSystemGesture();

    // The controls, for tests.
    struct General {
        std::vector<Gtk::RadioButton*> theme; // System, Light, Dark
        Gtk::ComboBoxText* layout = nullptr;
        Gtk::ComboBoxText* edge = nullptr;
        Gtk::Widget* conflictBox = nullptr;
        Gtk::Button* useLeftEdge = nullptr;
        Gtk::Button* openTrackpadSettings = nullptr;
        Gtk::Scale* width = nullptr;
        Gtk::Label* widthText = nullptr;
        Gtk::Scale* opacity = nullptr;
        Gtk::Label* opacityText = nullptr;
        Gtk::Switch* swipe = nullptr;
        Gtk::Switch* hideOnClickOutside = nullptr;
        Gtk::Switch* askFolder = nullptr;
        Gtk::Switch* notify = nullptr;
        ShortcutRow* shortcut = nullptr;
        Gtk::Switch* launchAtLogin = nullptr;
        Gtk::Switch* checkForUpdates = nullptr;
        Gtk::Label* caption = nullptr;
        Gtk::Button* quit = nullptr;
    };
    struct Terminal {
        Gtk::ComboBoxText* font = nullptr;
        Gtk::Label* size = nullptr;
        Gtk::Button* smaller = nullptr;
        Gtk::Button* larger = nullptr;
        Gtk::Entry* folder = nullptr;
    };
    const General& general() const { return general_; }
    const Terminal& terminal() const { return terminal_; }
    HarnessesView& harnesses() { return *harnesses_; }

private:
    Gtk::Widget& makeGeneral();
    Gtk::Widget& makeTerminal();
    void refresh();
    void fillFonts();
    std::string shownFontFamily(const std::string& stored) const;
    // Connects a control's change to a write that is skipped while the view itself syncs.
    template <class Signal, class Write>
    void onUserChange(Signal signal, Write write);

    Dependencies deps_;
    General general_;
    Terminal terminal_;
    std::unique_ptr<HarnessesView> harnesses_;
    bool systemGestureOn_ = false;
    bool syncing_ = false;
    std::vector<std::string> fontFamilies_;
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
