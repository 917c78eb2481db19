// The root view keeps no state of its own but the drag: every published change of the store,
// the preferences, the panel controller or the appearance redraws what depends on it, and
// every action is a call on one of them.
#include "shell/views/PanelRootView.h"

#include "platform/Appearance.h"
#include "platform/MainQueue.h"
#include "platform/linux/Symbols.h"
#include "sessions/Confirmations.h"
#include "sessions/Preferences.h"
#include "sessions/SessionStore.h"
#include "sessions/TerminalTheme.h"
#include "shell/AppDelegate.h"
#include "shell/PanelController.h"
#include "shell/views/DropIndicatorView.h"
#include "shell/views/PaneTreeView.h"
#include "shell/views/TabChip.h"

#include <algorithm>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/layout.h>
#include <gtkmm/separatormenuitem.h>
#include <unordered_set>

namespace driftdeck {

namespace {

constexpr int headerSymbolSize = 16;
// The default and caption fonts of the empty state, in points.
constexpr double defaultFontSize = 13;
constexpr double captionFontSize = 10;

// What the blur behind the tint would show: no window blur exists on X11, so a frosted
// layer in the scheme's own shade.
Color glassMaterial(bool dark) {
    return dark ? Color{0.11, 0.11, 0.12, 0.6} : Color{0.95, 0.95, 0.96, 0.6};
}

} // namespace

// The thin outline over everything, fading downwards, rounded away from the screen edge.
class PanelRootView::Rim : public Gtk::DrawingArea {
public:
    // Its own input window would catch the clicks meant for what lies below.
    Rim() { set_has_window(false); }
    void update(const RimStyle& style, const PanelPalette& palette) {
        style_ = style;
        top_ = palette.resolve(style.top);
        bottom_ = palette.resolve(style.bottom);
        queue_draw();
    }

private:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        double w = get_allocated_width();
        double h = get_allocated_height();
        double half = RimStyle::lineWidth / 2;
        CornerRadii c = style_.corners;
        for (double* r : {&c.topLeft, &c.topRight, &c.bottomRight, &c.bottomLeft})
            *r = std::max(0.0, *r - half);
        roundedPath(cr, {half, half, w - 2 * half, h - 2 * half}, c);
        auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
        gradient->add_color_stop_rgba(0, top_.red, top_.green, top_.blue, top_.alpha);
        gradient->add_color_stop_rgba(1, bottom_.red, bottom_.green, bottom_.blue, bottom_.alpha);
        cr->set_source(gradient);
        cr->set_line_width(RimStyle::lineWidth);
        cr->stroke();
        return true;
    }

    RimStyle style_;
    Color top_;
    Color bottom_;
};

// What the tab strip scrolls: the chip row at its natural width, as tall as the row asks,
// vertically centred by the row itself. A Gtk::Viewport would do the same, but every draw of
// one arms a 20 s timer to free its pixel cache, which wakes the panel while it rests on screen.
class PanelRootView::StripCanvas : public Gtk::Layout {
public:
    // The row is added by the owner once it exists.
    explicit StripCanvas(Gtk::Widget& row) : row_(row) { add_events(Gdk::TOUCH_MASK); }

private:
    Gtk::Widget* shownChild() const {
        return row_.get_parent() == this && row_.get_visible() ? &row_ : nullptr;
    }
    // Only the height: the strip's width is what the header leaves it.
    void get_preferred_height_vfunc(int& minimum, int& natural) const override {
        minimum = 0;
        natural = 0;
        if (Gtk::Widget* child = shownChild())
            child->get_preferred_height(minimum, natural);
    }
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
        get_preferred_height_vfunc(minimum, natural);
    }
    void on_size_allocate(Gtk::Allocation& allocation) override {
        set_allocation(allocation);
        if (get_realized())
            get_window()->move_resize(allocation.get_x(), allocation.get_y(),
                                      allocation.get_width(), allocation.get_height());
        Gtk::Widget* child = shownChild();
        int width = allocation.get_width();
        int height = allocation.get_height();
        if (child) {
            int minimum = 0;
            int natural = 0;
            child->get_preferred_width(minimum, natural);
            width = std::max(width, natural);
            child->get_preferred_height_for_width(width, minimum, natural);
            height = std::max(height, minimum);
        }
        // The canvas and the strip's adjustment first: a chip allocated below may scroll
        // itself into view.
        set_size(static_cast<guint>(width), static_cast<guint>(height));
        if (child) {
            Gtk::Allocation place(0, 0, width, height);
            child->size_allocate(place);
        }
    }

    Gtk::Widget& row_;
};

