// Closing only hides the window: the view and its state stay for the next showing. While the
// shortcut row records, the window holds the keyboard and its key presses go to the recorder
// before anything else in the window (accelerators included) and stop there.
#include "settings/views/SettingsWindow.h"

#include "platform/HotKeyRegistrar.h"
#include "platform/linux/GlibHandles.h"
#include "platform/linux/WindowStacking.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/application.h>

namespace driftdeck {

namespace {

// The display's keyboard, held by one window: a combination that another client has grabbed
// reaches the window instead of that client. Without it (the window is not viewable, or
// another client holds the keyboard) the window gets only the keys sent to it.
class KeyboardGrab {
public:
    explicit KeyboardGrab(Gtk::Window& window) {
        GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
        if (!target)
            return;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
        if (seat && gdk_seat_grab(seat, target, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr,
                                  nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS)
            seat_.reset(GDK_SEAT(g_object_ref(seat)));
    }
    ~KeyboardGrab() {
        if (!seat_)
            return;
        gdk_seat_ungrab(seat_.get());
        // Other clients get their keys again as soon as the server reads this.
        gdk_display_flush(gdk_seat_get_display(seat_.get()));
    }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

private:
    ObjectPtr<GdkSeat> seat_;
};

// A key monitor on the window that holds the keyboard, for as long as the token lives.
class WindowKeyMonitor : public EventMonitor {
public:
    WindowKeyMonitor(Gtk::Window& window, const HotKeyRegistrar& hotKeys,
                     ShortcutRecorder::KeyHandler handler)
        : handler_(std::move(handler)), grab_(window) {
        connection_ = window.signal_key_press_event().connect(
            [this, &hotKeys](GdkEventKey* event) {
                // The handler may end this monitor: it runs from a copy.
                auto handler = handler_;
                handler(hotKeys.recordedKey(event->hardware_keycode, event->state));
                return true;
            },
            false);
    }

private:
    ShortcutRecorder::KeyHandler handler_;
    ScopedConnection connection_;
    KeyboardGrab grab_;
};

} // namespace

SettingsWindow::SettingsWindow(Dependencies dependencies) : deps_(std::move(dependencies)) {}

SettingsWindow::~SettingsWindow() {
    connections_.clear();
    stacking_.reset();
    // The view goes first; its recorder's monitor is connected to the window.
    if (window_)
        window_->remove();
    view_.reset();
    window_.reset();
}

std::unique_ptr<EventMonitor>
SettingsWindow::installKeyMonitor(ShortcutRecorder::KeyHandler handler) {
    return std::make_unique<WindowKeyMonitor>(*window_, deps_.hotKeys, std::move(handler));
}

void SettingsWindow::make() {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title("Driftdeck Settings");
    window_->set_resizable(false);
    window_->set_keep_above(true);
    // No taskbar entry, as for every window of the application.
    window_->set_skip_taskbar_hint(true);
    window_->set_skip_pager_hint(true);

    view_ = std::make_unique<SettingsView>(
        SettingsView::Dependencies{deps_.systemGestureEnabled, deps_.openTrackpadSettings,
                                   [this](ShortcutRecorder::KeyHandler handler) {
                                       return installKeyMonitor(std::move(handler));
                                   }});
    view_->set_margin_start(20);
    view_->set_margin_end(20);
    view_->set_margin_top(20);
    view_->set_margin_bottom(20);
    window_->add(*view_);

    // Titled and closable only: no minimise or maximise.
    window_->signal_realize().connect_notify([this] {
        window_->get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
        window_->get_window()->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE |
                                               Gdk::DECOR_MENU);
    });
    connections_.emplace_back(window_->signal_delete_event().connect([this](GdkEventAny*) {
        deps_.transients.handBack(window_->gobj(), [this] { window_->hide(); });
        return true;
    }));
    // The application became active again: the desktop's gesture may have changed meanwhile.
    connections_.emplace_back(window_->property_is_active().signal_changed().connect([this] {
        if (window_->is_active())
            view_->refreshSystemGesture();
    }));
    if (auto application =
            Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default()))
        application->add_window(*window_);
    stacking_ = std::make_unique<StackedAboveDocks>(window_->gobj());
}

// On the work area of the monitor under the pointer.
void SettingsWindow::centre() {
    int minimum = 0;
    int width = 0;
    int height = 0;
    window_->get_preferred_width(minimum, width);
    window_->get_preferred_height(minimum, height);
    if (window_->get_realized())
        window_->get_size(width, height);
    auto display = window_->get_display();
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (auto seat = display->get_default_seat(); seat && seat->get_pointer()) {
        int x = 0;
        int y = 0;
        Glib::RefPtr<Gdk::Screen> screen;
        seat->get_pointer()->get_position(screen, x, y);
        monitor = display->get_monitor_at_point(x, y);
    }
    if (!monitor)
        monitor = display->get_primary_monitor();
    if (monitor) {
        Gdk::Rectangle area;
        monitor->get_workarea(area);
        window_->move(area.get_x() + (area.get_width() - width) / 2,
                      area.get_y() + (area.get_height() - height) / 2);
    }
}

void SettingsWindow::show() {
    if (!window_)
        make();

    // Centred every time: a hidden window would otherwise come back where it was left.
    centre();
    window_->show_all();
    centre();
    bringToFront(GTK_WIDGET(window_->gobj()));
}

} // namespace driftdeck
