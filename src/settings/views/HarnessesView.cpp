// Every change of the preferences redraws the tab: the enable switches and the Start ticks
// follow in place; a harness added, deleted or renamed rebuilds the rows.
#include "settings/views/HarnessesView.h"

#include "platform/linux/Symbols.h"
#include "sessions/Preferences.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsText.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>

namespace driftdeck {

namespace {

// The list rebuilds only when what a row shows, beyond its two controls, changes.
bool sameRows(const std::vector<Harness>& a, const std::vector<Harness>& b) {
    // The two-range form of std::equal makes lists of different lengths unequal, so an add or
    // delete always rebuilds; `enabled` is not compared, so flipping a switch only updates the row
    // in place.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Harness& x, const Harness& y) {
                          return x.id == y.id && x.name == y.name && x.command == y.command &&
                                 x.symbol == y.symbol && x.builtIn == y.builtIn;
                      });
}

} // namespace

HarnessesView::HarnessesView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10) {
    caption_.set_text("Enabled harnesses appear in the + menu. “Start” harnesses open "
                      "automatically the first time the panel shows.");
    caption_.set_xalign(0);
    caption_.set_line_wrap(true);
    // Keeps the caption's natural width at one character, so it wraps within the width the box
    // gives it instead of widening the tab.
    caption_.set_max_width_chars(1);
    caption_.get_style_context()->add_class("driftdeck-caption");
    pack_start(caption_, false, false);

    // No selection and non-activatable rows: the list only lays the rows out, and clicks go to
    // their controls.
    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.get_style_context()->add_class("frame");
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.set_vexpand(true);
    scroller_.add(list_);
    pack_start(scroller_, true, true);

    name_.set_placeholder_text("Name");
    name_.set_size_request(120, -1);
    name_.set_width_chars(1);
    command_.set_placeholder_text("Command (e.g. aider --model sonnet)");
    command_.set_hexpand(true);
    adder_.pack_start(name_, false, false);
    adder_.pack_start(command_, true, true);
    adder_.pack_start(add_, false, false);
    pack_start(adder_, false, false);

    connections_.emplace_back(add_.signal_clicked().connect([this] { add(); }));
    // Every publication of the preferences comes back through refresh, including those written by
    // this tab's own controls.
    connections_.emplace_back(Preferences::shared().values.signalAssigned().connect(
        [this](const Preferences::Values&) { refresh(); }));
    // Rebuilding first sets shown_, so the refresh that follows finds the rows current and only
    // syncs the switches and ticks.
    rebuild(Preferences::shared().values->harnesses);
    refresh();
    show_all();
}

HarnessesView::~HarnessesView() {
    *alive_ = false;
    connections_.clear();
    rowConnections_.clear();
}

void HarnessesView::add() {
    // The fields are cleared only when a harness was added; with an empty name or command the
    // typed text stays for correction.
    if (!SettingsBindings::addHarness(name_.get_text().raw(), command_.get_text().raw()))
        return;
    name_.set_text("");
    command_.set_text("");
}

void HarnessesView::refresh() {
    const auto& harnesses = Preferences::shared().values->harnesses;
    if (!sameRows(harnesses, shown_)) {
        // Several changes before the idle turn queue only one rebuild, which reads the preferences
        // as they are by then and refreshes afterwards.
        if (!rebuildQueued_) {
            rebuildQueued_ = true;
            Glib::signal_idle().connect_once([this, alive = alive_] {
                if (!*alive)
                    return;
                rebuildQueued_ = false;
                rebuild(Preferences::shared().values->harnesses);
                refresh();
            });
        }
        return;
    }
    // The set_active calls below emit the row signals, and syncing_ keeps those from writing back.
    // Indexing harnesses by the row index holds because sameRows has just matched both lists in
    // length and order.
    syncing_ = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Harness& harness = harnesses[i];
        Row& row = rows_[i];
        row.enabled->set_active(harness.enabled);
        // The tick is looked up by id in the start list, not stored on the harness.
        row.start->set_active(SettingsBindings::startsAutomatically(harness.id));
        // A disabled harness keeps its tick, which cannot change while it is off.
        row.start->set_sensitive(harness.enabled);
    }
    syncing_ = false;
}

