// A lost X server ends the process from inside Xlib: GDK's handler calls _exit(), past every
// destructor and exit handler, so stored values still on their way to the disk would be lost.
#pragma once

namespace driftdeck {

// Once GDK has opened its display: on a lost X server, every stored value accepted so far is
// written first, then GDK's own handler reports the loss and ends the process as before.
void flushStoredValuesOnLostDisplay();

} // namespace driftdeck
