// A session's capsule in the panel header: symbol, title, attention dot and close button;
// a click selects the session and a drag past six points moves its pane. Also the small
// drawing helpers the panel's header widgets share.
#pragma once

#include "common/Subscription.h"
#include "shell/PanelViewLogic.h"

#include <cairomm/context.h>
#include <functional>
#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace driftdeck {

class PaneDrag;
class TerminalSession;

// The symbol's icon, drawn in `color` at `size` pixels; empty when the theme has none.
Glib::RefPtr<Gdk::Pixbuf> symbolPixbuf(std::string_view symbol, int size, Color color);
void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Color color);
// The outline of a rectangle with its own radius at each corner, as a new path.
void roundedPath(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& rect, CornerRadii radii);
// A one-line label's look: size in points, colour and weight.
void styleLabel(Gtk::Label& label, double size, Color color, int weight = 400);
// Strips a button to its symbol: no bezel, no padding.
void makePlain(Gtk::Button& button);
// Sets a tooltip only when its text changes: each setting on a shown widget makes GTK ask the
// X server, with the server grabbed, which window the pointer is in.
void setTooltip(Gtk::Widget& widget, const Glib::ustring& text);

// The attention dot of a chip or a pane header; takes no space when there is nothing to show.
class AttentionDot : public Gtk::DrawingArea {
public:
    void update(const std::optional<AttentionDotStyle>& style, const PanelPalette& palette);

private:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    Color color_;
    bool updated_ = false;
    std::optional<AttentionDotStyle> style_; // as last updated
};

class TabChip : public Gtk::EventBox {
public:
    struct Actions {
        std::function<void(Uuid)> select; // the click
        std::function<void(Uuid)> close;  // the close button
        // A point of the widget in the panel's space.
        std::function<Point(Gtk::Widget&, double, double)> toPanel;
        // Scrolls the strip so that the selected chip shows.
        std::function<void(TabChip&)> reveal;
    };

    TabChip(std::shared_ptr<TerminalSession> session, PaneDrag& drag, Actions actions);
    ~TabChip() override;
    TabChip(const TabChip&) = delete;
    TabChip& operator=(const TabChip&) = delete;

    // Does nothing when neither the state nor the colours changed since the last update.
    void update(ChipState state, const PanelPalette& palette);

    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    ChipState state() const { return state_; }
    ChipStyle style() const { return ChipStyle::of(state_); }
    Gtk::Button& closeButton() { return close_; }
    Gtk::Label& titleLabel() { return title_; }

private:
    // Keeps the title at most the chip's maximum title width.
    class Title : public Gtk::Label {
        void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    };

    void refresh();
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    // Ends a drag that will see no release: nothing moves.
    void abandonDrag();

    std::shared_ptr<TerminalSession> session_;
    PaneDrag& drag_;
    Actions actions_;
    ChipState state_;
    PanelPalette palette_{};
    bool updated_ = false; // by the root view, at least once
    // The colour the symbols and the title were last drawn in.
    std::optional<Color> content_;

    Gtk::Box row_;
    Gtk::Image symbol_;
    Title title_;
    AttentionDot dot_;
    Gtk::Button close_;
    Gtk::Image closeImage_;

    std::optional<Point> pressedAt_; // chip coordinates of the press
    DragThreshold threshold_;
    std::vector<ScopedConnection> connections_;
};

} // namespace driftdeck