void HarnessesView::rebuild(const std::vector<Harness>& harnesses) {
    // The row handlers are dropped first, so none outlives its widget; releasing listRows_ then
    // destroys the old ListBoxRows, which takes them out of the list.
    rowConnections_.clear();
    listRows_.clear();
    rows_.clear();
    shown_ = harnesses;
    for (const Harness& harness : harnesses) {
        Row row{harness.id};
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
        line->set_margin_start(10);
        line->set_margin_end(10);
        line->set_margin_top(6);
        line->set_margin_bottom(6);

        row.enabled = Gtk::make_managed<Gtk::Switch>();
        row.enabled->set_valign(Gtk::ALIGN_CENTER);
        row.enabled->set_tooltip_text(harness.name);
        line->pack_start(*row.enabled, false, false);

        auto* symbol = Gtk::make_managed<Gtk::Image>();
        symbol->set_from_icon_name(symbolicIconName(harness.symbol), Gtk::ICON_SIZE_MENU);
        symbol->set_size_request(18, -1);
        line->pack_start(*symbol, false, false);

        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        texts->set_valign(Gtk::ALIGN_CENTER);
        row.name = Gtk::make_managed<Gtk::Label>(harness.name);
        row.command = Gtk::make_managed<Gtk::Label>(SettingsText::harnessCommand(harness.command));
        for (Gtk::Label* label : {row.name, row.command}) {
            label->set_xalign(0);
            label->set_ellipsize(Pango::ELLIPSIZE_END);
            texts->pack_start(*label, false, false);
        }
        row.command->get_style_context()->add_class("driftdeck-command");
        line->pack_start(*texts, true, true);

        row.start = Gtk::make_managed<Gtk::CheckButton>("Start");
        row.start->set_valign(Gtk::ALIGN_CENTER);
        line->pack_start(*row.start, false, false);

        // A copy, so the handlers do not refer into the harness vector, which changes with the
        // preferences.
        std::string id = harness.id;
        rowConnections_.emplace_back(row.enabled->property_active().signal_changed().connect(
            [this, id, toggle = row.enabled] {
                if (!syncing_)
                    SettingsBindings::setHarnessEnabled(id, toggle->get_active());
            }));
        rowConnections_.emplace_back(
            row.start->signal_toggled().connect([this, id, box = row.start] {
                if (!syncing_)
                    SettingsBindings::setStartsAutomatically(id, box->get_active());
            }));
        // Built-in harnesses get no delete button and keep remove null.
        if (!harness.builtIn) {
            row.remove = Gtk::make_managed<Gtk::Button>();
            row.remove->set_image_from_icon_name(symbolicIconName("trash"), Gtk::ICON_SIZE_BUTTON);
            row.remove->set_relief(Gtk::RELIEF_NONE);
            row.remove->set_valign(Gtk::ALIGN_CENTER);
            row.remove->set_tooltip_text("Delete");
            row.remove->get_style_context()->add_class("destructive-action");
            rowConnections_.emplace_back(row.remove->signal_clicked().connect(
                [id] { SettingsBindings::deleteHarness(id); }));
            line->pack_start(*row.remove, false, false);
        }
        // These rows are owned here rather than managed, so clearing listRows_ on the next rebuild
        // is what removes them from the list.
        auto& listRow = listRows_.emplace_back(std::make_unique<Gtk::ListBoxRow>());
        listRow->set_activatable(false);
        listRow->add(*line);
        list_.append(*listRow);
        rows_.push_back(row);
    }
    // The constructor's show_all does not reach rows built by later rebuilds, so new rows are
    // shown here.
    list_.show_all();
}

} // namespace driftdeck
