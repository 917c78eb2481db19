// A window keeps the panel's request to take the keyboard back until it is next unmapped; the
// request then runs on an idle turn, after whatever the window's answer set off (a session
// closed, a new one opened) has been handled, and only if the panel is still shown.
//
// Handing back: the window manager gives the keyboard to some window the moment ours goes, and
// that may be another application's before the panel's request arrives. So the window that is
// done stays, keeping every key it is sent, until the panel is the active window; then it goes
// and its keys are sent on to the panel. The X server delivers our events in order, so all keys
// typed before the panel became active have been kept by then, and every later one reaches the
// panel after them.
#include "platform/linux/PanelTransients.h"

#include "platform/linux/WindowStacking.h"

#include <gtk/gtk.h>
#include <memory>
#include <utility>
#include <vector>

namespace driftdeck {

namespace {

constexpr const char* pendingKey = "driftdeck-panel-transient";
constexpr const char* heldKey = "driftdeck-held-keys";
constexpr const char* handoverKey = "driftdeck-handover";
constexpr const char* stackingKey = "driftdeck-above-docks";
// A window manager that never activates the panel does not keep a closed window on screen.
constexpr guint handoverDeadlineMs = 1000;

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

struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventFree>;
using Events = std::vector<EventPtr>;

struct HeldKeys {
    gulong handler = 0;
    Events events;
};

// Runs before the window's own key handling (its shortcuts, the focused widget).
gboolean keep(GtkWidget*, GdkEvent* event, gpointer data) {
    if (event->type != GDK_KEY_PRESS && event->type != GDK_KEY_RELEASE)
        return FALSE;
    static_cast<HeldKeys*>(data)->events.emplace_back(gdk_event_copy(event));
    return TRUE;
}

// The keys kept so far; the window stops keeping them.
Events takeHeld(GtkWindow* window) {
    auto* held = static_cast<HeldKeys*>(g_object_get_data(G_OBJECT(window), heldKey));
    if (!held)
        return {};
    g_signal_handler_disconnect(window, held->handler);
    Events events = std::move(held->events);
    g_object_set_data(G_OBJECT(window), heldKey, nullptr);
    return events;
}

// As if each key had been typed into `target`.
void replay(Events events, GtkWindow* target) {
    GdkWindow* window = target ? gtk_widget_get_window(GTK_WIDGET(target)) : nullptr;
    if (!window)
        return;
    for (EventPtr& event : events) {
        g_object_unref(event->key.window);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        gtk_main_do_event(event.get());
    }
}

void releaseWhenActiveAgain(GObject* window, GParamSpec*, gpointer) {
    if (gtk_window_is_active(GTK_WINDOW(window)))
        PanelTransients::releaseKeys(GTK_WINDOW(window));
}

// One hand-back under way; ends once, when the panel is active or at the deadline.
struct Handover {
    PanelTransients::Owner owner;
    GtkWindow* window = nullptr; // cleared when it is finalised
    GtkWindow* panel = nullptr;  // likewise
    std::function<void()> dismiss;
    gulong activeHandler = 0;
    guint deadline = 0;

    void finish() {
        if (panel && activeHandler)
            g_signal_handler_disconnect(panel, activeHandler);
        if (deadline)
            g_source_remove(deadline);
        Events events;
        bool windowAlive = window != nullptr;
        if (window) {
            events = takeHeld(window);
            g_object_set_data(G_OBJECT(window), handoverKey, nullptr);
            g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        }
        if (panel)
            g_object_remove_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
        auto done = std::move(dismiss);
        GtkWindow* target = owner.shownPanel ? owner.shownPanel() : nullptr;
        delete this;
        if (windowAlive && done)
            done();
        replay(std::move(events), target);
    }

    static void activeChanged(GObject* panel, GParamSpec*, gpointer self) {
        if (gtk_window_is_active(GTK_WINDOW(panel)))
            static_cast<Handover*>(self)->finish();
    }
    static gboolean deadlinePassed(gpointer self) {
        auto* handover = static_cast<Handover*>(self);
        handover->deadline = 0;
        handover->finish();
        return G_SOURCE_REMOVE;
    }
};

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
        // Window managers that keep a keep-above window and the dock in one layer put the dock
        // above it again whenever the dock is raised (openbox even with the window a modal
        // transient of it): the window raises itself back for as long as it lives.
        if (!g_object_get_data(G_OBJECT(window), stackingKey))
            g_object_set_data_full(
                G_OBJECT(window), stackingKey, new StackedAboveDocks(window),
                [](gpointer watch) { delete static_cast<StackedAboveDocks*>(watch); });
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

void PanelTransients::holdKeys(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), heldKey))
        return;
    auto* held = new HeldKeys;
    g_object_set_data_full(G_OBJECT(window), heldKey, held,
                           [](gpointer data) { delete static_cast<HeldKeys*>(data); });
    held->handler = g_signal_connect(window, "event", G_CALLBACK(keep), held);
    // The window stays after all (it showed an error and has the keyboard again): the keys
    // are its own.
    if (!g_signal_handler_find(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                               reinterpret_cast<gpointer>(releaseWhenActiveAgain), nullptr))
        g_signal_connect(window, "notify::is-active", G_CALLBACK(releaseWhenActiveAgain), nullptr);
}

void PanelTransients::releaseKeys(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), handoverKey))
        return;
    replay(takeHeld(window), window);
}

void PanelTransients::handBack(GtkWindow* window, std::function<void()> dismiss) {
    if (g_object_get_data(G_OBJECT(window), handoverKey))
        return;
    GtkWindow* panel = owner_.shownPanel ? owner_.shownPanel() : nullptr;
    if (!panel) {
        takeHeld(window);
        dismiss();
        return;
    }
    holdKeys(window);
    // Its give-back on unmap would only repeat what happens here.
    if (gpointer giveBack = g_object_get_data(G_OBJECT(window), pendingKey)) {
        g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onUnmap), giveBack);
        g_object_set_data(G_OBJECT(window), pendingKey, nullptr);
    }
    auto* handover = new Handover{owner_, window, panel, std::move(dismiss)};
    g_object_set_data(G_OBJECT(window), handoverKey, handover);
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&handover->window));
    g_object_add_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&handover->panel));
    if (owner_.takeKeyboardBack)
        owner_.takeKeyboardBack();
    if (gtk_window_is_active(panel)) {
        handover->finish();
        return;
    }
    handover->activeHandler =
        g_signal_connect(panel, "notify::is-active", G_CALLBACK(Handover::activeChanged), handover);
    handover->deadline = g_timeout_add(handoverDeadlineMs, Handover::deadlinePassed, handover);
}

} // namespace driftdeck
