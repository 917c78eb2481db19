// The settings window: one titled, closable, fixed-size window made at the first showing and
// kept for the rest of the run. Every showing centres it, keeps it above the panel and gives
// it the keyboard; closing it while the panel shows gives the keyboard back to the panel.
#pragma once

#include "common/Shared.h"
#include "platform/linux/PanelTransients.h"
#include "settings/views/SettingsView.h"

#include <functional>
#include <gtkmm/window.h>
#include <memory>

namespace driftdeck {

class HotKeyRegistrar;
class StackedAboveDocks;

class SettingsWindow : public Shared<SettingsWindow> {
public:
    struct Dependencies {
        // Turns the window's key presses into the stored form for the shortcut recorder.
        const HotKeyRegistrar& hotKeys;
        std::function<bool()> systemGestureEnabled;
        std::function<void()> openTrackpadSettings;
        // Closed while the panel shows, the window gives the panel the keyboard.
        PanelTransients transients;
    };

    explicit SettingsWindow(Dependencies dependencies);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    void show();

    // None before the first showing.
    Gtk::Window* window() { return window_.get(); }
    SettingsView* view() { return view_.get(); }

private:
    void make();
    void centre();
    std::unique_ptr<EventMonitor> installKeyMonitor(ShortcutRecorder::KeyHandler handler);

    Dependencies deps_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<SettingsView> view_;
    std::unique_ptr<StackedAboveDocks> stacking_;
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
