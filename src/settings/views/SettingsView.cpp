// The General and Terminal tabs are boxed lists of rows in the order of the settings they
// edit. A write publishes the preferences, which re-syncs every control; `syncing_` keeps
// those programmatic updates from writing again.
#include "settings/views/SettingsView.h"

#include "platform/linux/Symbols.h"
#include "sessions/Preferences.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsText.h"
#include "settings/views/HarnessesView.h"
#include "settings/views/ShortcutRow.h"
#include "shell/AppDelegate.h"

#include <algorithm>
#include <cmath>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>
#include <pango/pangocairo.h>

namespace driftdeck {

namespace {

// The width slider runs from 420 to 1400 in steps of 20, so written widths are 420 + 20·k, with
// 1400 at k = 49.
constexpr double widthMin = 420, widthMax = 1400, widthStep = 20;
// From 1.0 the value text reads "Solid"; below it, a truncated percentage.
constexpr double opacityMin = 0.35, opacityMax = 1.0;
// The opacity slider moves in hundredths.
constexpr double opacityStepsPerUnit = 100;
// The size stepper clamps to this range, one point per click.
constexpr double fontSizeMin = 9, fontSizeMax = 28;
// The tab view's fixed frame.
constexpr int contentWidth = 520, contentHeight = 440;

using Values = Preferences::Values;

// Shown here because addPage shows only the page content; the notebook takes this box as the tab's
// label.
Gtk::Widget& tabLabel(const char* title, const char* symbol) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbolicIconName(symbol), Gtk::ICON_SIZE_MENU);
    box->pack_start(*image, false, false);
    box->pack_start(*Gtk::make_managed<Gtk::Label>(title), false, false);
    box->show_all();
    return *box;
}

// A framed list without selection, packed at its natural height; its rows appear in the order
// row() adds them.
Gtk::ListBox& group(Gtk::Box& page) {
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_selection_mode(Gtk::SELECTION_NONE);
    list->get_style_context()->add_class("frame");
    page.pack_start(*list, false, false);
    return *list;
}

// Rows are not activatable, so a click goes only to the controls inside; callers fill the returned
// box.
Gtk::Box& row(Gtk::ListBox& list) {
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    line->set_margin_start(12);
    line->set_margin_end(12);
    line->set_margin_top(7);
    line->set_margin_bottom(7);
    auto* listRow = Gtk::make_managed<Gtk::ListBoxRow>();
    listRow->set_activatable(false);
    listRow->add(*line);
    list.append(*listRow);
    return *line;
}

Gtk::Label& title(Gtk::Box& line, const char* text, bool expand = true) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_line_wrap(true);
    // With expand on, the title takes the free width and pushes a control packed at the end to the
    // right edge.
    line.pack_start(*label, expand, expand);
    return *label;
}

