// A custom container places every pane and divider of the tree directly: the tree's shape
// decides which widgets exist (panes survive every change, keyed by session), each allocation
// decides where they go. Store changes arrive synchronously inside the store's setters, so
// the widgets are brought up to date on a later turn, never while a pane's own handler runs.
#include "shell/views/PaneTreeView.h"

#include "common/Subscription.h"
#include "platform/MainQueue.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "shell/PaneDrag.h"
#include "shell/PanelViewLogic.h"
#include "shell/views/SessionPane.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtkmm/container.h>
#include <gtkmm/eventbox.h>
#include <map>
#include <utility>
#include <vector>

namespace driftdeck {

namespace {

using Path = std::vector<std::int64_t>;

// Names a divider by the child indices leading from the root to its split, plus the index of the
// child it precedes; a three-child split at the root has dividers ({}, 1) and ({}, 2). The
// defaulted comparison lets it key the maps.
struct DividerKey {
    Path path;             // of the split
    std::size_t index = 0; // lies in front of this child
    auto operator<=>(const DividerKey&) const = default;
};

// Rounds each edge rather than the size, so neighbouring rects meet without gaps: x 10.4 and width
// 20.4 give x 10 and right edge 31, width 21. Sizes never fall below 1, and the origin is added
// because the canvas has no window and children are placed in its parent's coordinates.
Gtk::Allocation pixels(const Rect& r, const Gtk::Allocation& origin) {
    int x = static_cast<int>(std::lround(r.x));
    int y = static_cast<int>(std::lround(r.y));
    int right = static_cast<int>(std::lround(r.x + r.width));
    int bottom = static_cast<int>(std::lround(r.y + r.height));
    return {origin.get_x() + x, origin.get_y() + y, std::max(1, right - x),
            std::max(1, bottom - y)};
}

void allocateChild(Gtk::Widget& child, const Gtk::Allocation& allocation) {
    Gtk::Requisition minimum, natural;
    child.get_preferred_size(minimum, natural); // GTK wants children measured first
    // size_allocate takes a non-const reference, hence the copy.
    Gtk::Allocation a = allocation;
    child.size_allocate(a);
}

// One divider of a split: shows its bar and the resize cursor while hovered, and reports
// the drag's translation along the split's axis.
class DividerGrip : public Gtk::EventBox {
public:
    using Changed = std::function<void(const DividerKey&, double delta)>;
    using Ended = std::function<void(const DividerKey&)>;

    DividerGrip(DividerKey key, SplitAxis axis, Changed changed, Ended ended)
        : key_(std::move(key)), axis_(axis), changed_(std::move(changed)),
          ended_(std::move(ended)) {
        // The box draws on its parent's window yet still gets the events added below.
        set_visible_window(false);
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK |
                   Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    }
    ~DividerGrip() override {
        // A fade still running would tick on a destroyed widget, so its callback is removed first.
        if (tick_)
            remove_tick_callback(tick_);
    }
    DividerGrip(const DividerGrip&) = delete;
    DividerGrip& operator=(const DividerGrip&) = delete;

