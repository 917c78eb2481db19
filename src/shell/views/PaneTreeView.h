// The store's pane tree as widgets: nested splits laid out by their shares with 6-point
// dividers that drag live, and one session pane per leaf, kept across tree changes.
#pragma once

#include <gtkmm/widget.h>
#include <memory>

namespace driftdeck {

class Appearance;

class Dialogs;
class MainQueue;
class PaneDrag;
class SessionStore;

class PaneTreeView {
public:
    PaneTreeView(SessionStore& store, PaneDrag& drag, Dialogs& dialogs, MainQueue& queue);
    ~PaneTreeView();
    PaneTreeView(const PaneTreeView&) = delete;
    PaneTreeView& operator=(const PaneTreeView&) = delete;

    Gtk::Widget& widget();
    // Panes draw opaque while the system asks to reduce transparency.
    void setAppearance(const Appearance& appearance);

    class Canvas;

private:
    std::unique_ptr<Canvas> canvas_;
};

} // namespace driftdeck