// Whether the keyboard's input goes to the control (or a part of it, as a combo box's button).
bool hasKeyboard(Gtk::Widget& control) {
    // Focus left on the control counts only while its window has keyboard focus; is_ancestor
    // covers focus on a child, such as a combo box's button.
    auto* window = dynamic_cast<Gtk::Window*>(control.get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    return focus && window->has_toplevel_focus() &&
           (focus == &control || focus->is_ancestor(control));
}

// The tabs are taller than their frame and scroll with the wheel: a control the wheel passes
// over on its way changes nothing unless it has the keyboard. Stopping the control's own
// handler without claiming the event lets it go on to the scroller.
void wheelOnlyWithKeyboard(Gtk::Widget& control) {
    // Connected before the default handler (after = false). Returning false never claims the
    // event, so in both cases the wheel goes on to the surrounding scroller.
    control.signal_scroll_event().connect(
        [&control](GdkEventScroll*) {
            if (!hasKeyboard(control))
                g_signal_stop_emission_by_name(control.gobj(), "scroll-event");
            return false;
        },
        false);
}

// A row with a label on the left and the control on the right.
template <class Control, class... Args>
Control& labelled(Gtk::ListBox& list, const char* text, Args&&... args) {
    // The title expands and the control is packed at the end, centred vertically.
    Gtk::Box& line = row(list);
    title(line, text);
    auto* control = Gtk::make_managed<Control>(std::forward<Args>(args)...);
    control->set_valign(Gtk::ALIGN_CENTER);
    line.pack_end(*control, false, false);
    return *control;
}

// A row with a label and a drop-down list.
Gtk::ComboBoxText& picker(Gtk::ListBox& list, const char* text) {
    auto& combo = labelled<Gtk::ComboBoxText>(list, text);
    // Scrolling past the picker on the way down the tab leaves its choice alone unless it has the
    // keyboard.
    wheelOnlyWithKeyboard(combo);
    return combo;
}

Gtk::Label& caption(Gtk::Box& page, const char* text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_line_wrap(true);
    // Same wrapping as the harness caption, with 360 points as the least width.
    label->set_max_width_chars(1);
    label->set_size_request(360, -1);
    label->set_halign(Gtk::ALIGN_START);
    label->get_style_context()->add_class("driftdeck-caption");
    page.pack_start(*label, false, false);
    return *label;
}

// A label, a slider and its value text in a frame 60 points wide with even digits.
std::pair<Gtk::Scale*, Gtk::Label*> slider(Gtk::ListBox& list, const char* text, double min,
                                           double max, double step) {
    Gtk::Box& line = row(list);
    // A fixed 70-point title lines up the sliders of neighbouring rows.
    title(line, text, false).set_size_request(70, -1);
    auto* scale =
        Gtk::make_managed<Gtk::Scale>(Gtk::Adjustment::create(min, min, max, step, step * 5, 0));
    // The value is shown by the label beside the slider, so it uses SettingsText's truncated form.
    scale->set_draw_value(false);
    scale->set_hexpand(true);
    wheelOnlyWithKeyboard(*scale);
    line.pack_start(*scale, true, true);
    auto* value = Gtk::make_managed<Gtk::Label>();
    value->set_size_request(60, -1);
    value->set_xalign(1);
    value->get_style_context()->add_class("driftdeck-value");
    line.pack_start(*value, false, false);
    return {scale, value};
}

Gtk::Box& page() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    box->set_border_width(16);
    // Keeps the rows at the top when the page is shorter than its scroller.
    box->set_valign(Gtk::ALIGN_START);
    return *box;
}

Gtk::Widget& scrolling(Gtk::Widget& content) {
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // Scrolls vertically only; the content wraps to the available width.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(content);
    return *scroller;
}

// The ids are raw values and the texts pair with allCases by position, so texts needs at least one
// entry per case of E: SessionLayout's three cases get "Tabs", "Side by side" and "Stacked".
template <class E>
void fillCombo(Gtk::ComboBoxText& combo, std::initializer_list<const char*> texts) {
    auto text = texts.begin();
    for (E value : allCases<E>())
        combo.append(std::string(rawValue(value)), *text++);
}

// The family the font system actually uses for a name: the fallback for one not installed.
std::string resolvedFamily(Gtk::Widget& widget, const std::string& name) {
    // Pango substitutes another family when the named one is not installed, so describing the
    // loaded font gives the family really used. With no font loaded or no family in its
    // description the name itself comes back; the deleters free both descriptions on every return
    // path.
    std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> description(
        pango_font_description_from_string(name.c_str()), pango_font_description_free);
    Glib::RefPtr<Pango::Context> context = widget.get_pango_context();
    PangoFont* font = pango_context_load_font(context->gobj(), description.get());
    if (!font)
        return name;
    std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> loaded(
        pango_font_describe(font), pango_font_description_free);
    // Only the description is needed from here on, so the font's reference is released.
    g_object_unref(font);
    const char* family = pango_font_description_get_family(loaded.get());
    return family ? family : name;
}