PanelRootView::PanelRootView(Dependencies dependencies)
    : deps_(dependencies), drag_({deps_.store, deps_.panel, deps_.mainQueue}),
      header_(Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(PanelLayout::headerSpacing)),
      stripCanvas_(std::make_unique<StripCanvas>(chipRow_)),
      chipRow_(Gtk::ORIENTATION_HORIZONTAL, static_cast<int>(PanelLayout::chipSpacing)),
      tree_(std::make_unique<PaneTreeView>(deps_.store, drag_, deps_.dialogs, deps_.mainQueue)),
      indicator_(std::make_unique<DropIndicatorView>(
          drag_,
          [this] { return DropIndicator::title(drag_.draggedID.get(), *deps_.store.sessions); })),
      rim_(std::make_unique<Rim>()) {
    set_app_paintable(true);

    // Header: the strip takes what the menu and the buttons leave.
    const auto& padding = PanelLayout::headerPadding;
    header_.set_margin_top(static_cast<int>(padding.top));
    header_.set_margin_bottom(static_cast<int>(padding.bottom));
    header_.set_margin_start(static_cast<int>(padding.leading));
    header_.set_margin_end(static_cast<int>(padding.trailing));
    strip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    strip_.set_shadow_type(Gtk::SHADOW_NONE);
    strip_.set_hexpand(true);
    strip_.set_valign(Gtk::ALIGN_CENTER);
    strip_.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    chipRow_.set_valign(Gtk::ALIGN_CENTER);
    // Chips keep their natural width and the strip scrolls, rather than squeezing them.
    stripCanvas_->add(chipRow_);
    // A chip's button that takes the keyboard focus is scrolled into view.
    stripCanvas_->set_focus_hadjustment(strip_.get_hadjustment());
    stripCanvas_->set_focus_vadjustment(strip_.get_vadjustment());
    strip_.add(*stripCanvas_);
    header_.pack_start(strip_, Gtk::PACK_EXPAND_WIDGET);

    newButton_.set_use_popover(false);
    newButton_.remove(); // the default arrow: the symbol alone
    newButton_.add(newImage_);
    newButton_.set_tooltip_text(HeaderButtons::newSession().tooltip);
    pinButton_.set_image(pinImage_);
    settingsButton_.set_image(settingsImage_);
    hideButton_.set_image(hideImage_);
    // Given before the buttons show: a tooltip set on a shown widget makes GTK ask the X
    // server where the pointer is, with the server grabbed, as the panel's first slide runs.
    pinButton_.set_tooltip_text(HeaderButtons::pin(deps_.panel.isPinned.get()).tooltip);
    settingsButton_.set_tooltip_text(HeaderButtons::settings().tooltip);
    hideButton_.set_tooltip_text(HeaderButtons::hide().tooltip);
    for (Gtk::Button* button :
         {static_cast<Gtk::Button*>(&newButton_), &pinButton_, &settingsButton_, &hideButton_}) {
        makePlain(*button);
        button->set_valign(Gtk::ALIGN_CENTER);
        header_.pack_start(*button, Gtk::PACK_SHRINK);
    }
    column_.pack_start(header_, Gtk::PACK_SHRINK);

    // Session area: inset from the sides and the bottom, not from the header.
    auto inset = static_cast<int>(PanelLayout::inset);
    area_.set_margin_start(inset);
    area_.set_margin_end(inset);
    area_.set_margin_bottom(inset);
    area_.set_vexpand(true);
    area_.set_hexpand(true);
    EmptyState emptyState = SessionArea::emptyState();
    emptyTitle_.set_text(emptyState.title.text);
    emptyHint_.set_text(emptyState.hint.text);
    empty_.set_halign(Gtk::ALIGN_CENTER);
    empty_.set_valign(Gtk::ALIGN_CENTER);
    empty_.pack_start(emptyTitle_, Gtk::PACK_SHRINK);
    empty_.pack_start(emptyHint_, Gtk::PACK_SHRINK);
    area_.add(empty_, "empty");
    tree_->setAppearance(deps_.appearance);
    area_.add(tree_->widget(), "paneTree");
    area_.add(nothing_, "nothing");
    column_.pack_start(area_, Gtk::PACK_EXPAND_WIDGET);
    add(column_);

    add_overlay(*indicator_);
    set_overlay_pass_through(*indicator_, true);
    add_overlay(*rim_);
    set_overlay_pass_through(*rim_, true);
    show_all();

    connections_.emplace_back(strip_.signal_scroll_event().connect(
        [this](GdkEventScroll* event) {
            // A wheel scrolls the strip sideways: it has no other direction.
            double dx = 0;
            double dy = 0;
            if (event->direction == GDK_SCROLL_SMOOTH)
                gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
            else
                dy = event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_LEFT ? -1
                                                                                              : 1;
            auto adjustment = strip_.get_hadjustment();
            double step = 40 * (std::abs(dx) > std::abs(dy) ? dx : dy);
            adjustment->set_value(
                std::clamp(adjustment->get_value() + step, adjustment->get_lower(),
                           adjustment->get_upper() - adjustment->get_page_size()));
            return true;
        },
        false));
    connections_.emplace_back(pinButton_.signal_clicked().connect(
        [this] { deps_.panel.isPinned = !deps_.panel.isPinned.get(); }));
    connections_.emplace_back(settingsButton_.signal_clicked().connect([] {
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->openSettings();
    }));
    // Queued: hiding may discard the window this button lives in.
    connections_.emplace_back(hideButton_.signal_clicked().connect(
        [this] { later([&panel = deps_.panel] { panel.hide(true); }); }));

    auto& store = deps_.store;
    connections_.emplace_back(store.sessions.signalAssigned().connect([this](const auto&) {
        syncChips();
        updateArea();
    }));
    connections_.emplace_back(
        store.selectedID.signalAssigned().connect([this](const auto&) { updateChips(); }));
    connections_.emplace_back(store.root.signalAssigned().connect([this](const auto&) {
        updateChips();
        updateArea();
    }));
    connections_.emplace_back(store.signalChanged.connect([this] { refresh(); }));
    connections_.emplace_back(
        deps_.prefs.values.signalAssigned().connect([this](const auto&) { refresh(); }));
    connections_.emplace_back(
        deps_.panel.isPinned.signalAssigned().connect([this](bool) { updateButtons(); }));
    connections_.emplace_back(deps_.appearance.signalChanged().connect([this] { refresh(); }));

    syncChips();
    refresh();
}