    SplitAxis axis() const { return axis_; }
    bool hovering() const { return hovering_; }
    // The visible bar, relative to this widget.
    void setBar(const Rect& bar) { bar_ = bar; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        // shown_ at 0 means the bar has faded out completely.
        if (shown_ <= 0)
            return false;
        Color c = SessionPane::palette().resolve(
            Paint::foreground(SplitLayout::gripHoverOpacity * shown_));
        roundedRectangle(cr, bar_, bar_.width + bar_.height);
        cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
        cr->fill();
        return false;
    }
    // A grip taken away while hovered gives the cursor back.
    void on_unmap() override {
        if (cursorSet_)
            setCursor(false);
        Gtk::EventBox::on_unmap();
    }
    bool on_enter_notify_event(GdkEventCrossing*) override {
        setHovering(true);
        return false;
    }
    bool on_leave_notify_event(GdkEventCrossing*) override {
        // While a button is held the leave is ignored, so the bar and cursor stay for the whole
        // drag; the release settles hovering.
        if (!pressedAt_)
            setHovering(false);
        return false;
    }
    bool on_button_press_event(GdkEventButton* event) override {
        // Only a single press of the primary button starts a drag; double-click events have
        // another type. Root coordinates are kept because the grip itself moves as the layout
        // follows the drag.
        if (event->type != GDK_BUTTON_PRESS || event->button != 1)
            return false;
        pressedAt_ = Point{event->x_root, event->y_root};
        threshold_.reset();
        return true;
    }
    bool on_motion_notify_event(GdkEventMotion* event) override {
        if (!pressedAt_)
            return false;
        // The delta is the whole distance since the press, not since the last motion, and goes out
        // only once threshold_ reports it passed; a horizontal split takes dx, a vertical one dy.
        double dx = event->x_root - pressedAt_->x;
        double dy = event->y_root - pressedAt_->y;
        if (threshold_.passed(dx, dy))
            changed_(key_, axis_ == SplitAxis::horizontal ? dx : dy);
        return true;
    }
    bool on_button_release_event(GdkEventButton* event) override {
        if (!pressedAt_ || event->button != 1)
            return false;
        pressedAt_.reset();
        threshold_.reset();
        // Ends the drag state held for this split.
        ended_(key_);
        // The pointer may have left during the drag; the cursor stayed until now.
        setHovering(event->x >= 0 && event->x < get_allocated_width() && event->y >= 0 &&
                    event->y < get_allocated_height());
        return true;
    }

private:
    void setHovering(bool inside) {
        // Reversing mid-fade starts from the current shown_ instead of jumping; at most one tick
        // callback runs.
        if (inside == hovering_)
            return;
        hovering_ = inside;
        setCursor(inside);
        fadeFrom_ = shown_;
        fadeStart_.reset();
        if (!tick_)
            tick_ = add_tick_callback(sigc::mem_fun(*this, &DividerGrip::fade));
    }
    // Eases the bar in or out over the grip's fade time.
    bool fade(const Glib::RefPtr<Gdk::FrameClock>& clock) {
        // Frame times are in microseconds. The ease-out curve at t = 0.5 gives 0.75, so a fade in
        // from 0 has reached 0.75 halfway through. Returning false removes the callback, and tick_
        // goes back to 0 so the next hover adds a new one.
        auto now = clock->get_frame_time();
        if (!fadeStart_)
            fadeStart_ = now;
        double t = std::min(1.0, static_cast<double>(now - *fadeStart_) / 1e6 /
                                     SplitLayout::gripFadeSeconds);
        double eased = 1 - (1 - t) * (1 - t);
        shown_ = fadeFrom_ + ((hovering_ ? 1.0 : 0.0) - fadeFrom_) * eased;
        queue_draw();
        if (t < 1)
            return true;
        tick_ = 0;
        return false;
    }
    // The grip has no window of its own: the cursor goes on the one it draws on, for as
    // long as the pointer is over the grip.
    void setCursor(bool resize) {
        // An unrealized grip has no window to set a cursor on. cursorSet_ records whether this
        // grip set one, for on_unmap.
        auto window = get_window();
        if (!window)
            return;
        cursorSet_ = resize;
        if (resize)
            window->set_cursor(Gdk::Cursor::create(
                get_display(), axis_ == SplitAxis::horizontal ? "col-resize" : "row-resize"));
        else
            window->set_cursor();
    }

    DividerKey key_;
    SplitAxis axis_;
    Changed changed_;
    Ended ended_;
    Rect bar_;
    bool hovering_ = false;
    bool cursorSet_ = false;
    double shown_ = 0; // how much of the bar's hover opacity is drawn
    double fadeFrom_ = 0;
    std::optional<gint64> fadeStart_;
    guint tick_ = 0;
    std::optional<Point> pressedAt_;
    DragThreshold threshold_{SplitLayout::dragMinimumDistance};
};

} // namespace

// Holds every pane and divider as a direct child; sync decides which exist, on_size_allocate where
// they go.
class PaneTreeView::Canvas : public Gtk::Container {
public:
    void setAppearance(const Appearance& appearance) {
        // The pointer is kept and also handed to panes created later, so the appearance must
        // outlive the canvas.
        appearance_ = &appearance;
        for (auto& [id, pane] : panes_)
            pane->setAppearance(appearance_);
    }

