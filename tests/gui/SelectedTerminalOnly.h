// Panel content for tests that look at the window and one shell rather than at the panel's
// views: the selected session's terminal alone on the theme's plain surface, kept the views'
// inset from the window's sides, following the selection.
#pragma once

#include "common/Subscription.h"
#include "sessions/SessionStore.h"
#include "shell/PanelViewLogic.h"
#include "shell/views/TerminalHost.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/stylecontext.h>
#include <vector>

namespace driftdeck::test {

class SelectedTerminalOnly : public Gtk::EventBox {
public:
    explicit SelectedTerminalOnly(SessionStore& store) : store_(store) {
        set_visible_window(false);
        get_style_context()->add_class(GTK_STYLE_CLASS_BACKGROUND);
        // Margins rather than a border width: the surface is painted under them too.
        auto inset = static_cast<int>(PanelLayout::inset);
        host_.set_margin_top(inset);
        host_.set_margin_bottom(inset);
        host_.set_margin_start(inset);
        host_.set_margin_end(inset);
        add(host_);
        host_.set_visible(true);
        connections_.emplace_back(store.selectedID.signalAssigned().connect(
            [this](const std::optional<Uuid>&) { follow(); }));
        connections_.emplace_back(store.sessions.signalAssigned().connect(
            [this](const SessionStore::Sessions&) { follow(); }));
        follow();
    }

private:
    // With nothing selected the host gives its terminal back to the terminal's parking window.
    void follow() { host_.show(store_.selected()); }

    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        get_style_context()->render_background(cr, 0, 0, get_allocated_width(),
                                               get_allocated_height());
        return Gtk::EventBox::on_draw(cr);
    }

    SessionStore& store_;
    TerminalHost host_;
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck::test
