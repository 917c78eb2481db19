// Positive signs that what a test did has been handled, for tests that go on to assert that
// it changed nothing: a fixed wait cannot tell "ignored" from "not handled yet" on a loaded
// machine.
#pragma once

#include <gtkmm/widget.h>

namespace driftdeck::test {

// Returns once GTK has handled every event the X server sent us before the call (input that
// xdotool made has been sent by the time xdotool exits) and the main queue has run the tasks
// that handling queued. False when that did not happen within a generous deadline.
bool inputHandled();

// Returns once the widget's window has been laid out and painted after the call.
bool framePainted(GtkWidget* widget);
inline bool framePainted(Gtk::Widget& widget) {
    return framePainted(widget.gobj());
}

} // namespace driftdeck::test
