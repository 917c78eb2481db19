// Shows one session's terminal widget: moves the session's one VTE widget in (never re-made)
// and hands it back to its parking window when the host goes away or shows another session.
#pragma once

#include <gtkmm/eventbox.h>
#include <memory>

namespace driftdeck {

class TerminalSession;

class TerminalHost : public Gtk::EventBox {
public:
    TerminalHost();
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Takes the session's widget from wherever it is; nothing happens when it is here already.
    void show(const std::shared_ptr<TerminalSession>& session);
    // Gives the hosted widget back to its parking window.
    void release();
    GtkWidget* hosted() const { return terminal_; }

private:
    static void terminalDestroyed(GtkWidget* terminal, gpointer self);

    GtkWidget* terminal_ = nullptr;
    gulong destroyHandler_ = 0;
};

} // namespace driftdeck
