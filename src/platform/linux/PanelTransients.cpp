// A window keeps the panel's request to take the keyboard back until it is next unmapped; the
// request then runs on an idle turn, after whatever the window's answer set off (a session
// closed, a new one opened) has been handled, and only if the panel is still shown.
#include "platform/linux/PanelTransients.h"

#include "platform/linux/WindowStacking.h"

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
    bringToFront(GTK_WIDGET(window));
}

} // namespace driftdeck
