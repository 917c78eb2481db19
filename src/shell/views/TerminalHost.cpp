// The terminal widget's parking window is remembered on the widget itself the first time a
// host takes it, so whichever host lets it go last can put it back there.
#include "shell/views/TerminalHost.h"

#include "platform/linux/VteTerminalView.h"
#include "sessions/TerminalSession.h"

#include <utility>

namespace driftdeck {

namespace {
constexpr const char* parkingKey = "driftdeck-parking";

void moveInto(GtkWidget* terminal, GtkWidget* container) {
    GtkWidget* parent = gtk_widget_get_parent(terminal);
    if (parent == container)
        return;
    g_object_ref(terminal);
    if (parent)
        gtk_container_remove(GTK_CONTAINER(parent), terminal);
    if (container)
        gtk_container_add(GTK_CONTAINER(container), terminal);
    g_object_unref(terminal);
}
} // namespace

TerminalHost::TerminalHost() {
    set_visible_window(false);
}

TerminalHost::~TerminalHost() {
    release();
}

void TerminalHost::show(const std::shared_ptr<TerminalSession>& session) {
    auto* view = session ? dynamic_cast<VteTerminalView*>(&session->terminal.view()) : nullptr;
    GtkWidget* terminal = view ? view->gobj() : nullptr;
    auto* self = GTK_WIDGET(gobj());
    if (terminal && terminal == terminal_ && gtk_widget_get_parent(terminal) == self)
        return;
    release();
    if (!terminal)
        return;
    GtkWidget* parent = gtk_widget_get_parent(terminal);
    if (parent && GTK_IS_WINDOW(parent) && !g_object_get_data(G_OBJECT(terminal), parkingKey))
        g_object_set_data(G_OBJECT(terminal), parkingKey, parent);
    moveInto(terminal, self);
    gtk_widget_show(terminal);
    terminal_ = terminal;
    destroyHandler_ = g_signal_connect(terminal, "destroy", G_CALLBACK(terminalDestroyed), this);
}

void TerminalHost::release() {
    if (!terminal_)
        return;
    GtkWidget* terminal = std::exchange(terminal_, nullptr);
    g_signal_handler_disconnect(terminal, std::exchange(destroyHandler_, 0));
    // Another host may have taken it in the meantime; then it is theirs to give back.
    if (gtk_widget_get_parent(terminal) != GTK_WIDGET(gobj()))
        return;
    auto* parking = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(terminal), parkingKey));
    moveInto(terminal, parking);
}

void TerminalHost::terminalDestroyed(GtkWidget*, gpointer self) {
    auto* host = static_cast<TerminalHost*>(self);
    host->terminal_ = nullptr;
    host->destroyHandler_ = 0;
}

} // namespace driftdeck