    Canvas(SessionStore& store, PaneDrag& drag, Dialogs& dialogs, MainQueue& queue)
        : store_(store), drag_(drag), dialogs_(dialogs), queue_(queue) {
        set_has_window(false);
        set_redraw_on_allocate(false);
        set_hexpand(true);
        set_vexpand(true);
        // Store notifications only schedule a sync; the first sync runs at once, so panes exist
        // before the first allocation.
        auto later = [this](const auto&) { syncLater(); };
        connections_.emplace_back(store_.root.signalAssigned().connect(later));
        connections_.emplace_back(store_.sessions.signalAssigned().connect(later));
        connections_.emplace_back(store_.selectedID.signalAssigned().connect(later));
        // Preferences are watched only when a shared instance is installed.
        if (Preferences::hasShared())
            connections_.emplace_back(Preferences::shared().values.signalAssigned().connect(later));
        sync();
    }
    ~Canvas() override {
        *alive_ = false;
        connections_.clear();
        for (auto* child : std::exchange(children_, {}))
            child->unparent();
        dividers_.clear();
        panes_.clear();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

protected:
    void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
        // Iterates over a copy because the callback may remove children, and on_remove erases from
        // children_.
        for (auto* child : std::vector<Gtk::Widget*>(children_))
            callback(child->gobj(), data);
    }
    void on_remove(Gtk::Widget* child) override {
        auto it = std::find(children_.begin(), children_.end(), child);
        if (it == children_.end())
            return;
        children_.erase(it);
        bool visible = child->get_visible();
        child->unparent();
        if (visible)
            queue_resize();
    }
    // No child type means no widget is added from outside; children come only through adopt.
    GType child_type_vfunc() const override { return G_TYPE_NONE; }
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SIZE_REQUEST_CONSTANT_SIZE;
    }
    // The tree takes whatever it is given; panes shrink with it.
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        // Requesting 1 by 1 lets the parent shrink the tree freely.
        minimum = 1;
        natural = 1;
    }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        minimum = 1;
        natural = 1;
    }
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_height_vfunc(minimum, natural);
    }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_width_vfunc(minimum, natural);
    }
    void on_size_allocate(Gtk::Allocation& allocation) override {
        set_allocation(allocation);
        // splits_ is rebuilt on every layout so divider drags use the shares and room last shown.
        // Without a root nothing is placed.
        splits_.clear();
        const auto& root = store_.root.get();
        if (!root)
            return;
        Rect bounds{0, 0, static_cast<double>(allocation.get_width()),
                    static_cast<double>(allocation.get_height())};
        place(*root, bounds, {}, allocation);
    }

