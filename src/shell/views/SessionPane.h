// One pane of the pane tree: an optional header (the pane drag source), the session's
// terminal inside a tinted margin band with its ring, and the exit bar once the program ended.
#pragma once

#include "common/Subscription.h"
#include "shell/PaneDrag.h"
#include "shell/PanelViewLogic.h"
#include "shell/views/TerminalHost.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <memory>
#include <vector>

namespace driftdeck {

class Appearance;

class Dialogs;
class SessionStore;
class TerminalSession;

// A rounded rectangle path, the radius clamped to half the shorter side (a capsule at most).
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& rect, double radius);

class SessionPane : public Gtk::EventBox {
public:
    // The panel's colours in the current scheme.
    static PanelPalette palette();

    SessionPane(std::shared_ptr<TerminalSession> session, SessionStore& store, PaneDrag& drag,
                Dialogs& dialogs);
    ~SessionPane() override;
    SessionPane(const SessionPane&) = delete;
    SessionPane& operator=(const SessionPane&) = delete;

    // What the tree decides for this pane; redraws only on a change.
    void setState(bool showHeader, bool focused);
    void setAppearance(const Appearance* appearance) { appearance_ = appearance; }

    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    TerminalHost& host() { return host_; }
    // Present only while the session's program has ended; for tests.
    Gtk::Button& restartButton() { return restart_; }
    Gtk::Button& closeButton() { return close_; }
    Gtk::Widget& header() { return header_; }

    // The exit bar's actions.
    void restart();
    void closeNow();
    // The header's close button: asks first when a program is still running.
    void closeAsking();

private:
    void refresh();
    PaneStyle style() const;
    void reportFrame();
    bool drawBand(const Cairo::RefPtr<Cairo::Context>& cr);
    bool drawDot(const Cairo::RefPtr<Cairo::Context>& cr);
    bool drawHeader(const Cairo::RefPtr<Cairo::Context>& cr);
    bool drawExitBar(const Cairo::RefPtr<Cairo::Context>& cr);
    bool headerPressed(GdkEventButton* event);
    bool headerMoved(GdkEventMotion* event);
    bool headerReleased(GdkEventButton* event);
    Point inPanel(double x, double y);

    // Declared first so the session outlives the host that shows its widget.
    std::shared_ptr<TerminalSession> session_;
    SessionStore& store_;
    PaneDrag& drag_;
    Dialogs& dialogs_;
    const Appearance* appearance_ = nullptr;
    bool showHeader_ = false;
    bool focused_ = false;
    std::optional<Color> iconColor_; // the header symbols are painted in this

    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::EventBox header_;
    Gtk::Box headerRow_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Image symbol_;
    Gtk::Label title_;
    Gtk::DrawingArea dot_;
    Gtk::Button close_;
    Gtk::Image closeImage_;
    Gtk::Overlay area_;
    TerminalHost host_;
    Gtk::EventBox exitBar_;
    Gtk::Box exitRow_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label exitText_;
    Gtk::Button restart_{"Restart"};
    Gtk::Button exitClose_{"Close"};

    // The header's drag gesture.
    DragThreshold threshold_{PaneDrag::minimumDistance};
    std::optional<Point> pressedAt_; // root coordinates
    std::optional<Point> lastAt_;    // panel coordinates

    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
