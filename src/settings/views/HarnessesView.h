// The Harnesses tab: the catalogue with enable switches, "Start" ticks and delete buttons for
// the user's own harnesses, and the row that adds a harness.
#pragma once

#include "common/Subscription.h"
#include "sessions/Models.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <memory>
#include <string>
#include <vector>

namespace driftdeck {

class HarnessesView : public Gtk::Box {
public:
    // One harness's row.
    struct Row {
        std::string id;
        Gtk::Switch* enabled = nullptr;
        Gtk::Label* name = nullptr;
        Gtk::Label* command = nullptr;
        Gtk::CheckButton* start = nullptr;
        Gtk::Button* remove = nullptr; // only for the user's own harnesses
    };

    HarnessesView();
    ~HarnessesView() override;
    HarnessesView(const HarnessesView&) = delete;
    HarnessesView& operator=(const HarnessesView&) = delete;

    // In catalogue order.
    const std::vector<Row>& rows() const { return rows_; }
    Gtk::Entry& nameField() { return name_; }
    Gtk::Entry& commandField() { return command_; }
    Gtk::Button& addButton() { return add_; }

private:
    void refresh();
    void rebuild(const std::vector<Harness>& harnesses);
    void add();

    Gtk::Label caption_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Gtk::Box adder_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Entry name_;
    Gtk::Entry command_;
    Gtk::Button add_{"Add"};
    std::vector<Row> rows_;
    // What the rows were built for: a change of it rebuilds them, anything else updates them.
    std::vector<Harness> shown_;
    bool syncing_ = false;
    std::vector<ScopedConnection> connections_;
    std::vector<ScopedConnection> rowConnections_;
    std::vector<std::unique_ptr<Gtk::ListBoxRow>> listRows_;
    // Rows are rebuilt on a later turn: the change may come from a row's own control.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool rebuildQueued_ = false;
};

} // namespace driftdeck