// Captions, the orange problem text and the conflict box's fill.
void installStyle(const Glib::RefPtr<Gdk::Screen>& screen) {
    // Built once and shared by every view; its classes are the ones this file and HarnessesView
    // add to their widgets.
    static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data(R"(
            .driftdeck-caption { font-size: smaller; opacity: 0.7; }
            .driftdeck-command { font-family: monospace; font-size: smaller; opacity: 0.7; }
            .driftdeck-value { font-feature-settings: "tnum"; }
            .driftdeck-problem { font-size: smaller; color: #ff9500; }
            .driftdeck-warning { color: #ff9500; }
            .driftdeck-conflict { background-color: rgba(255, 149, 0, 0.12); border-radius: 8px; }
            .driftdeck-conflict-title { font-weight: 600; }
            .driftdeck-small { padding: 2px 8px; font-size: smaller; min-height: 0; }
        )");
        return css;
    }();
    Gtk::StyleContext::add_provider_for_screen(screen, provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace

template <class Signal, class Write>
void SettingsView::onUserChange(Signal signal, Write write) {
    // Each connection lives in connections_ and ends with the view; write is copied into the
    // handler.
    connections_.emplace_back(signal.connect([this, write] {
        if (!syncing_)
            write();
    }));
}

SettingsView::SettingsView(Dependencies dependencies) : deps_(std::move(dependencies)) {
    installStyle(get_screen());
    // The fixed frame: taller content scrolls inside its page.
    set_size_request(contentWidth, contentHeight);
    // Each page is shown before it is added: the notebook passes over a hidden page when it
    // picks the current one, and the window opens on General.
    auto addPage = [this](Gtk::Widget& content, Gtk::Widget& label) {
        content.show_all();
        append_page(content, label);
    };
    // Pages in the order General, Harnesses, Terminal; the Harnesses tab is held by harnesses_
    // rather than managed by the notebook.
    addPage(scrolling(makeGeneral()), tabLabel("General", "slider.horizontal.3"));
    harnesses_ = std::make_unique<HarnessesView>();
    harnesses_->set_border_width(16);
    addPage(*harnesses_, tabLabel("Harnesses", "terminal"));
    addPage(scrolling(makeTerminal()), tabLabel("Terminal", "textformat"));

    // Every publication of the preferences, from these controls or from elsewhere, re-syncs every
    // control.
    connections_.emplace_back(Preferences::shared().values.signalAssigned().connect(
        [this](const Values&) { refresh(); }));
    // The desktop's gesture setting is read again each time the view is mapped, so a change made
    // in the touchpad settings shows when the window returns.
    connections_.emplace_back(signal_map().connect([this] { refreshSystemGesture(); }));
    // The shortcut row leaves the screen with its tab or with the window.
    auto endRecording = [this] {
        // Stopping only while recording keeps an idle recorder from emitting a change.
        if (general_.shortcut->recorder().recording())
            general_.shortcut->recorder().stop();
    };
    // Switching tabs or unmapping the view both end recording, as ShortcutRecorder::stop expects.
    connections_.emplace_back(property_page().signal_changed().connect(endRecording));
    connections_.emplace_back(signal_unmap().connect(endRecording));
    // Without the dependency the gesture counts as off; read before the first refresh, which uses
    // it.
    systemGestureOn_ = deps_.systemGestureEnabled && deps_.systemGestureEnabled();
    show_all();
    // Runs last, because refresh dereferences every control pointer in general_ and terminal_, all
    // of which are set by now.
    refresh();
}

SettingsView::~SettingsView() {
    // Cleared first so that no handler runs against members that are being destroyed.
    connections_.clear();
}

void SettingsView::refreshSystemGesture() {
    systemGestureOn_ = deps_.systemGestureEnabled && deps_.systemGestureEnabled();
    refresh();
}

Gtk::Widget& SettingsView::makeGeneral() {
    Gtk::Box& general = page();
    Gtk::ListBox& list = group(general);

    Gtk::Box& themeLine = row(list);
    title(themeLine, "Theme");
    auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    segments->get_style_context()->add_class("linked");
    Gtk::RadioButton::Group themeGroup;
    for (AppearanceMode mode : allCases<AppearanceMode>()) {
        auto* button = Gtk::make_managed<Gtk::RadioButton>(
            themeGroup, SettingsText::capitalized(rawValue(mode)));
        // Drawn as toggle buttons; in a "linked" box they read as one segmented control.
        button->set_mode(false);
        segments->pack_start(*button, false, false);
        general_.theme.push_back(button);
        // Choosing a theme emits toggled on both the old button and the new one; only the button
        // now active writes. theme is filled in allCases order, which refresh relies on.
        onUserChange(button->signal_toggled(), [button, mode] {
            if (button->get_active())
                SettingsBindings::write([mode](Values& v) { v.appearance = mode; });
        });
    }
    themeLine.pack_end(*segments, false, false);

    general_.layout = &picker(list, "Layout");
    fillCombo<SessionLayout>(*general_.layout, {"Tabs", "Side by side", "Stacked"});
    onUserChange(general_.layout->signal_changed(), [this] {
        // An id that maps to no case, such as the empty id when nothing is selected, writes
        // nothing.
        if (auto layout = fromRawValue<SessionLayout>(general_.layout->get_active_id().raw()))
            SettingsBindings::write([&](Values& v) { v.layout = *layout; });
    });

    general_.edge = &picker(list, "Slides in from");
    fillCombo<PanelEdge>(*general_.edge, {"Left", "Right"});
    onUserChange(general_.edge->signal_changed(), [this] {
        // Goes through setEdge rather than a plain write, so the panel and the swipe monitor
        // follow the new edge.
        if (auto edge = fromRawValue<PanelEdge>(general_.edge->get_active_id().raw()))
            SettingsBindings::setEdge(*edge);
    });

    // The conflict with the desktop's own swipe from the right edge.
    {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        box->get_style_context()->add_class("driftdeck-conflict");
        box->set_border_width(8);
        auto* symbol = Gtk::make_managed<Gtk::Image>();
        symbol->set_from_icon_name(symbolicIconName("exclamationmark.triangle.fill"),
                                   Gtk::ICON_SIZE_LARGE_TOOLBAR);
        symbol->set_valign(Gtk::ALIGN_START);
        symbol->get_style_context()->add_class("driftdeck-warning");
        box->pack_start(*symbol, false, false);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
        auto* heading = Gtk::make_managed<Gtk::Label>("Conflicts with Notification Center");
        heading->set_xalign(0);
        heading->get_style_context()->add_class("driftdeck-conflict-title");
        column->pack_start(*heading, false, false);
        auto* explanation = Gtk::make_managed<Gtk::Label>(
            "The system already uses a two-finger swipe from the right edge. Switch to the "
            "left edge, or turn off “Notification Center” in Touchpad → More Gestures.");
        explanation->set_xalign(0);
        explanation->set_line_wrap(true);
        explanation->set_max_width_chars(1);
        explanation->get_style_context()->add_class("driftdeck-caption");
        column->pack_start(*explanation, false, false);
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        general_.useLeftEdge = Gtk::make_managed<Gtk::Button>("Use left edge");
        general_.openTrackpadSettings = Gtk::make_managed<Gtk::Button>("Open Touchpad Settings");
        for (Gtk::Button* button : {general_.useLeftEdge, general_.openTrackpadSettings}) {
            button->get_style_context()->add_class("driftdeck-small");
            buttons->pack_start(*button, false, false);
        }
        column->pack_start(*buttons, false, false);
        box->pack_start(*column, true, true);
        connections_.emplace_back(general_.useLeftEdge->signal_clicked().connect(
            [] { SettingsBindings::setEdge(PanelEdge::left); }));
        connections_.emplace_back(general_.openTrackpadSettings->signal_clicked().connect([this] {
            // The dependency is optional; without it the button does nothing.
            if (deps_.openTrackpadSettings)
                deps_.openTrackpadSettings();
        }));
        auto* listRow = Gtk::make_managed<Gtk::ListBoxRow>();
        listRow->set_activatable(false);
        listRow->add(*box);
        // no_show_all keeps the view's show_all from revealing the row, so refresh alone decides
        // its visibility; box->show_all readies the content for when it is shown.
        listRow->set_no_show_all(true);
        box->show_all();
        list.append(*listRow);
        general_.conflictBox = listRow;
    }

    std::tie(general_.width, general_.widthText) =
        slider(list, "Width", widthMin, widthMax, widthStep);
    onUserChange(general_.width->signal_value_changed(), [this] {
        double value = general_.width->get_value();
        // Snaps to the grid: a drag to 437 gives (437 − 420) / 20 = 0.85, which rounds to 1, so
        // 440; set_value(440) re-enters this handler, which then finds no difference and writes
        // 440.
        double snapped = widthMin + std::round((value - widthMin) / widthStep) * widthStep;
        if (snapped != value) {
            general_.width->set_value(snapped); // comes back here on the step
            return;
        }
        SettingsBindings::write([value](Values& v) { v.panelWidth = value; });
    });
    std::tie(general_.opacity, general_.opacityText) =
        slider(list, "Opacity", opacityMin, opacityMax, 1.0 / opacityStepsPerUnit);
    onUserChange(general_.opacity->signal_value_changed(), [this] {
        // A drag ends between steps (0.5999999999999996 would read "59%"): the nearest step.
        double value =
            std::round(general_.opacity->get_value() * opacityStepsPerUnit) / opacityStepsPerUnit;
        // The rounded value is stored, so the text refresh builds from it matches the slider's
        // step.
        SettingsBindings::write([value](Values& v) { v.surfaceOpacity = value; });
    });

    // Works with a plain function or a lambda; the control is managed by its row and lives as long
    // as the list, so the handler's reference to it stays valid.
    auto toggle = [&](const char* text, auto write) {
        auto& control = labelled<Gtk::Switch>(list, text);
        onUserChange(control.property_active().signal_changed(),
                     [&control, write] { write(control.get_active()); });
        return &control;
    };
    // setSwipeEnabled also restarts the swipe monitor when there is a delegate.
    general_.swipe = toggle("Edge swipe opens the panel", SettingsBindings::setSwipeEnabled);
    general_.hideOnClickOutside = toggle("Hide when clicking outside", [](bool on) {
        SettingsBindings::write([on](Values& v) { v.hideOnClickOutside = on; });
    });
    general_.askFolder = toggle("Ask for a folder when starting a session", [](bool on) {
        SettingsBindings::write([on](Values& v) { v.askFolderForNewSession = on; });
    });
    // Turning this on may ask for notification permission through setNotifyEnabled.
    general_.notify = toggle("Tell me when a hidden session goes quiet or needs me",
                             SettingsBindings::setNotifyEnabled);

    auto* shortcutRow = Gtk::make_managed<Gtk::ListBoxRow>();
    shortcutRow->set_activatable(false);
    // The recorder row is its own widget, given the same margins as the lines row() builds; the
    // key monitor installer is passed through to it.
    general_.shortcut = Gtk::make_managed<ShortcutRow>(deps_.installKeyMonitor);
    general_.shortcut->set_margin_start(12);
    general_.shortcut->set_margin_end(12);
    general_.shortcut->set_margin_top(7);
    general_.shortcut->set_margin_bottom(7);
    shortcutRow->add(*general_.shortcut);
    list.append(*shortcutRow);

    general_.launchAtLogin = toggle("Launch at login", [](bool on) {
        SettingsBindings::write([on](Values& v) { v.launchAtLogin = on; });
    });
    general_.checkForUpdates =
        toggle("Check for updates automatically", SettingsBindings::setChecksAutomatically);

    // Starts empty; refresh fills it from the stored hot key label and edge.
    general_.caption = &caption(general, "");
    general_.quit = Gtk::make_managed<Gtk::Button>("Quit Driftdeck");
    general_.quit->set_halign(Gtk::ALIGN_START);
    connections_.emplace_back(general_.quit->signal_clicked().connect([] {
        // Without a delegate the button does nothing.
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->terminate();
    }));
    general.pack_start(*general_.quit, false, false);
    return general;
}

Gtk::Widget& SettingsView::makeTerminal() {
    Gtk::Box& terminal = page();
    Gtk::ListBox& list = group(terminal);

    terminal_.font = &picker(list, "Font");
    terminal_.font->set_size_request(220, -1);
    // Filled before the change handler is connected.
    fillFonts();
    onUserChange(terminal_.font->signal_changed(), [this] {
        std::string family = terminal_.font->get_active_text();
        // With nothing selected the text is empty and nothing is written.
        if (!family.empty())
            SettingsBindings::write([&](Values& v) { v.fontName = family; });
    });

    Gtk::Box& sizeLine = row(list);
    terminal_.size = &title(sizeLine, "");
    auto* stepper = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    stepper->get_style_context()->add_class("linked");
    terminal_.smaller = Gtk::make_managed<Gtk::Button>();
    terminal_.smaller->set_image_from_icon_name("list-remove-symbolic", Gtk::ICON_SIZE_BUTTON);
    terminal_.smaller->set_tooltip_text("Smaller");
    terminal_.larger = Gtk::make_managed<Gtk::Button>();
    terminal_.larger->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    terminal_.larger->set_tooltip_text("Larger");
    stepper->pack_start(*terminal_.smaller, false, false);
    stepper->pack_start(*terminal_.larger, false, false);
    sizeLine.pack_end(*stepper, false, false);
    auto step = [](double by) {
        // Uses the stored size rather than a widget; at 28, "Larger" clamps 29 back to 28, which
        // is equal, so nothing is written or published.
        double size = Preferences::shared().values->fontSize;
        double next = std::clamp(size + by, fontSizeMin, fontSizeMax);
        if (next != size)
            SettingsBindings::write([next](Values& v) { v.fontSize = next; });
    };
    connections_.emplace_back(terminal_.smaller->signal_clicked().connect([step] { step(-1); }));
    connections_.emplace_back(terminal_.larger->signal_clicked().connect([step] { step(1); }));

    terminal_.folder = &labelled<Gtk::Entry>(list, "Default folder");
    terminal_.folder->set_placeholder_text("~ (home)");
    terminal_.folder->set_size_request(220, -1);
    onUserChange(terminal_.folder->signal_changed(), [this] {
        // Every keystroke writes; refresh leaves the entry alone when its text already matches, so
        // the typed text is not replaced.
        std::string folder = terminal_.folder->get_text();
        SettingsBindings::write([&](Values& v) { v.workingDirectory = folder; });
    });

    caption(terminal, "Where sessions start when no folder is asked for, and the ones that open "
                      "on their own. Applies to newly started sessions.");
    return terminal;
}

void SettingsView::fillFonts() {
    PangoFontFamily** families = nullptr;
    int count = 0;
    // All families of the default cairo font map are listed, and only the monospace ones are kept.
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    for (int i = 0; i < count; ++i)
        if (pango_font_family_is_monospace(families[i]))
            fontFamilies_.emplace_back(pango_font_family_get_name(families[i]));
    // Only the array is freed; the families themselves belong to the font map.
    g_free(families);
    // Sorted, with repeated names removed; each family serves as both the id and the text.
    std::sort(fontFamilies_.begin(), fontFamilies_.end());
    fontFamilies_.erase(std::unique(fontFamilies_.begin(), fontFamilies_.end()),
                        fontFamilies_.end());
    for (const std::string& family : fontFamilies_)
        terminal_.font->append(family, family);
}

std::string SettingsView::shownFontFamily(const std::string& stored) const {
    // Compared case-insensitively in ASCII: a stored "mono x" selects the installed "Mono X".
    for (const std::string& family : fontFamilies_)
        if (g_ascii_strcasecmp(family.c_str(), stored.c_str()) == 0)
            return family;
    // Not installed: the terminals fall back to the desktop's monospace font.
    return resolvedFamily(*terminal_.font, "Monospace");
}

void SettingsView::refresh() {
    const Values& v = Preferences::shared().values.get();
    // syncing_ covers every set_* call below; each would otherwise fire its handler and write the
    // same value again.
    syncing_ = true;

    // Index i of theme matches index i of allCases, as makeGeneral built it.
    for (std::size_t i = 0; i < general_.theme.size(); ++i)
        if (allCases<AppearanceMode>()[i] == v.appearance)
            general_.theme[i]->set_active(true);
    general_.layout->set_active_id(std::string(rawValue(v.layout)));
    general_.edge->set_active_id(std::string(rawValue(v.edge)));
    general_.conflictBox->set_visible(
        SettingsBindings::showsGestureConflict(v.edge, systemGestureOn_));
    general_.width->set_value(v.panelWidth);
    general_.widthText->set_text(SettingsText::width(v.panelWidth));
    general_.opacity->set_value(v.surfaceOpacity);
    general_.opacityText->set_text(SettingsText::opacity(v.surfaceOpacity));
    general_.swipe->set_active(v.swipeEnabled);
    general_.hideOnClickOutside->set_active(v.hideOnClickOutside);
    general_.askFolder->set_active(v.askFolderForNewSession);
    general_.notify->set_active(v.notifyEnabled);
    general_.launchAtLogin->set_active(v.launchAtLogin);
    general_.checkForUpdates->set_active(SettingsBindings::checksAutomatically());
    general_.caption->set_text(SettingsText::caption(v.hotKeyLabel, v.edge));

    std::string family = shownFontFamily(v.fontName);
    // Only when the shown family differs; a family not in the list, such as a fallback that is not
    // among the listed monospace families, is appended first so set_active_id can find it.
    if (terminal_.font->get_active_text() != family) {
        if (std::find(fontFamilies_.begin(), fontFamilies_.end(), family) == fontFamilies_.end()) {
            fontFamilies_.push_back(family);
            terminal_.font->append(family, family);
        }
        terminal_.font->set_active_id(family);
    }
    terminal_.size->set_text(SettingsText::fontSize(v.fontSize));
    // Skipped when equal, so a refresh caused by typing leaves the entry as typed.
    if (terminal_.folder->get_text() != v.workingDirectory)
        terminal_.folder->set_text(v.workingDirectory);

    syncing_ = false;
}

} // namespace driftdeck
