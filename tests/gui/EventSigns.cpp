// The X server delivers events to a client in the order it made them, and GDK hands them to
// GTK in that order: a property change of our own, made after the input, comes back as an
// event behind every event the input caused.
#include "gui/EventSigns.h"

#include "gui/MainLoop.h"

#include <gtk/gtk.h>
#include <memory>

namespace driftdeck::test {
namespace {

struct Marker {
    GtkWidget* window = nullptr;
    GdkAtom atom = gdk_atom_intern_static_string("_DRIFTDECK_TEST_MARK");
    guint32 sent = 0;
    guint32 seen = 0;
};

gboolean onProperty(GtkWidget*, GdkEventProperty* event, gpointer data) {
    auto* marker = static_cast<Marker*>(data);
    if (event->atom == marker->atom && event->state == GDK_PROPERTY_NEW_VALUE)
        ++marker->seen;
    return TRUE;
}

// One input-only window of our own for the whole test program.
Marker& marker() {
    static Marker* shared = [] {
        auto* made = new Marker;
        made->window = gtk_invisible_new();
        gtk_widget_add_events(made->window, GDK_PROPERTY_CHANGE_MASK);
        gtk_widget_realize(made->window);
        g_signal_connect(made->window, "property-notify-event", G_CALLBACK(onProperty), made);
        return made;
    }();
    return *shared;
}

// Answers whether the main loop ran a task queued now, behind the tasks queued before it at
// the main queue's priority or the lower one of GLib's idle callbacks.
bool mainQueueCaughtUp() {
    auto ran = std::make_shared<bool>(false);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer flag) -> gboolean {
            **static_cast<std::shared_ptr<bool>*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<bool>(ran),
        [](gpointer flag) { delete static_cast<std::shared_ptr<bool>*>(flag); });
    return runMainLoopUntil([&] { return *ran; });
}

} // namespace

bool inputHandled() {
    Marker& m = marker();
    guint32 number = ++m.sent;
    GdkWindow* window = gtk_widget_get_window(m.window);
    gdk_property_change(window, m.atom, gdk_atom_intern_static_string("CARDINAL"), 32,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(&number), 1);
    gdk_display_flush(gdk_window_get_display(window));
    return runMainLoopUntil([&] { return m.seen >= number; }) && mainQueueCaughtUp();
}

bool framePainted(GtkWidget* widget) {
    // Ticks come at the start of a frame: between two of them a whole frame was laid out
    // and painted.
    int ticks = 0;
    guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
            ++*static_cast<int*>(count);
            return G_SOURCE_CONTINUE;
        },
        &ticks, nullptr);
    bool painted = runMainLoopUntil([&] { return ticks >= 2; });
    gtk_widget_remove_tick_callback(widget, id);
    return painted;
}

} // namespace driftdeck::test
