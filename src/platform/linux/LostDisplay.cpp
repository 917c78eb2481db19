// Xlib has one I/O error handler per process; GDK's is kept and called after the flush.
#include "platform/linux/LostDisplay.h"

#include "platform/linux/FileUserDefaults.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace driftdeck {

namespace {

XIOErrorHandler gdkHandler = nullptr;

int flushThenEnd(Display* display) {
    FileUserDefaults::flushAll();
    if (gdkHandler)
        gdkHandler(display);
    // An I/O error handler must not return: Xlib would end the process without the flush.
    ::_exit(1);
}

} // namespace

void flushStoredValuesOnLostDisplay() {
    XIOErrorHandler previous = XSetIOErrorHandler(flushThenEnd);
    if (previous != flushThenEnd)
        gdkHandler = previous;
}

} // namespace driftdeck