PanelRootView::~PanelRootView() {
    *alive_ = false;
    connections_.clear();
}

std::vector<TabChip*> PanelRootView::chips() const {
    std::vector<TabChip*> out;
    for (const auto& chip : chips_)
        out.push_back(chip.get());
    return out;
}

PanelPalette PanelRootView::palette() const {
    return PanelPalette::of(panelTheme(deps_.prefs.isDark()), accentColor(), systemOrange());
}

void PanelRootView::refresh() {
    PanelPalette colours = palette();
    EmptyState emptyState = SessionArea::emptyState();
    styleLabel(emptyTitle_, defaultFontSize, colours.resolve(emptyState.title.paint));
    styleLabel(emptyHint_, emptyState.hint.caption ? captionFontSize : defaultFontSize,
               colours.resolve(emptyState.hint.paint));
    indicator_->setPalette(colours);
    rim_->update(RimStyle::of(deps_.prefs.values->edge), colours);
    updateButtons();
    updateMenu();
    updateChips();
    updateArea();
    queue_draw();
}

// Chips are kept by session, so a chip survives a reordering or another session's closing.
// The row changes only where the sessions did: a strip rebuilt on every change costs each
// open a little more than the last.
void PanelRootView::syncChips() {
    const auto& sessions = deps_.store.sessions.get();
    // An open only appends: the chips up to there are in place.
    std::size_t inPlace = 0;
    while (inPlace < chips_.size() && inPlace < sessions.size() &&
           chips_[inPlace]->session() == sessions[inPlace])
        ++inPlace;
    if (inPlace < chips_.size()) {
        std::unordered_set<const TerminalSession*> open;
        for (const auto& session : sessions)
            open.insert(session.get());
        std::erase_if(chips_, [&](const std::unique_ptr<TabChip>& chip) {
            if (open.contains(chip->session().get()))
                return false;
            chipRow_.remove(*chip);
            return true;
        });
    }

    std::unordered_set<const TerminalSession*> chipped;
    for (std::size_t i = inPlace; i < chips_.size(); ++i)
        chipped.insert(chips_[i]->session().get());
    for (std::size_t i = inPlace; i < sessions.size(); ++i) {
        if (chipped.contains(sessions[i].get()))
            continue;
        chips_.push_back(makeChip(sessions[i]));
        chipRow_.pack_start(*chips_.back(), Gtk::PACK_SHRINK);
    }

    // Into store order, moving only the chips that are out of place.
    for (std::size_t i = inPlace; i < sessions.size(); ++i) {
        if (chips_[i]->session() == sessions[i])
            continue;
        auto from = std::find_if(chips_.begin() + static_cast<std::ptrdiff_t>(i) + 1, chips_.end(),
                                 [&](const auto& chip) { return chip->session() == sessions[i]; });
        std::rotate(chips_.begin() + static_cast<std::ptrdiff_t>(i), from, from + 1);
        chipRow_.reorder_child(*chips_[i], static_cast<int>(i));
    }
    updateChips();
}

