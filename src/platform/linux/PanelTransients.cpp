// A window keeps the panel's request to take the keyboard back until it is next unmapped; the
// request then runs on an idle turn, after whatever the window's answer set off (a session
// closed, a new one opened) has been handled, and only if the panel is still shown.
#include "platform/linux/PanelTransients.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace driftdeck {

namespace {

constexpr const char* pendingKey = "driftdeck-panel-transient";

struct GiveBack {
    PanelTransients::Owner owner;
};

gboolean takeBack(gpointer data) {
    const auto* giveBack = static_cast<const GiveBack*>(data);
    if (giveBack->owner.shownPanel() && giveBack->owner.takeKeyboardBack)
        giveBack->owner.takeKeyboardBack();
    return G_SOURCE_REMOVE;
}

void onUnmap(GtkWidget* window, gpointer data) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onUnmap), data);
    g_object_set_data(G_OBJECT(window), pendingKey, nullptr);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, takeBack, new GiveBack(*static_cast<GiveBack*>(data)),
                    [](gpointer giveBack) { delete static_cast<GiveBack*>(giveBack); });
}

// Stamped with the X server's time, as a fresh user action would be, so that the window
// manager raises and focuses the window even while another application is active (a stamp
// of zero would ask it not to).
void bringToFront(GtkWindow* window) {
    guint32 now = gtk_get_current_event_time();
    gtk_widget_realize(GTK_WIDGET(window));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (GDK_IS_X11_WINDOW(gdkWindow)) {
        now = gdk_x11_get_server_time(gdkWindow);
        // Realizing stamped the window with the last event's time, which presenting a
        // realized window does not replace.
        gdk_x11_window_set_user_time(gdkWindow, now);
    }
    gtk_window_present_with_time(window, now);
}

} // namespace

void PanelTransients::present(GtkWindow* window) {
    GtkWindow* panel = owner_.shownPanel ? owner_.shownPanel() : nullptr;
    gtk_window_set_transient_for(window, panel);
    if (panel) {
        // GTK centres it on the panel and keeps it within the panel's monitor.
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
        // The dock is kept above ordinary windows, and window managers leave a transient of
        // a dock in the ordinary layer, under it: it must ask for the upper layer as well.
        gtk_window_set_keep_above(window, TRUE);
        if (!g_object_get_data(G_OBJECT(window), pendingKey)) {
            auto* giveBack = new GiveBack{owner_};
            g_object_set_data(G_OBJECT(window), pendingKey, giveBack);
            g_signal_connect_data(
                window, "unmap", G_CALLBACK(onUnmap), giveBack,
                [](gpointer data, GClosure*) { delete static_cast<GiveBack*>(data); },
                GConnectFlags(0));
        }
    } else {
        gtk_window_set_keep_above(window, FALSE);
    }
    bringToFront(window);
}

} // namespace driftdeck
