/*
 * Lays out the title, shortcut button and Reset on one line, with the problem label wrapped
 * beneath. Clicks go to the recorder. Every recorder change and every assignment of the shared
 * preferences runs refresh, which reads the button label, Reset's visibility and the problem text
 * from the recorder.
 */
#include "settings/views/ShortcutRow.h"

#include "sessions/Preferences.h"

namespace driftdeck {

ShortcutRow::ShortcutRow(ShortcutRecorder::InstallKeyMonitor installKeyMonitor)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), recorder_(std::move(installKeyMonitor)) {
    title_.set_xalign(0);
    title_.set_hexpand(true);
    shortcut_.set_size_request(150, -1);
    line_.pack_start(title_, true, true);
    line_.pack_start(shortcut_, false, false);
    line_.pack_start(reset_, false, false);
    pack_start(line_, false, false);

    problem_.set_xalign(0);
    problem_.set_line_wrap(true);
    problem_.set_max_width_chars(1); // the size request below sets the width
    problem_.set_size_request(360, -1);
    problem_.set_halign(Gtk::ALIGN_START);
    problem_.get_style_context()->add_class("driftdeck-problem");
    pack_start(problem_, false, false);
    // Show everything once, then mark problem and Reset as no-show-all, so a later show_all on the
    // window cannot reveal them; only refresh decides their visibility.
    show_all();
    problem_.set_no_show_all(true);
    reset_.set_no_show_all(true);

    connections_.emplace_back(shortcut_.signal_clicked().connect([this] { recorder_.toggle(); }));
    connections_.emplace_back(reset_.signal_clicked().connect([this] { recorder_.reset(); }));
    connections_.emplace_back(recorder_.signalChanged().connect([this] { refresh(); }));
    connections_.emplace_back(Preferences::shared().values.signalAssigned().connect(
        [this](const Preferences::Values&) { refresh(); }));
    refresh();
}

ShortcutRow::~ShortcutRow() {
    // Disconnecting in the body stops every callback before any member is destroyed.
    connections_.clear();
}

void ShortcutRow::refresh() {
    shortcut_.set_label(recorder_.buttonTitle());
    reset_.set_visible(recorder_.showsReset());
    const auto& problem = recorder_.problem();
    // With no problem, the label is emptied and hidden.
    problem_.set_text(problem.value_or(""));
    problem_.set_visible(problem.has_value());
}

} // namespace driftdeck