std::unique_ptr<TabChip> PanelRootView::makeChip(const std::shared_ptr<TerminalSession>& session) {
    return std::make_unique<TabChip>(
        session, drag_,
        TabChip::Actions{[this](Uuid id) { select(id); }, [this](Uuid id) { close(id); },
                         [this](Gtk::Widget& from, double x, double y) {
                             int px = 0;
                             int py = 0;
                             from.translate_coordinates(*this, static_cast<int>(x),
                                                        static_cast<int>(y), px, py);
                             return Point{static_cast<double>(px), static_cast<double>(py)};
                         },
                         [this](TabChip& chip) { reveal(chip); }});
}

// Every chip is asked; those whose state and colours are unchanged do nothing.
void PanelRootView::updateChips() {
    PanelPalette colours = palette();
    const auto& store = deps_.store;
    std::vector<Uuid> leaves = store.root.get() ? store.root.get()->leaves() : std::vector<Uuid>{};
    for (const auto& chip : chips_)
        chip->update(ChipState::of(chip->session()->id, store.selectedID.get(), leaves), colours);
}

void PanelRootView::updateButtons() {
    PanelPalette colours = palette();
    auto paint = [&](Gtk::Image& image, const HeaderButton& button) {
        image.set(symbolPixbuf(button.symbol, headerSymbolSize, colours.resolve(button.paint)));
    };
    paint(newImage_, HeaderButtons::newSession());
    HeaderButton pin = HeaderButtons::pin(deps_.panel.isPinned.get());
    paint(pinImage_, pin);
    setTooltip(pinButton_, pin.tooltip);
    paint(settingsImage_, HeaderButtons::settings());
    paint(hideImage_, HeaderButtons::hide());
}

