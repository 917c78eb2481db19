// The panel-shortcut row of the General tab: the shortcut button that records, Reset, and
// the problem under them. The view ends recording when the row leaves the screen.
#pragma once

#include "common/Subscription.h"
#include "settings/ShortcutRecorder.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace driftdeck {

class ShortcutRow : public Gtk::Box {
public:
    explicit ShortcutRow(ShortcutRecorder::InstallKeyMonitor installKeyMonitor);
    ~ShortcutRow() override;
    ShortcutRow(const ShortcutRow&) = delete;
    ShortcutRow& operator=(const ShortcutRow&) = delete;

    ShortcutRecorder& recorder() { return recorder_; }
    Gtk::Button& shortcutButton() { return shortcut_; }
    Gtk::Button& resetButton() { return reset_; }
    Gtk::Label& problemLabel() { return problem_; }

private:
    void refresh();

    ShortcutRecorder recorder_;
    Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label title_{"Panel shortcut"};
    Gtk::Button shortcut_;
    Gtk::Button reset_{"Reset"};
    Gtk::Label problem_;
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