private:
    struct SplitInfo {
        std::vector<double> shares;
        double room = 1;
    };

    void syncLater() {
        // Many setter notifications in one turn collapse into one queued sync. alive is captured
        // by value so the closure can outlive the canvas.
        if (syncQueued_)
            return;
        syncQueued_ = true;
        queue_.async([this, alive = alive_] {
            if (!*alive)
                return;
            syncQueued_ = false;
            sync();
        });
    }

    std::shared_ptr<TerminalSession> sessionOf(Uuid id) const {
        for (const auto& s : store_.sessions.get())
            if (s->id == id)
                return s;
        return nullptr;
    }

    void collectDividers(const PaneNode& node, const Path& path,
                         std::map<DividerKey, SplitAxis>& into) const {
        const auto* split = node.asSplit();
        if (!split)
            return;
        for (std::size_t i = 0; i < split->children.size(); ++i) {
            Path child = path;
            child.push_back(static_cast<std::int64_t>(i));
            // Each child after the first has a divider in front of it.
            if (i > 0)
                into.emplace(DividerKey{path, i}, split->axis);
            collectDividers(split->children[i], child, into);
        }
    }

    void adopt(Gtk::Widget& child) {
        // Adoption order is children_ order, which forall and drawing follow.
        children_.push_back(&child);
        child.set_parent(*this);
        child.show();
    }

    void drop(Gtk::Widget& child) {
        auto it = std::find(children_.begin(), children_.end(), &child);
        if (it == children_.end())
            return;
        children_.erase(it);
        child.unparent();
    }

    // Takes out of the layout and destroys every child that `keep` turns down.
    template <class Key, class Child, class Keep>
    void prune(std::map<Key, std::unique_ptr<Child>>& children, Keep keep) {
        // drop unparents the widget before the erased unique_ptr destroys it.
        std::erase_if(children, [&](const auto& entry) {
            if (keep(entry.first, *entry.second))
                return false;
            drop(*entry.second);
            return true;
        });
    }

    // Makes the set of panes and dividers match the tree; reuses every pane still shown.
    void sync() {
        const auto& root = store_.root.get();
        auto area = SessionArea::of(store_.sessions->size(), root);
        // Headers and focus apply only when the area is a pane tree.
        bool headers = area.kind == SessionArea::Kind::paneTree && area.showHeaders;
        std::map<Uuid, std::shared_ptr<TerminalSession>> shown;
        std::map<DividerKey, SplitAxis> dividers;
        if (area.kind == SessionArea::Kind::paneTree && root) {
            for (Uuid id : root->leaves())
                if (auto session = sessionOf(id))
                    shown.emplace(id, std::move(session));
            collectDividers(*root, {}, dividers);
        }

        // A pane survives only under the same id showing the same session object; a different
        // session object under that id gets a new pane.
        prune(panes_, [&](Uuid id, const SessionPane& pane) {
            auto found = shown.find(id);
            return found != shown.end() && found->second == pane.session();
        });
        // Frames of panes that no longer exist are dropped from the drag's frames.
        std::erase_if(drag_.frames, [&](const auto& frame) { return !panes_.count(frame.first); });
        for (auto& [id, session] : shown) {
            auto& pane = panes_[id];
            if (!pane) {
                pane = std::make_unique<SessionPane>(session, store_, drag_, dialogs_);
                pane->setAppearance(appearance_);
                adopt(*pane);
            }
            // State is set on every pane, new or kept, since selection and headers may have
            // changed.
            pane->setState(headers, PaneStyle::isFocused(headers, store_.selectedID.get(), id));
        }

        // A divider whose split changed axis is replaced rather than reused.
        prune(dividers_, [&](const DividerKey& key, const DividerGrip& grip) {
            auto found = dividers.find(key);
            return found != dividers.end() && found->second == grip.axis();
        });
        for (auto& [key, axis] : dividers) {
            if (dividers_.count(key))
                continue;
            auto grip = std::make_unique<DividerGrip>(
                key, axis, [this](const DividerKey& k, double delta) { dividerMoved(k, delta); },
                [this](const DividerKey& k) { drags_[k.path].end(); });
            adopt(*grip);
            dividers_.emplace(key, std::move(grip));
        }
        // A split without dividers has no drag; its drag state goes with it.
        std::erase_if(drags_, [&](const auto& entry) {
            return std::none_of(dividers.begin(), dividers.end(),
                                [&](const auto& d) { return d.first.path == entry.first; });
        });
        queue_resize();
        queue_draw();
    }

    void place(const PaneNode& node, const Rect& rect, const Path& path,
               const Gtk::Allocation& origin) {
        // A leaf whose session has no pane is skipped.
        if (const auto* id = node.asLeaf()) {
            auto it = panes_.find(*id);
            if (it != panes_.end())
                allocateChild(*it->second, pixels(rect, origin));
            return;
        }
        const auto* split = node.asSplit();
        auto count = static_cast<std::int64_t>(split->children.size());
        auto shares = PaneNode::shares(split->weights, count);
        auto frames = SplitLayout::frames(split->axis, rect, shares);
        double length = split->axis == SplitAxis::horizontal ? rect.width : rect.height;
        // room is recorded for each split so dividerMoved can turn pixel deltas into shares.
        splits_[path] = {shares, SplitLayout::room(length, split->children.size())};
        // Stops at the shorter of the children and the frames.
        for (std::size_t i = 0; i < split->children.size() && i < frames.children.size(); ++i) {
            Path child = path;
            child.push_back(static_cast<std::int64_t>(i));
            place(split->children[i], frames.children[i], child, origin);
        }
        for (std::size_t i = 0; i < frames.dividers.size(); ++i) {
            // Divider i of the frames lies between children i and i + 1, hence key index i + 1.
            // The bar is stored relative to the hover region the grip fills.
            auto it = dividers_.find(DividerKey{path, i + 1});
            if (it == dividers_.end())
                continue;
            auto region = SplitLayout::hoverRegion(split->axis, frames.dividers[i]);
            auto bar = SplitLayout::gripBar(split->axis, frames.dividers[i]);
            it->second->setBar({bar.x - region.x, bar.y - region.y, bar.width, bar.height});
            allocateChild(*it->second, pixels(region, origin));
        }
    }

    void dividerMoved(const DividerKey& key, double delta) {
        // Only splits seen by the latest layout can be dragged.
        auto split = splits_.find(key.path);
        if (split == splits_.end())
            return;
        auto shares =
            drags_[key.path].change(split->second.shares, key.index, delta, split->second.room);
        // When change returns nothing the store stays untouched. setWeights notifies the store,
        // which queues a sync and a new layout.
        if (shares)
            store_.setWeights(*shares, key.path);
    }

    SessionStore& store_;
    PaneDrag& drag_;
    Dialogs& dialogs_;
    const Appearance* appearance_ = nullptr;
    MainQueue& queue_;
    std::vector<Gtk::Widget*> children_; // panes first, so dividers draw over them
    std::map<Uuid, std::unique_ptr<SessionPane>> panes_;
    std::map<DividerKey, std::unique_ptr<DividerGrip>> dividers_;
    std::map<Path, DividerDrag> drags_; // one per split, whichever divider is dragged
    std::map<Path, SplitInfo> splits_;  // as last laid out
    bool syncQueued_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ScopedConnection> connections_;
};

// The canvas is built here, and so is its first sync.
PaneTreeView::PaneTreeView(SessionStore& store, PaneDrag& drag, Dialogs& dialogs, MainQueue& queue)
    : canvas_(std::make_unique<Canvas>(store, drag, dialogs, queue)) {}

PaneTreeView::~PaneTreeView() = default;

Gtk::Widget& PaneTreeView::widget() {
    return *canvas_;
}

void PaneTreeView::setAppearance(const Appearance& appearance) {
    canvas_->setAppearance(appearance);
}

} // namespace driftdeck