// The harness items are rebuilt only when they change, so an open menu is not pulled away
// by its own toggle.
void PanelRootView::updateMenu() {
    const auto& values = deps_.prefs.values.get();
    auto items = newSessionMenu(deps_.prefs.enabledHarnesses(), values.askFolderForNewSession);
    std::vector<NewSessionMenuItem> harnesses;
    for (const auto& item : items)
        if (item.kind == NewSessionMenuItem::Kind::harness)
            harnesses.push_back(item);
    if (!newMenu_ || harnesses != menuHarnesses_) {
        menuHarnesses_ = harnesses;
        auto menu = std::make_unique<Gtk::Menu>();
        askFolderItem_ = nullptr;
        menuConnections_.clear();
        for (const auto& item : items) {
            switch (item.kind) {
            case NewSessionMenuItem::Kind::harness: {
                auto* entry = Gtk::manage(new Gtk::MenuItem());
                auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
                auto* icon = Gtk::manage(new Gtk::Image());
                icon->set_from_icon_name(symbolicIconName(item.symbol), Gtk::ICON_SIZE_MENU);
                row->pack_start(*icon, Gtk::PACK_SHRINK);
                row->pack_start(*Gtk::manage(new Gtk::Label(item.label, Gtk::ALIGN_START)),
                                Gtk::PACK_SHRINK);
                entry->add(*row);
                menuConnections_.emplace_back(
                    entry->signal_activate().connect([this, id = item.harnessID] {
                        if (auto harness = deps_.prefs.harness(id))
                            deps_.store.openInteractively(*harness);
                    }));
                menu->append(*entry);
                break;
            }
            case NewSessionMenuItem::Kind::separator:
                menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
                break;
            case NewSessionMenuItem::Kind::askFolderToggle: {
                auto* toggle = Gtk::manage(new Gtk::CheckMenuItem(item.label));
                menuConnections_.emplace_back(toggle->signal_toggled().connect([this, toggle] {
                    if (settingAskFolder_)
                        return;
                    auto next = deps_.prefs.values.get();
                    next.askFolderForNewSession = toggle->get_active();
                    deps_.prefs.values = next;
                }));
                askFolderItem_ = toggle;
                menu->append(*toggle);
                break;
            }
            }
        }
        menu->show_all();
        newButton_.set_popup(*menu);
        newMenu_ = std::move(menu);
    }
    if (askFolderItem_ && askFolderItem_->get_active() != values.askFolderForNewSession) {
        settingAskFolder_ = true;
        askFolderItem_->set_active(values.askFolderForNewSession);
        settingAskFolder_ = false;
    }
}

void PanelRootView::updateArea() {
    SessionArea area = SessionArea::of(deps_.store.sessions->size(), deps_.store.root.get());
    switch (area.kind) {
    case SessionArea::Kind::empty:
        area_.set_visible_child("empty");
        break;
    case SessionArea::Kind::paneTree:
        area_.set_visible_child("paneTree");
        break;
    case SessionArea::Kind::nothing:
        area_.set_visible_child("nothing");
        break;
    }
}

void PanelRootView::reveal(TabChip& chip) {
    auto strip = strip_.get_hadjustment();
    Gtk::Allocation place = chip.get_allocation(); // in the row's coordinates
    double value = strip->get_value();
    double page = strip->get_page_size();
    if (place.get_x() < value)
        value = place.get_x();
    else if (place.get_x() + place.get_width() > value + page)
        value = place.get_x() + place.get_width() - page;
    if (value != strip->get_value())
        strip->set_value(value);
}

void PanelRootView::select(Uuid id) {
    deps_.store.selectedID = id;
    later([&panel = deps_.panel] { panel.focusSelectedTerminal(); });
}

// Queued, so that the chip whose button asked is not destroyed under its own click.
void PanelRootView::close(Uuid id) {
    std::shared_ptr<TerminalSession> session;
    for (const auto& candidate : deps_.store.sessions.get())
        if (candidate->id == id)
            session = candidate;
    if (!session)
        return;
    later([&store = deps_.store, &dialogs = deps_.dialogs, session] {
        if (!session->isBusy() || Confirm::closing(dialogs, session))
            store.close(session);
    });
}

void PanelRootView::later(std::function<void()> task) {
    deps_.mainQueue.async([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        if (auto flag = alive.lock(); flag && *flag)
            task();
    });
}

bool PanelRootView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    PanelPalette colours = palette();
    // A window that cannot show translucency gets the opaque surface whatever is asked.
    auto screen = get_screen();
    auto visual = get_toplevel()->get_visual();
    bool translucent = screen->is_composited() && visual && visual == screen->get_rgba_visual();
    SurfaceStyle style = SurfaceStyle::of(deps_.prefs.values->surfaceOpacity,
                                          deps_.appearance.reducesTransparency() || !translucent,
                                          deps_.prefs.isDark());
    cr->save();
    cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
    cr->clip();
    if (style.glass) {
        setSourceColor(cr, glassMaterial(style.dark));
        cr->paint();
        setSourceColor(cr, colours.surface.withAlpha(colours.surface.alpha * style.tintOpacity));
    } else {
        setSourceColor(cr, colours.surface.withAlpha(1));
    }
    cr->paint();
    cr->restore();
    return Gtk::Overlay::on_draw(cr);
}

} // namespace driftdeck
